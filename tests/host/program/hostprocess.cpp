#include "tests/host/program/hostprocess.h"

#include <chrono>
#include <cstdlib>

namespace {

std::wstring Wide(const std::string& text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], size);
    out.resize(out.size() - 1);
    return out;
}

std::wstring Quote(const std::wstring& argument) {
    std::wstring out = L"\"";
    for (wchar_t c : argument) {
        if (c == L'"') out += L'\\';
        out += c;
    }
    return out + L"\"";
}

}  // namespace

std::string Utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], size, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

std::wstring MakeTestFolder(const wchar_t* name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + name + L"-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

CHostProcess::~CHostProcess() {
    if (m_process && WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) {
        TerminateProcess(m_process, 1);
        WaitForSingleObject(m_process, 10000);
    }
    if (m_input) CloseHandle(m_input);
    if (m_reader.joinable()) m_reader.join();
    if (m_output) CloseHandle(m_output);
    if (m_process) CloseHandle(m_process);
}

bool CHostProcess::Start(const std::vector<std::string>& arguments) {
    const wchar_t* program = _wgetenv(L"DROMLET_SIDEBAR");
    if (!program) return false;
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE childIn = nullptr, childOut = nullptr;
    if (!CreatePipe(&childIn, &m_input, &inherit, 0)) return false;
    if (!CreatePipe(&m_output, &childOut, &inherit, 0)) return false;
    SetHandleInformation(m_input, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(m_output, HANDLE_FLAG_INHERIT, 0);
    std::wstring command = Quote(program) + L" --clsid={6D1C3E2A-8B4F-4C71-9E55-3A2B1C0D9F11} --stdin";
    for (const std::string& argument : arguments) command += L" " + Quote(Wide(argument));
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn;
    startup.hStdOutput = childOut;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    const BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &startup, &process);
    CloseHandle(childIn);
    CloseHandle(childOut);
    if (!started) return false;
    CloseHandle(process.hThread);
    m_process = process.hProcess;
    m_reader = std::thread(&CHostProcess::ReadOutput, this);
    return true;
}

void CHostProcess::ReadOutput() {
    std::string pending;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(m_output, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
        pending.append(buffer, read);
        size_t end;
        std::lock_guard<std::mutex> lock(m_mutex);
        while ((end = pending.find('\n')) != std::string::npos) {
            m_lines.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
        m_changed.notify_all();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ended = true;
    m_changed.notify_all();
}

std::string CHostProcess::ReadLine(DWORD deadline) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_changed.wait_for(lock, std::chrono::milliseconds(deadline), [&] { return !m_lines.empty() || m_ended; }) ||
        m_lines.empty())
        return std::string();
    std::string line = m_lines.front();
    m_lines.pop_front();
    return line;
}

std::string CHostProcess::Command(const std::string& line, DWORD deadline) {
    const std::string text = line + "\n";
    DWORD written = 0;
    if (!m_input || !WriteFile(m_input, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) return "";
    return ReadLine(deadline);
}

bool CHostProcess::List(std::vector<std::string>& lines) {
    lines.clear();
    const std::string answer = Command("list");
    if (answer.compare(0, 3, "ok ") != 0) return false;
    const int count = atoi(answer.c_str() + 3);
    for (int i = 0; i < count; ++i) lines.push_back(ReadLine());
    return true;
}

int CHostProcess::Quit() {
    if (Command("quit") != "ok") return -1;
    CloseHandle(m_input);
    m_input = nullptr;
    if (WaitForSingleObject(m_process, 30000) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(m_process, &code);
    return static_cast<int>(code);
}

CRelayProcess::CRelayProcess() {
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
    std::wstring command = Quote(path) + L" --port 0";
    PROCESS_INFORMATION process = {};
    const BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &startup, &process);
    CloseHandle(writeEnd);
    if (started) {
        CloseHandle(process.hThread);
        m_process = process.hProcess;
        std::string line;
        char ch;
        DWORD read = 0;
        while (ReadFile(readEnd, &ch, 1, &read, nullptr) && read == 1 && ch != '\n') line += ch;
        const size_t colon = line.rfind(':');
        if (line.compare(0, 23, "listening on 127.0.0.1:") == 0 && colon != std::string::npos)
            m_port = static_cast<unsigned short>(atoi(line.c_str() + colon + 1));
    }
    CloseHandle(readEnd);
}

CRelayProcess::~CRelayProcess() {
    if (m_process) {
        TerminateProcess(m_process, 0);
        WaitForSingleObject(m_process, 10000);
        CloseHandle(m_process);
    }
}
