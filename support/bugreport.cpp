#include "support/bugreport.h"

#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <new>

#include "classlib/basemodule.h"
#include "resources/resource.h"
#include "support/fileversioninfo.h"
#include "support/modulepath.h"
#include "support/resourcestring.h"

namespace {

// Longer values are not taken for an address.
constexpr DWORD kMaxPageLength = 2048;

bool StartsWithNoCase(PCWSTR text, PCWSTR prefix) {
    const int length = lstrlenW(prefix);
    return CompareStringOrdinal(text, std::min(lstrlenW(text), length), prefix, length, TRUE) == CSTR_EQUAL;
}

// An http or https address with a host part and nothing that would end
// the address early or start a query of its own.
bool IsReportPageAddress(PCWSTR text) {
    PCWSTR rest = nullptr;
    if (StartsWithNoCase(text, L"http://"))
        rest = text + 7;
    else if (StartsWithNoCase(text, L"https://"))
        rest = text + 8;
    else
        return false;
    if (*rest == L'\0' || *rest == L'/') return false;
    for (PCWSTR c = text; *c; ++c)
        if (*c <= L' ' || *c == 0x7F || *c == L'?' || *c == L'#' || *c == L'"') return false;
    return true;
}

}  // namespace

CString LoadReportPage(PCWSTR key) {
    wchar_t value[kMaxPageLength + 1] = {};
    DWORD bytes = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, key, L"ReportPage", RRF_RT_REG_SZ, nullptr, value, &bytes) != ERROR_SUCCESS ||
        !IsReportPageAddress(value)) {
        return kDefaultReportPage;
    }
    return value;
}

CString MakeBugReportAddress(const CString& page, BugReportType type, DWORD winver, PCWSTR versionFile) {
    wchar_t query[64] = {};
    std::swprintf(query, 64, L"?type=%u&winver=%08x", static_cast<unsigned>(type), static_cast<unsigned>(winver));
    CString address = page;
    address += query;

    CFileVersionInfo version;
    if (SUCCEEDED(version.Load(versionFile))) {
        if (const VS_FIXEDFILEINFO* fixed = version.GetFixedInfo()) {
            std::swprintf(query, 64, L"&ver=%u.%u.%u.%u", HIWORD(fixed->dwProductVersionMS),
                          LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
                          LOWORD(fixed->dwProductVersionLS));
            address += query;
        }
    }
    return address;
}

void ShowBugReportPrompt(const CString& message, BugReportType type) {
    try {
        const CString caption = LoadResourceString(IDS_TITLE);
        if (MessageBoxW(nullptr, message, caption, MB_YESNO | MB_ICONERROR) != IDYES) return;
        const CString address = MakeBugReportAddress(LoadReportPage(), type, GetVersion(),
                                                     GetModulePath(AtlBaseModule.GetModuleInstance()));
        ShellExecuteW(nullptr, nullptr, address, nullptr, nullptr, SW_SHOW);
    } catch (const CAtlException&) {
    } catch (const std::bad_alloc&) {
    }
}
