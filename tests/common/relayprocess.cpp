#include "tests/common/relayprocess.h"

#include <cstdlib>

namespace {

// How long the relay may take to say where it listens.
constexpr DWORD kListenTime = 20000;

}  // namespace

CRelayProcess::CRelayProcess() {
    const wchar_t* path = _wgetenv(L"DROMLET_TALKRELAY");
    if (!path) {
        m_error = "DROMLET_TALKRELAY is not set";
        return;
    }
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        m_error = "cannot make a pipe for talkrelay.exe";
        return;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring command = L"\"" + std::wstring(path) + L"\" --port 0";
    PROCESS_INFORMATION process = {};
    const BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &startup, &process);
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        m_error = "talkrelay.exe did not start";
        return;
    }
    CloseHandle(process.hThread);
    m_process = process.hProcess;
    if (!m_output.Start(readEnd)) {
        m_error = "cannot read talkrelay.exe's output";
        return;
    }
    // One line: "listening on 127.0.0.1:<port>".
    std::string line;
    switch (m_output.ReadLine(line, kListenTime)) {
    case CPipeLineReader::Result::kTimeout:
        m_error = "talkrelay.exe did not say where it listens within " + std::to_string(kListenTime / 1000) +
                  " s; it was ended";
        Kill();
        return;
    case CPipeLineReader::Result::kEnded: m_error = "talkrelay.exe ended without a listening line"; return;
    case CPipeLineReader::Result::kLine: break;
    }
    const size_t colon = line.rfind(':');
    if (line.compare(0, 23, "listening on 127.0.0.1:") == 0 && colon != std::string::npos)
        m_port = static_cast<unsigned short>(atoi(line.c_str() + colon + 1));
    if (!m_port) m_error = "no listening line: " + line;
}

CRelayProcess::~CRelayProcess() {
    Kill();
    m_output.Close();
    if (m_process) CloseHandle(m_process);
}

void CRelayProcess::Kill() {
    if (m_process && WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) {
        TerminateProcess(m_process, 1);
        WaitForSingleObject(m_process, 10000);
    }
}
