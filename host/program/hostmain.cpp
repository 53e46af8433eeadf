// sidebar: the host stand-in's program. It loads one registered plug-in by
// CLSID, shows its panel, connects the talk service to the talk relay as
// one user with a friend list, and takes script commands from standard
// input or a file (README, "The host program").
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <memory>

#include "host/program/hostframe.h"
#include "host/program/hostoptions.h"
#include "host/program/scriptchannel.h"
#include "host/program/scriptcommands.h"
#include "host/relay/relayclient.h"
#include "host/relay/talkservice.h"

namespace {

// Hands each talk message from the relay to the plug-in.
class CRelayEvents : public ITalkRelayEvents {
public:
    void OnRelayMessage(const CString& from, const CString& text) override {
        if (!m_talk || !m_frame) return;
        CComPtr<IPluginEvents> spEvents;
        IUnknown* plugin = m_frame->Host().GetPlugin();
        if (plugin && SUCCEEDED(plugin->QueryInterface(IID_IPluginEvents, reinterpret_cast<void**>(&spEvents))))
            m_talk->DeliverMessage(spEvents, from, text);
    }
    void OnRelayClosed() override { fwprintf(stderr, L"sidebar: the talk relay went away\n"); }

    CTalkService* m_talk = nullptr;
    CHostFrame* m_frame = nullptr;
};

int Fail(const wchar_t* what, HRESULT hr) {
    fwprintf(stderr, L"sidebar: %ls (0x%08lX)\n", what, static_cast<unsigned long>(hr));
    return 1;
}

int Run(const CHostOptions& options) {
    CRelayEvents events;
    std::shared_ptr<CTalkRelayClient> relay;
    if (options.m_relay) {
        relay = std::make_shared<CTalkRelayClient>(&events);
        HRESULT hr = relay->Connect(options.m_talk.GetPort(), options.m_talk.GetUser());
        if (FAILED(hr)) return Fail(L"cannot reach the talk relay", hr);
    }
    CComPtr<CTalkService> spTalk;
    HRESULT hr = CTalkService::Create(options.m_talk.GetFriends(), relay, &spTalk);
    if (FAILED(hr)) return Fail(L"cannot make the talk service", hr);

    CHostFrame frame;
    events.m_talk = spTalk;
    events.m_frame = &frame;
    hr = frame.Open(options.m_clsid, spTalk, options.m_dropSupport, options.m_width, options.m_height,
                    options.m_talk.GetUser(), !options.m_hidden);
    if (FAILED(hr)) {
        frame.ClosePlugin();
        return Fail(L"cannot load and attach the plug-in", hr);
    }

    HWND window = frame;
    CScriptCommands commands(frame, [window] { PostMessageW(window, WM_CLOSE, 0, 0); }, options.m_stdin);
    CScriptChannel channel(commands);
    HANDLE input = nullptr;
    if (options.m_stdin) {
        DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_INPUT_HANDLE), GetCurrentProcess(), &input, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
    } else if (!options.m_script.IsEmpty()) {
        input = CreateFileW(options.m_script, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (input == INVALID_HANDLE_VALUE) {
            frame.DestroyWindow();
            return Fail(L"cannot open the script", HRESULT_FROM_WIN32(GetLastError()));
        }
    }
    if (input) {
        hr = channel.Start(input, GetStdHandle(STD_OUTPUT_HANDLE));
        if (FAILED(hr)) {
            frame.DestroyWindow();
            return Fail(L"cannot start the script channel", hr);
        }
    }

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // The frame detached the plug-in when its window went.
    events.m_frame = nullptr;
    events.m_talk = nullptr;
    if (relay) relay->Close();
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    CHostOptions options;
    CString error;
    if (FAILED(options.Parse(argc, argv, &error))) {
        fwprintf(stderr, L"sidebar: %ls\n%ls", error.GetString(), CHostOptions::Usage());
        return 2;
    }
    HRESULT hr = OleInitialize(nullptr);
    if (FAILED(hr)) return Fail(L"OLE did not start", hr);
    const int result = Run(options);
    OleUninitialize();
    return result;
}
