// The bug-report prompt with its box answered through window messages and
// the test prefix's shell recorder seeing what reaches the shell; the
// report address and the report page setting on their own.
#include "support/bugreport.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "support/modulepath.h"
#include "tests/common/modalanswer.h"
#include "tests/common/shelllog.h"
#include "tests/common/testtext.h"

namespace {

std::wstring Winver(DWORD version) {
    wchar_t digits[16] = {};
    wsprintfW(digits, L"%08x", version);
    return digits;
}

// This program carries the module's version block (product version 1.0.2.0).
std::wstring OwnPath() {
    return std::wstring(GetModulePath(nullptr));
}

}  // namespace

TEST(PromptBugReport, NoOpensNothingAndYesOpensExactlyTheReportAddress) {
    CShellLog log;
    {
        CModalAnswer no(IDNO);
        PromptBugReport(IDS_CLIPBOARD_UNSUPPORTED, ReportUnsupportedClipboard);
        EXPECT_EQ(1, no.Shown());
        EXPECT_EQ(L"Dromlet", no.Caption());
        EXPECT_EQ(L"The type of item on the Clipboard is not currently supported by Dromlet.\r\n\r\n"
                  L"Do you want to submit a bug report?",
                  no.Text());
    }
    {
        CModalAnswer yes(IDYES);
        // A name with percent signs and inserts of its own is shown as it is.
        PromptBugReport(IDS_ITEM_UNRECOGNIZED, ReportUnrecognizedItem, L"Ann 100% %1 %%");
        EXPECT_EQ(1, yes.Shown());
        EXPECT_EQ(L"Dromlet", yes.Caption());
        EXPECT_EQ(L"Your friend Ann 100% %1 %% has sent you an item that wasn't recognized by Dromlet.\r\n\r\n"
                  L"Do you want to submit a bug report?",
                  yes.Text());
    }
    // A last address of the test's own: once it is in the log, everything
    // the prompts handed to the shell before it is there too.
    const wchar_t sentinel[] = L"http://sentinel.example/";
    ASSERT_GT(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, sentinel, nullptr, nullptr, SW_SHOW)), 32);
    std::vector<std::string> lines = log.WaitForLines(2);
    std::sort(lines.begin(), lines.end());
    const std::wstring expected = std::wstring(LoadReportPage()) + L"?type=2&winver=" + Winver(GetVersion()) +
                                  L"&ver=1.0.2.0";
    // The recorder logs its command line's argument, quoted.
    std::vector<std::string> want = {"\"" + Utf8(expected) + "\"", "\"" + Utf8(sentinel) + "\""};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, lines);
}

TEST(BugReportAddress, QueryAsTheReportPageExpectsIt) {
    const std::wstring self = OwnPath();
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring noBlock = std::wstring(temp) + L"no version block here.txt";
    const struct {
        BugReportType type;
        DWORD winver;
        std::wstring file;
        const wchar_t* address;
    } cases[] = {
        {ReportUnsupportedClipboard, 0x0A280105, self,
         L"https://reports.example/x?type=1&winver=0a280105&ver=1.0.2.0"},  // Windows XP
        {ReportUnrecognizedItem, 0x1DB10106, self, L"https://reports.example/x?type=2&winver=1db10106&ver=1.0.2.0"},
        {ReportClipboardError, 0x5, self, L"https://reports.example/x?type=3&winver=00000005&ver=1.0.2.0"},
        // Without a readable version block the address ends after winver.
        {ReportClipboardError, 0x0A280105, noBlock, L"https://reports.example/x?type=3&winver=0a280105"},
        {ReportClipboardError, 0x0A280105, L"", L"https://reports.example/x?type=3&winver=0a280105"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(c.address, MakeBugReportAddress(L"https://reports.example/x", c.type, c.winver, c.file.c_str()));
    }
}

TEST(ReportPage, ASettingThatIsAWebPageAddressElseTheDefault) {
    const wchar_t key[] = L"Software\\DromletTests\\ReportPage";
    RegDeleteTreeW(HKEY_CURRENT_USER, key);
    EXPECT_STREQ(kDefaultReportPage, LoadReportPage(key));  // no key at all
    HKEY hkey = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &hkey, nullptr));
    EXPECT_STREQ(kDefaultReportPage, LoadReportPage(key));  // no value
    const struct {
        const wchar_t* value;
        const wchar_t* page;
    } cases[] = {
        {L"https://bugs.example.org/report", L"https://bugs.example.org/report"},
        {L"HTTP://bugs.example.org:8080/a/b.cgi", L"HTTP://bugs.example.org:8080/a/b.cgi"},
        {L"", kDefaultReportPage},
        {L"bugs.example.org/report", kDefaultReportPage},
        {L"file:///C:/windows/system32/calc.exe", kDefaultReportPage},
        {L"C:\\windows\\notepad.exe", kDefaultReportPage},
        {L"https://", kDefaultReportPage},
        {L"http:///path", kDefaultReportPage},
        {L"https://bugs.example.org/report?x=1", kDefaultReportPage},
        {L"https://bugs.example.org/report#top", kDefaultReportPage},
        {L"https://bugs.example.org/a b", kDefaultReportPage},
        {L"https://bugs.example.org/\" --flag", kDefaultReportPage},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExW(hkey, L"ReportPage", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.value),
                                 static_cast<DWORD>((lstrlenW(c.value) + 1) * sizeof(wchar_t))));
        EXPECT_STREQ(c.page, LoadReportPage(key)) << Utf8(c.value);
    }
    const DWORD number = 1;
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(hkey, L"ReportPage", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                                            sizeof(number)));
    EXPECT_STREQ(kDefaultReportPage, LoadReportPage(key));
    // Longer than any address the setting takes.
    const std::wstring longPage = L"https://bugs.example.org/" + std::wstring(3000, L'a');
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExW(hkey, L"ReportPage", 0, REG_SZ, reinterpret_cast<const BYTE*>(longPage.c_str()),
                             static_cast<DWORD>((longPage.size() + 1) * sizeof(wchar_t))));
    EXPECT_STREQ(kDefaultReportPage, LoadReportPage(key));
    RegCloseKey(hkey);
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\DromletTests\\ReportPage");
}
