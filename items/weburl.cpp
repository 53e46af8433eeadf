#include "items/weburl.h"

#include <shellapi.h>

namespace {

// Whether text begins with the lower-case ASCII prefix, letters A to Z
// folded. A shorter text stops at its NUL, which equals no prefix letter.
bool StartsWith(PCWSTR text, const char* prefix) {
    for (; *prefix; ++text, ++prefix) {
        wchar_t ch = *text;
        if (ch >= L'A' && ch <= L'Z') ch = static_cast<wchar_t>(ch - L'A' + L'a');
        if (ch != static_cast<wchar_t>(*prefix)) return false;
    }
    return true;
}

}  // namespace

bool IsWebAddress(PCWSTR text) {
    return text && (StartsWith(text, "http://") || StartsWith(text, "https://"));
}

bool UrlFromCopiedText(const CString& text, CString& url) {
    if (IsWebAddress(text)) {
        url = text;
        return true;
    }
    if (StartsWith(text, "www.")) {
        url = CString(L"http://") + text;
        return true;
    }
    return false;
}

HRESULT OpenWebAddress(PCWSTR text) {
    if (!IsWebAddress(text)) return E_FAIL;
    const auto answer = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, text, nullptr, nullptr, SW_SHOW));
    return answer > 32 ? S_OK : E_FAIL;
}
