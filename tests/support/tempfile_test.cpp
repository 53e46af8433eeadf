#include "support/tempfile.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(MakeTempFileName, NameInTheTemporaryFolderAndNoFileLeft) {
    WCHAR folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    for (PCWSTR extension : {L"txt", L"bmp"}) {
        CString path = MakeTempFileName(extension);
        ASSERT_FALSE(path.IsEmpty());
        std::wstring name(path);
        std::wstring dir(folder);
        ASSERT_EQ(0, name.compare(0, dir.size(), dir)) << name;
        std::wstring file = name.substr(dir.size());
        EXPECT_EQ(0, file.compare(0, 3, L"Dro")) << file;
        EXPECT_EQ(std::wstring(L".") + extension, file.substr(file.size() - 4)) << file;
        EXPECT_EQ(std::wstring::npos, file.find(L'\\'));
        // Neither the name handed out nor the one the system reserved exists.
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path));
        std::wstring reserved = name.substr(0, name.size() - 3) + L"tmp";
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(reserved.c_str())) << reserved;
    }
}

TEST(MakeTempFileName, NeverHandsOutAnExistingName) {
    // Each caller creates its file at once; names handed out in a quick
    // run must never fall on a file made by an earlier caller.
    std::set<std::wstring> names;
    for (int i = 0; i < 200; ++i) {
        CString path = MakeTempFileName(L"txt");
        ASSERT_FALSE(path.IsEmpty());
        HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        EXPECT_NE(INVALID_HANDLE_VALUE, file) << static_cast<PCWSTR>(path);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        names.insert(std::wstring(path));
    }
    EXPECT_EQ(200u, names.size());
    for (const auto& name : names) DeleteFileW(name.c_str());
}
