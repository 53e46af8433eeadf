#include "host/relay/relaytext.h"

#include <climits>

HRESULT RelayUtf8FromWide(const CString& text, std::string& out) {
    out.clear();
    if (text.IsEmpty()) return S_OK;
    int needed = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.GetString(), text.GetLength(), nullptr, 0,
                                     nullptr, nullptr);
    if (needed <= 0) return HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);
    out.resize(static_cast<size_t>(needed));
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.GetString(), text.GetLength(), &out[0], needed,
                            nullptr, nullptr) != needed) {
        out.clear();
        return HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);
    }
    return S_OK;
}

HRESULT RelayWideFromUtf8(const std::string& text, CString& out) {
    out.Empty();
    if (text.empty()) return S_OK;
    if (text.size() > INT_MAX) return E_INVALIDARG;
    int length = static_cast<int>(text.size());
    int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (needed <= 0) return HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);
    PWSTR buffer = out.GetBuffer(needed);
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, buffer, needed) != needed) {
        out.ReleaseBuffer(0);
        return HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);
    }
    out.ReleaseBuffer(needed);
    return S_OK;
}
