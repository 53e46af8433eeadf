// What ShellExecute hands to the program of a file type or URL protocol
// reaches the shell recorder unchanged: paths with blanks, ampersands,
// percent signs and non-ASCII letters, and URLs with queries, escapes and
// fragments.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "classlib/utf8conversion.h"
#include "tests/common/shelllog.h"

namespace {

std::wstring TestFolder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"shell recorder " + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

void Touch(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    CloseHandle(file);
}

// Opens the target through the shell and waits for the program it started;
// answers that program's exit code, or -1 when the shell started nothing.
// Removes the files and their folder however the test ends.
struct CTestFiles {
    std::wstring folder;
    std::vector<std::wstring> files;
    ~CTestFiles() {
        for (const std::wstring& file : files) DeleteFileW(file.c_str());
        RemoveDirectoryW(folder.c_str());
    }
};

int ShellOpen(const std::wstring& target) {
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = target.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info) || !info.hProcess) return -1;
    DWORD code = 1;
    if (WaitForSingleObject(info.hProcess, 30000) == WAIT_OBJECT_0) GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    return static_cast<int>(code);
}

}  // namespace

TEST(ShellRecorder, FilesAndUrlsReachTheRecorderUnchanged) {
    const std::wstring folder = TestFolder();
    std::vector<std::wstring> targets = {
        folder + L"\\notes.txt",
        folder + L"\\two words & more 100%.txt",
        folder + L"\\%1 %L %~ ^ ' () ;,=.txt",
        folder + L"\\caf\u00E9 \u4E2D\u6587.bmp",
        folder + L"\\picture.bmp",
        L"http://example.com/",
        L"http://example.com/a b/?q=x&r=y%20z&s=%1&t=%%#frag",
        L"https://example.com:8443/path/file.html?a=1&b=%2F%3F&c=caf%C3%A9",
        L"https://user@example.com/~x/;p?q=\u00E9&amp;&&",
    };
    CTestFiles cleanup{folder, {}};
    for (const std::wstring& target : targets)
        if (target.compare(0, 4, L"http") != 0) {
            cleanup.files.push_back(target);
            Touch(target);
        }

    CShellLog log;
    for (const std::wstring& target : targets) {
        SCOPED_TRACE(Utf8FromWide(target));
        EXPECT_EQ(0, ShellOpen(target));
    }
    const std::vector<std::string> lines = log.WaitForLines(targets.size());
    ASSERT_EQ(targets.size(), lines.size());
    // Each program finished before the next started, so the order holds.
    for (size_t i = 0; i < targets.size(); ++i) EXPECT_EQ("\"" + Utf8FromWide(targets[i]) + "\"", lines[i]);
}

TEST(ShellRecorder, ShellExecuteWReportsSuccessAndAnUnknownTypeIsStillUnassociated) {
    const std::wstring folder = TestFolder();
    const std::wstring text = folder + L"\\plain.txt", other = folder + L"\\data.unknownext";
    CTestFiles cleanup{folder, {text, other}};
    Touch(text);
    Touch(other);
    CShellLog log;
    EXPECT_GT(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", text.c_str(), nullptr, nullptr, SW_SHOW)), 32);
    EXPECT_EQ(SE_ERR_NOASSOC,
              reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", other.c_str(), nullptr, nullptr, SW_SHOW)));
    const std::vector<std::string> lines = log.WaitForLines(1);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("\"" + Utf8FromWide(text) + "\"", lines[0]);
}
