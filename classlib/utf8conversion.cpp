#include "classlib/utf8conversion.h"

#include <climits>
#include <new>

#include "classlib/atlexception.h"
#include "classlib/utf8codec.h"

namespace {

const HRESULT kNoTranslation = HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);

// Runs a conversion in its refusing form; `out` is empty unless it
// answers S_OK.
template <typename Input, typename Output>
HRESULT Checked(bool (*convert)(Input, bool, Output&), Input input, Output& out) noexcept {
    out.clear();
    try {
        if (convert(input, true, out)) return S_OK;
        out.clear();
        return kNoTranslation;
    } catch (const std::bad_alloc&) {
        out.clear();
        return E_OUTOFMEMORY;
    }
}

}  // namespace

std::wstring WideFromUtf8(std::string_view utf8) {
    std::wstring out;
    Utf16FromUtf8(utf8, false, out);
    return out;
}

std::string Utf8FromWide(std::wstring_view text) {
    std::string out;
    Utf8FromUtf16(text, false, out);
    return out;
}

HRESULT WideFromUtf8Checked(std::string_view utf8, std::wstring& out) noexcept {
    return Checked(Utf16FromUtf8, utf8, out);
}

HRESULT Utf8FromWideChecked(std::wstring_view text, std::string& out) noexcept {
    return Checked(Utf8FromUtf16, text, out);
}

HRESULT WideFromUtf8Checked(std::string_view utf8, CString& out) noexcept {
    out.Empty();
    std::wstring text;
    HRESULT hr = WideFromUtf8Checked(utf8, text);
    if (FAILED(hr)) return hr;
    if (text.size() > static_cast<size_t>(INT_MAX)) return E_OUTOFMEMORY;
    try {
        out = CString(text.data(), static_cast<int>(text.size()));
    } catch (const CAtlException& e) {
        return e;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT Utf8FromWideChecked(const CString& text, std::string& out) noexcept {
    return Utf8FromWideChecked(std::wstring_view(text.GetString(), static_cast<size_t>(text.GetLength())), out);
}
