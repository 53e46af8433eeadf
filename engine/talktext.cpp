#include "engine/talktext.h"

#include "classlib/atlexception.h"
#include "classlib/utf8conversion.h"

std::string BstrToUtf8(BSTR text) {
    return Utf8FromWide(std::wstring_view(text, SysStringLen(text)));
}

CComBSTR Utf8ToBstr(const std::string& text) {
    const std::wstring wide = WideFromUtf8(text);
    CComBSTR result;
    result.Attach(SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size())));
    if (!result) AtlThrow(E_OUTOFMEMORY);
    return result;
}

std::unique_ptr<p2p::XmlElement> ParseTalkMessage(BSTR text, size_t maxBytes) {
    // A UTF-16 unit gives at least one byte of UTF-8.
    if (SysStringLen(text) > maxBytes) return nullptr;
    const std::string utf8 = BstrToUtf8(text);
    if (utf8.size() > maxBytes) return nullptr;
    return p2p::XmlElement::ForStr(utf8);
}
