#include "engine/talktext.h"

#include <climits>

#include "classlib/atlexception.h"

std::string BstrToUtf8(BSTR text) {
    const UINT length = SysStringLen(text);
    if (length == 0 || length > INT_MAX / 3) return std::string();
    const int wide = static_cast<int>(length);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, wide, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, wide, &utf8[0], bytes, nullptr, nullptr);
    return utf8;
}

CComBSTR Utf8ToBstr(const std::string& text) {
    CComBSTR result;
    if (text.empty()) {
        result.Attach(SysAllocStringLen(nullptr, 0));
        if (!result) AtlThrow(E_OUTOFMEMORY);
        return result;
    }
    if (text.size() > static_cast<size_t>(INT_MAX)) AtlThrow(E_OUTOFMEMORY);
    const int bytes = static_cast<int>(text.size());
    const int wide = MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, nullptr, 0);
    if (wide <= 0) AtlThrow(E_OUTOFMEMORY);
    result.Attach(SysAllocStringLen(nullptr, static_cast<UINT>(wide)));
    if (!result) AtlThrow(E_OUTOFMEMORY);
    MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, result.m_str, wide);
    return result;
}

std::unique_ptr<p2p::XmlElement> ParseTalkMessage(BSTR text, size_t maxBytes) {
    // A UTF-16 unit gives at least one byte of UTF-8.
    if (SysStringLen(text) > maxBytes) return nullptr;
    const std::string utf8 = BstrToUtf8(text);
    if (utf8.size() > maxBytes) return nullptr;
    return p2p::XmlElement::ForStr(utf8);
}
