#include "tests/common/shelllog.h"

#include <windows.h>

namespace {

LONG g_next = 0;

}  // namespace

CShellLog::CShellLog() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    m_folder = std::wstring(temp) + L"shelllog-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(InterlockedIncrement(&g_next));
    CreateDirectoryW(m_folder.c_str(), nullptr);
    m_path = m_folder + L"\\shell.log";
    DeleteFileW(m_path.c_str());
    SetEnvironmentVariableW(L"DROMLET_SHELL_LOG", m_path.c_str());
}

CShellLog::~CShellLog() {
    SetEnvironmentVariableW(L"DROMLET_SHELL_LOG", nullptr);
    DeleteFileW(m_path.c_str());
    RemoveDirectoryW(m_folder.c_str());
}

std::vector<std::string> CShellLog::Lines() const {
    std::vector<std::string> lines;
    HANDLE file = CreateFileW(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return lines;
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read) bytes.append(buffer, read);
    CloseHandle(file);
    // Only whole lines: a recorder may be writing the next one.
    size_t start = 0, end;
    while ((end = bytes.find('\n', start)) != std::string::npos) {
        lines.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> CShellLog::WaitForLines(size_t count, unsigned deadlineMs) const {
    // Woken by each change in the log's folder; the short wait only covers
    // a change that lands between reading the log and waiting again.
    HANDLE change = FindFirstChangeNotificationW(m_folder.c_str(), FALSE,
                                                 FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE |
                                                     FILE_NOTIFY_CHANGE_LAST_WRITE);
    const ULONGLONG end = GetTickCount64() + deadlineMs;
    std::vector<std::string> lines = Lines();
    while (lines.size() < count && GetTickCount64() < end) {
        if (change != INVALID_HANDLE_VALUE) {
            if (WaitForSingleObject(change, 100) == WAIT_OBJECT_0) FindNextChangeNotification(change);
        } else {
            Sleep(50);
        }
        lines = Lines();
    }
    if (change != INVALID_HANDLE_VALUE) FindCloseChangeNotification(change);
    return lines;
}
