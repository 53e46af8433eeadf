#include "support/fileversioninfo.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/common/testpaths.h"

namespace {

class CFileVersionInfoOfDll : public ::testing::Test {
protected:
    void SetUp() override {
        std::wstring path = BuiltDllPath();
        ASSERT_FALSE(path.empty()) << "DROMLET_DLL is not set";
        ASSERT_EQ(S_OK, m_info.Load(path.c_str()));
    }
    CFileVersionInfo m_info;
};

}  // namespace

TEST_F(CFileVersionInfoOfDll, FixedPart) {
    const VS_FIXEDFILEINFO* fixed = m_info.GetFixedInfo();
    ASSERT_NE(nullptr, fixed);
    EXPECT_EQ(0xFEEF04BDu, fixed->dwSignature);
    EXPECT_EQ(MAKELONG(0, 1), fixed->dwFileVersionMS);
    EXPECT_EQ(MAKELONG(0, 2), fixed->dwFileVersionLS);
    EXPECT_EQ(MAKELONG(0, 1), fixed->dwProductVersionMS);  // 1.0
    EXPECT_EQ(MAKELONG(0, 2), fixed->dwProductVersionLS);  // .2.0
    EXPECT_EQ(0x3Fu, fixed->dwFileFlagsMask);
    EXPECT_EQ(0u, fixed->dwFileFlags);
    EXPECT_EQ(static_cast<DWORD>(VOS__WINDOWS32), fixed->dwFileOS);
    EXPECT_EQ(static_cast<DWORD>(VFT_DLL), fixed->dwFileType);
}

TEST_F(CFileVersionInfoOfDll, StringsOfTheFirstTranslation) {
    const struct {
        PCWSTR name;
        PCWSTR value;
    } cases[] = {
        {L"FileDescription", L"Dromlet"},
        {L"Comments", L"Share text, links, pictures and much more with your chat friends"},
        {L"FileVersion", L"1.0.2.0"},
        {L"ProductVersion", L"1.0.2.0"},
        {L"InternalName", L"Dromlet.dll"},
        {L"OriginalFilename", L"Dromlet.dll"},
        {L"ProductName", L"Dromlet"},
    };
    for (const auto& c : cases) {
        PCWSTR value = m_info.GetString(c.name);
        ASSERT_NE(nullptr, value) << c.name;
        EXPECT_STREQ(c.value, value) << c.name;
    }
}

TEST_F(CFileVersionInfoOfDll, MissingAndOverlongNamesGiveNull) {
    EXPECT_EQ(nullptr, m_info.GetString(L"CompanyName"));
    EXPECT_EQ(nullptr, m_info.GetString(std::wstring(300, L'x').c_str()));
    EXPECT_EQ(nullptr, m_info.GetString(nullptr));
}

TEST_F(CFileVersionInfoOfDll, FreeForgetsTheBlock) {
    m_info.Free();
    EXPECT_EQ(nullptr, m_info.GetFixedInfo());
    EXPECT_EQ(nullptr, m_info.GetString(L"FileDescription"));
}

TEST(CFileVersionInfo, FailuresAnswerAnErrorAndNothingLater) {
    CFileVersionInfo empty;
    EXPECT_EQ(nullptr, empty.GetFixedInfo());
    EXPECT_EQ(nullptr, empty.GetString(L"FileDescription"));

    CFileVersionInfo missing;
    HRESULT hr = missing.Load(L"C:\\no such folder\\none.dll");
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(FACILITY_WIN32, HRESULT_FACILITY(hr));
    EXPECT_EQ(nullptr, missing.GetFixedInfo());

    // A file that is no module at all.
    WCHAR folder[MAX_PATH], path[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"tst", 0, path);
    CFileVersionInfo plain;
    EXPECT_TRUE(FAILED(plain.Load(path)));
    DeleteFileW(path);
    EXPECT_EQ(nullptr, plain.GetString(L"FileDescription"));
}
