// The bug-report prompt: when the plug-in meets an item it cannot handle,
// an error box tells the user and asks whether to report it; Yes opens the
// report page in the browser with a query that names the kind of problem,
// the Windows version and the plug-in's version, and nothing else (no item
// data, no file, no friend's name).
//
// The report page is the setting ReportPage (REG_SZ under kSettingsKey,
// settings.h): an http or https address without a query or fragment. A
// value that is missing or anything else gives kDefaultReportPage, so the
// shell is only ever handed a web address.
#pragma once

#include <windows.h>

#include "classlib/atlexception.h"
#include "classlib/atlstring.h"
#include "support/settings.h"

// The query's "type".
enum BugReportType : UINT {
    ReportUnsupportedClipboard = 1,  // Paste: no importer reads the clipboard's formats
    ReportUnrecognizedItem = 2,      // a friend's description that no reader takes
    ReportClipboardError = 3,        // Paste: the clipboard's data cannot be read
};

inline constexpr wchar_t kDefaultReportPage[] = L"https://dromlet.example/report";

// The report page under HKCU\`key`, or the default.
CString LoadReportPage(PCWSTR key = kSettingsKey);

// page + "?type=<type>&winver=<winver as eight lowercase hex digits>", then
// "&ver=a.b.c.d", the product version of versionFile's version block, when
// the block and its fixed part can be read.
CString MakeBugReportAddress(const CString& page, BugReportType type, DWORD winver, PCWSTR versionFile);

// The Yes/No error box with `message` (caption: the product title); Yes
// hands the report address (this module's version, GetVersion's value) to
// the shell. Reports nothing: a browser that cannot be opened passes
// silently.
void ShowBugReportPrompt(const CString& message, BugReportType type);

// ShowBugReportPrompt with string-table text `textId` formatted with the
// numbered inserts (for ReportUnrecognizedItem the friend's display name as
// %1, percent signs in it shown as they are). Modal: the thread's other
// messages go on being handled while the box is open.
template <typename... Inserts>
void PromptBugReport(UINT textId, BugReportType type, const Inserts&... inserts) {
    CString message;
    try {
        message.FormatMessage(textId, inserts...);
    } catch (const CAtlException&) {
        return;  // nothing to ask with
    }
    ShowBugReportPrompt(message, type);
}
