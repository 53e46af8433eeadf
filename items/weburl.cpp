#include "items/weburl.h"

#include <shellapi.h>

#include <new>

#include "classlib/atlexception.h"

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

// The address with every character that no URL may hold raw, and that
// could end or break the argument the shell builds for the browser (a
// quotation mark, a control character), percent-encoded (RFC 3986, 2.1),
// as a browser would encode it: the same address, and one argument.
CString ShellSafeAddress(PCWSTR text) {
    CString safe;
    for (; *text; ++text) {
        const wchar_t ch = *text;
        if (ch == L'"' || ch < 0x20 || ch == 0x7F) {
            wchar_t escape[4];
            wsprintfW(escape, L"%%%02X", static_cast<unsigned>(ch));
            safe += escape;
        } else {
            safe += ch;
        }
    }
    return safe;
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
    CString address;
    try {
        address = ShellSafeAddress(text);
    } catch (const CAtlException& e) {
        return e.m_hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    const auto answer =
        reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, address, nullptr, nullptr, SW_SHOW));
    return answer > 32 ? S_OK : E_FAIL;
}
