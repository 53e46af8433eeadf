// talkrelay: the talk relay as a program of its own (docs/hostrelay.md).
//
//   talkrelay [--port N]
//
// Listens on 127.0.0.1 (port 47301 unless told; 0 takes a free one), says
// so in one line on standard output, and serves until Ctrl+C or the end of
// the process.
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "host/relay/relayserver.h"

namespace {

CTalkRelayServer* g_server = nullptr;

BOOL WINAPI OnConsoleControl(DWORD /*type*/) {
    if (g_server) g_server->Stop();
    return TRUE;
}

bool ParsePort(const wchar_t* text, USHORT& port) {
    if (!*text) return false;
    unsigned long value = 0;
    for (const wchar_t* p = text; *p; ++p) {
        if (*p < L'0' || *p > L'9') return false;
        value = value * 10 + static_cast<unsigned long>(*p - L'0');
        if (value > 65535) return false;
    }
    port = static_cast<USHORT>(value);
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    USHORT port = relay::kDefaultPort;
    for (int i = 1; i < argc; ++i) {
        const wchar_t* value = nullptr;
        if (wcscmp(argv[i], L"--port") == 0 && i + 1 < argc)
            value = argv[++i];
        else if (wcsncmp(argv[i], L"--port=", 7) == 0)
            value = argv[i] + 7;
        if (!value || !ParsePort(value, port)) {
            fwprintf(stderr, L"usage: talkrelay [--port N]   (N from 0 to 65535; 0 takes a free port)\n");
            return 2;
        }
    }

    CTalkRelayServer server;
    HRESULT hr = server.Listen(port);
    if (FAILED(hr)) {
        fwprintf(stderr, L"talkrelay: cannot listen on 127.0.0.1:%u (0x%08lX)\n", port,
                 static_cast<unsigned long>(hr));
        return 1;
    }
    g_server = &server;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    printf("listening on 127.0.0.1:%u\n", server.GetPort());
    fflush(stdout);
    hr = server.Run();
    g_server = nullptr;
    return SUCCEEDED(hr) ? 0 : 1;
}
