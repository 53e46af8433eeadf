#include "tests/host/program/hostprocess.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "classlib/utf8conversion.h"
#include "tests/common/filebytes.h"

namespace {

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

}  // namespace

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
    m_output.Close();
    if (m_process) CloseHandle(m_process);
}

bool CHostProcess::Start(const std::vector<std::string>& arguments) {
    return Launch(L" --clsid={6D1C3E2A-8B4F-4C71-9E55-3A2B1C0D9F11}", arguments);
}

bool CHostProcess::StartDefault(const std::vector<std::string>& arguments) {
    return Launch(std::wstring(), arguments);
}

bool CHostProcess::Launch(const std::wstring& plugin, const std::vector<std::string>& arguments) {
    const wchar_t* program = _wgetenv(L"DROMLET_SIDEBAR");
    if (!program) return false;
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE childIn = nullptr, childOut = nullptr, output = nullptr;
    if (!CreatePipe(&childIn, &m_input, &inherit, 0)) return false;
    if (!CreatePipe(&output, &childOut, &inherit, 0)) {
        CloseHandle(childIn);
        return false;
    }
    SetHandleInformation(m_input, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);
    std::wstring command = Quote(program) + plugin + L" --stdin";
    for (const std::string& argument : arguments) command += L" " + Quote(WideFromUtf8(argument));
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
    if (!started) {
        CloseHandle(output);
        return false;
    }
    CloseHandle(process.hThread);
    m_process = process.hProcess;
    return m_output.Start(output);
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
    std::string line;
    switch (m_output.ReadLine(line, deadline)) {
    case CPipeLineReader::Result::kLine: return line;
    case CPipeLineReader::Result::kEnded:
        Abandon("sidebar.exe ended without answering \"" + m_waitingFor + "\"");
        break;
    case CPipeLineReader::Result::kTimeout:
        Abandon("sidebar.exe gave no answer to \"" + m_waitingFor + "\" within " + Seconds(deadline) +
                "; it was ended");
        break;
    }
    return std::string();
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

int CountPixels(const std::wstring& path, COLORREF color) {
    const std::string bytes = ReadWholeFile(path).value_or(std::string());
    if (bytes.size() < sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)) return -1;
    const auto* header = reinterpret_cast<const BITMAPFILEHEADER*>(bytes.data());
    const auto* info = reinterpret_cast<const BITMAPINFOHEADER*>(bytes.data() + sizeof(BITMAPFILEHEADER));
    if (info->biBitCount != 24 || info->biWidth <= 0 || info->biHeight <= 0) return -1;
    const DWORD stride = (static_cast<DWORD>(info->biWidth) * 3 + 3) & ~3u;
    if (bytes.size() < header->bfOffBits + static_cast<size_t>(stride) * static_cast<size_t>(info->biHeight))
        return -1;
    int count = 0;
    for (LONG y = 0; y < info->biHeight; ++y)
        for (LONG x = 0; x < info->biWidth; ++x) {
            const auto* p = reinterpret_cast<const BYTE*>(bytes.data() + header->bfOffBits + y * stride + x * 3);
            if (RGB(p[2], p[1], p[0]) == color) ++count;
        }
    return count;
}
