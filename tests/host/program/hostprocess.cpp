#include "tests/host/program/hostprocess.h"

#include <gtest/gtest.h>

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

std::string Seconds(DWORD milliseconds) {
    return std::to_string(milliseconds / 1000) + " s";
}

// Ends a thread blocked in a read whose other end a stray child may still
// hold, and closes its handle.
void EndReader(HANDLE thread) {
    if (!thread) return;
    if (WaitForSingleObject(thread, 5000) == WAIT_TIMEOUT) {
        CancelSynchronousIo(thread);
        WaitForSingleObject(thread, 5000);
    }
    CloseHandle(thread);
}

void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path);
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

// The relay's first line, read on a thread of its own so that waiting for
// it can be bounded.
struct FirstLine {
    HANDLE pipe;
    std::string line;

    static DWORD WINAPI Read(void* param) {
        auto* self = static_cast<FirstLine*>(param);
        char ch;
        DWORD read = 0;
        while (ReadFile(self->pipe, &ch, 1, &read, nullptr) && read == 1 && ch != '\n') self->line += ch;
        return 0;
    }
};

}  // namespace

std::string Utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], size, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

CTestFolder::CTestFolder(const wchar_t* name) {
    wchar_t temp[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, temp)) return;
    const std::wstring stem =
        std::wstring(temp) + name + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount());
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::wstring folder = stem + L"-" + std::to_wstring(attempt);
        if (CreateDirectoryW(folder.c_str(), nullptr)) {
            m_path = folder;
            return;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) return;
    }
}

CTestFolder::~CTestFolder() {
    if (!m_path.empty()) RemoveTree(m_path);
}

CHostProcess::~CHostProcess() {
    if (m_process && WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) {
        TerminateProcess(m_process, 1);
        WaitForSingleObject(m_process, 10000);
    }
    if (m_input) CloseHandle(m_input);
    EndReader(m_reader);
    if (m_output) CloseHandle(m_output);
    if (m_process) CloseHandle(m_process);
}

bool CHostProcess::Start(const std::vector<std::string>& arguments) {
    const wchar_t* program = _wgetenv(L"DROMLET_SIDEBAR");
    if (!program) return false;
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE childIn = nullptr, childOut = nullptr;
    if (!CreatePipe(&childIn, &m_input, &inherit, 0)) return false;
    if (!CreatePipe(&m_output, &childOut, &inherit, 0)) {
        CloseHandle(childIn);
        return false;
    }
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
    m_reader = CreateThread(nullptr, 0, ReadThread, this, 0, nullptr);
    return m_reader != nullptr;
}

DWORD WINAPI CHostProcess::ReadThread(void* self) {
    static_cast<CHostProcess*>(self)->ReadOutput();
    return 0;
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

void CHostProcess::Abandon(const std::string& why) {
    if (m_abandoned) return;
    m_abandoned = true;
    ADD_FAILURE() << why;
    if (m_process && WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) {
        TerminateProcess(m_process, 1);
        WaitForSingleObject(m_process, 10000);
    }
}

std::string CHostProcess::ReadLine(DWORD deadline) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::milliseconds(deadline), [&] { return !m_lines.empty() || m_ended; });
    if (m_lines.empty()) {
        const bool ended = m_ended;
        lock.unlock();
        Abandon(ended ? "sidebar.exe ended without answering \"" + m_waitingFor + "\""
                      : "sidebar.exe gave no answer to \"" + m_waitingFor + "\" within " + Seconds(deadline) +
                            "; it was ended");
        return std::string();
    }
    std::string line = m_lines.front();
    m_lines.pop_front();
    return line;
}

std::string CHostProcess::Command(const std::string& line, DWORD deadline) {
    if (m_abandoned) return std::string();
    m_waitingFor = line;
    const std::string text = line + "\n";
    DWORD written = 0;
    if (!m_input || !WriteFile(m_input, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
        Abandon("cannot send \"" + line + "\": sidebar.exe has ended");
        return std::string();
    }
    return ReadLine(deadline);
}

bool CHostProcess::List(std::vector<std::string>& lines) {
    lines.clear();
    const std::string answer = Command("list");
    if (answer.compare(0, 3, "ok ") != 0) return false;
    const int count = atoi(answer.c_str() + 3);
    for (int i = 0; i < count && !m_abandoned; ++i) lines.push_back(ReadLine());
    return !m_abandoned;
}

int CHostProcess::Quit() {
    if (Command("quit") != "ok") return -1;
    CloseHandle(m_input);
    m_input = nullptr;
    if (WaitForSingleObject(m_process, kAnswerTime) != WAIT_OBJECT_0) {
        Abandon("sidebar.exe did not end within " + Seconds(kAnswerTime) + " of quit");
        return -1;
    }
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
        FirstLine first = {readEnd, std::string()};
        HANDLE reader = CreateThread(nullptr, 0, FirstLine::Read, &first, 0, nullptr);
        if (reader && WaitForSingleObject(reader, kAnswerTime) == WAIT_TIMEOUT) {
            ADD_FAILURE() << "talkrelay.exe did not say where it listens within " << Seconds(kAnswerTime);
            TerminateProcess(m_process, 1);  // which ends the read
        }
        EndReader(reader);
        const size_t colon = first.line.rfind(':');
        if (first.line.compare(0, 23, "listening on 127.0.0.1:") == 0 && colon != std::string::npos)
            m_port = static_cast<unsigned short>(atoi(first.line.c_str() + colon + 1));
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
