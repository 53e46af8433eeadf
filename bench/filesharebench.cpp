// The whole product moving one file: two sidebar.exe with Dromlet.dll on
// this machine (Alice and Bob, through the talk relay, coturn on
// 127.0.0.1:19302 as the STUN server), the time from Alice's drop of a
// file until Bob's entry shows " (finished)", its bytes checked; beside it,
// in the same run, a plain TCP copy of the same file from this process to a
// child process on loopback (16384-byte chunks), child start included.
//
//   bench/run filesharebench [megabytes] [runs]     (default 64 MB, 3 runs)
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "classlib/utf8conversion.h"
#include "bench/benchloop.h"
#include "host/program/scripttokens.h"
#include "tests/items/twohosts.h"

namespace {

constexpr DWORD kChunk = 16384;

std::wstring TempPath(const wchar_t* name) {
    WCHAR folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + name;
}

// One share: drop, answer the dialog, wait for both ends; the seconds from
// the drop to Bob's " (finished)", or -1.
double ShareOnce(const std::wstring& path, size_t size) {
    CTwoHosts hosts;
    if (!hosts.Start()) return -1;
    const LONGLONG start = Ticks();
    if (!hosts.AliceSharesWithBob(path)) return -1;
    if (hosts.m_bob.Command("wait-status 0 \" (finished)\" 600", 610000) != "ok") return -1;
    const double seconds = Seconds(Ticks() - start);
    const std::wstring saved = TempPath(L"filesharebench-saved.bin");
    const bool same = hosts.m_bob.Command("save 0 " + QuoteScriptWord(Utf8FromWide(saved)), 120000) == "ok &Save..." &&
                      FileSize(saved) == static_cast<long long>(size) && SameBytes(path, saved);
    DeleteFileW(saved.c_str());
    hosts.m_alice.Quit();
    hosts.m_bob.Quit();
    return same ? seconds : -1;
}

// The child's side of the TCP copy: connect to the port, write what
// arrives into the file.
int ReceiveTcp(unsigned short port, const std::wstring& target) {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) return 2;
    HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    std::vector<char> buffer(kChunk);
    for (;;) {
        const int got = recv(s, buffer.data(), static_cast<int>(buffer.size()), 0);
        if (got <= 0) break;
        DWORD written = 0;
        WriteFile(file, buffer.data(), static_cast<DWORD>(got), &written, nullptr);
    }
    CloseHandle(file);
    closesocket(s);
    return 0;
}

// The parent's side: the seconds from starting the child to its exit with
// the whole file written, or -1.
double CopyOverTcp(const std::wstring& source, size_t size) {
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(at);
    if (bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length) != 0)
        return -1;
    const std::wstring target = TempPath(L"filesharebench-tcp.bin");
    WCHAR self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --receive " + std::to_wstring(ntohs(at.sin_port)) + L" \"" +
                           target + L"\"";
    const LONGLONG start = Ticks();
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) return -1;
    SOCKET s = accept(listener, nullptr, nullptr);
    HANDLE file = CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    std::vector<char> buffer(kChunk);
    DWORD read = 0;
    while (s != INVALID_SOCKET && ReadFile(file, buffer.data(), kChunk, &read, nullptr) && read > 0) {
        for (DWORD sent = 0; sent < read;) {
            const int n = send(s, buffer.data() + sent, static_cast<int>(read - sent), 0);
            if (n <= 0) break;
            sent += static_cast<DWORD>(n);
        }
    }
    CloseHandle(file);
    shutdown(s, SD_SEND);
    closesocket(s);
    closesocket(listener);
    WaitForSingleObject(child.hProcess, 120000);
    const double seconds = Seconds(Ticks() - start);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    const bool same = FileSize(target) == static_cast<long long>(size) && SameBytes(source, target);
    DeleteFileW(target.c_str());
    return same ? seconds : -1;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 4 && std::wstring(argv[1]) == L"--receive")
        return ReceiveTcp(static_cast<unsigned short>(_wtoi(argv[2])), argv[3]);
    const size_t megabytes = argc > 1 ? static_cast<size_t>(_wtoi(argv[1])) : 64;
    const int runs = argc > 2 ? _wtoi(argv[2]) : 3;
    const size_t size = megabytes * 1024 * 1024;
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);

    const std::wstring source = TempPath(L"filesharebench-source.bin");
    if (!WriteTestFile(source, size)) {
        std::printf("cannot write the file\n");
        return 1;
    }
    std::printf("%zu MB file, %d runs: two hosts (drop to \" (finished)\"), then TCP between two processes\n",
                megabytes, runs);
    std::vector<double> shares, copies;
    for (int i = 0; i < runs; ++i) {
        const double share = ShareOnce(source, size);
        const double copy = CopyOverTcp(source, size);
        std::printf("run %d: hosts %.2f s (%.1f MB/s)   tcp %.2f s (%.1f MB/s)\n", i + 1, share,
                    share > 0 ? size / share / 1e6 : 0, copy, copy > 0 ? size / copy / 1e6 : 0);
        std::fflush(stdout);
        if (share > 0) shares.push_back(share);
        if (copy > 0) copies.push_back(copy);
    }
    DeleteFileW(source.c_str());
    if (shares.size() != static_cast<size_t>(runs) || copies.size() != static_cast<size_t>(runs)) {
        std::printf("a run failed\n");
        return 1;
    }
    std::printf("median: hosts %.2f s (%.1f MB/s)   tcp %.2f s (%.1f MB/s)\n", Median(shares),
                size / Median(shares) / 1e6, Median(copies), size / Median(copies) / 1e6);
    return 0;
}
