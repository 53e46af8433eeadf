#include "support/modulepath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/testpaths.h"

TEST(GetModulePath, FullNameOfTheModule) {
    WCHAR expected[MAX_PATH];
    GetModuleFileNameW(nullptr, expected, MAX_PATH);
    EXPECT_STREQ(expected, GetModulePath(nullptr));

    CString path = GetModulePath(GetModuleHandleW(L"kernel32.dll"));
    EXPECT_NE(nullptr, wcsstr(path, L"kernel32")) << static_cast<PCWSTR>(path);
}

TEST(GetModulePath, UnknownModuleGivesEmpty) {
    EXPECT_TRUE(GetModulePath(reinterpret_cast<HMODULE>(0x10)).IsEmpty());
}

TEST(GetModulePath, PathLongerThanMaxPathComesBackWhole) {
    // A copy of the DLL in a folder deep enough for its path to pass MAX_PATH.
    WCHAR temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(L"\\\\?\\") + temp + L"dromlet-long";
    std::wstring segment(60, L'd');
    std::vector<std::wstring> made;
    std::wstring dir = folder;
    CreateDirectoryW(dir.c_str(), nullptr);
    made.push_back(dir);
    for (int i = 0; i < 5; ++i) {
        dir += L"\\" + segment;
        CreateDirectoryW(dir.c_str(), nullptr);
        made.push_back(dir);
    }
    std::wstring copy = dir + L"\\Dromlet.dll";
    ASSERT_TRUE(CopyFileW(BuiltDllPath().c_str(), copy.c_str(), FALSE));
    HMODULE module = LoadLibraryW(copy.c_str());
    if (module) {
        CString path = GetModulePath(module);
        EXPECT_GT(path.GetLength(), MAX_PATH);
        EXPECT_NE(nullptr, wcsstr(path, L"Dromlet.dll"));
        FreeLibrary(module);
    }
    DeleteFileW(copy.c_str());
    for (auto it = made.rbegin(); it != made.rend(); ++it) RemoveDirectoryW(it->c_str());
    if (!module) GTEST_SKIP() << "this system does not load modules from long paths";
}
