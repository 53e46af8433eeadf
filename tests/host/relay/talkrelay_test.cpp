// The talkrelay program itself, run as a child process as the demo runs it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/relay/relayclient.h"
#include "tests/host/relay/relaytesthelpers.h"

namespace {

// talkrelay.exe started with --port 0, and the port it said it took.
class CRelayProcess {
public:
    CRelayProcess() {
        const wchar_t* path = _wgetenv(L"DROMLET_TALKRELAY");
        if (!path) return;
        SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return;
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = writeEnd;
        startup.hStdError = writeEnd;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        std::wstring command = L"\"" + std::wstring(path) + L"\" --port 0";
        PROCESS_INFORMATION process = {};
        BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                      nullptr, &startup, &process);
        CloseHandle(writeEnd);
        if (started) {
            CloseHandle(process.hThread);
            m_process = process.hProcess;
            // One line: "listening on 127.0.0.1:<port>".
            std::string line;
            char ch;
            DWORD read = 0;
            while (ReadFile(readEnd, &ch, 1, &read, nullptr) && read == 1 && ch != '\n') line += ch;
            m_line = line;
            size_t colon = line.rfind(':');
            if (line.compare(0, 23, "listening on 127.0.0.1:") == 0 && colon != std::string::npos)
                m_port = static_cast<USHORT>(std::atoi(line.c_str() + colon + 1));
        }
        CloseHandle(readEnd);
    }
    ~CRelayProcess() {
        Kill();
        if (m_process) CloseHandle(m_process);
    }

    void Kill() {
        if (m_process && WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) {
            TerminateProcess(m_process, 1);
            WaitForSingleObject(m_process, 10000);
        }
    }
    USHORT Port() const { return m_port; }
    const std::string& Line() const { return m_line; }

private:
    HANDLE m_process = nullptr;
    USHORT m_port = 0;
    std::string m_line;
};

}  // namespace

TEST(TalkRelayProgram, RelaysBetweenHostsAndItsEndFailsTheirSends) {
    CWinsock winsock;
    CRelayProcess relay;
    ASSERT_NE(0, relay.Port()) << "DROMLET_TALKRELAY unset or no listening line: " << relay.Line();

    CRecordingEvents aliceEvents, bobEvents;
    CTalkRelayClient alice(&aliceEvents), bob(&bobEvents);
    ASSERT_EQ(S_OK, alice.Connect(relay.Port(), L"alice"));
    ASSERT_EQ(S_OK, bob.Connect(relay.Port(), L"bob"));
    ASSERT_EQ(S_OK, alice.Send(L"bob", L"<b>hi</b> \u00E9"));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_FOUND), alice.Send(L"carol", L"hi"));
    ASSERT_TRUE(PumpUntil([&] { return bobEvents.messages.size() == 1; }));
    EXPECT_TRUE(bobEvents.messages[0].second == CString(L"<b>hi</b> \u00E9"));

    relay.Kill();
    ASSERT_TRUE(PumpUntil([&] { return aliceEvents.closed == 1 && bobEvents.closed == 1; }));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_CONNECTED), alice.Send(L"bob", L"anyone?"));
}
