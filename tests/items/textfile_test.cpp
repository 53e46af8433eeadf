// The text item's file: never written over an existing file, never left
// behind half written.
#include "items/textfile.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/common/filebytes.h"

namespace {

// The process id keeps test runs at the same time apart. GetTempPathW ends the folder with a
// backslash, so the name follows directly.
std::wstring TempPath(PCWSTR name) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + name + std::to_wstring(GetCurrentProcessId()) + L".txt";
}

std::string Contents(const std::wstring& path) { return ReadWholeFile(path).value_or("(missing)"); }

}  // namespace

TEST(TextFile, AFileThatCannotBeCreatedIsAFailureAndNothingIsTouched) {
    const std::wstring existing = TempPath(L"textfile-existing-");
    HANDLE file = CreateFileW(existing.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    WriteFile(file, "theirs", 6, &written, nullptr);
    // The handle shares nothing, so it has to be closed before Contents can read the file.
    CloseHandle(file);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), WriteNewTextFile(existing.c_str(), L"ours"));
    EXPECT_EQ("theirs", Contents(existing));
    DeleteFileW(existing.c_str());

    const std::wstring nowhere = L"C:\\no such folder here\\a.txt";
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), WriteNewTextFile(nowhere.c_str(), L"ours"));
}

TEST(TextFile, AnEmptyTextMakesAnEmptyFile) {
    const std::wstring path = TempPath(L"textfile-empty-");
    // A file left by an earlier run with the same process id would make WriteNewTextFile fail with
    // ERROR_FILE_EXISTS.
    DeleteFileW(path.c_str());
    EXPECT_EQ(S_OK, WriteNewTextFile(path.c_str(), L""));
    EXPECT_EQ("", Contents(path));
    DeleteFileW(path.c_str());
}
