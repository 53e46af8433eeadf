#include "support/textconvert.h"

#include <climits>
#include <cstring>
#include <cwctype>

#include "classlib/atlexception.h"
#include "classlib/utf8conversion.h"

CString CollapseWhitespace(const CString& text) {
    CString collapsed;
    bool afterSpace = true;
    for (int i = 0; i < text.GetLength(); ++i) {
        wchar_t ch = text.GetAt(i);
        if (std::iswspace(ch)) {
            if (!afterSpace) collapsed += L' ';
            afterSpace = true;
        } else {
            collapsed += ch;
            afterSpace = false;
        }
    }
    return collapsed;
}

CString ToCrLf(const std::string& utf8) {
    const std::wstring decoded = WideFromUtf8(utf8);
    CString result;
    for (wchar_t ch : decoded) {
        if (ch == L'\n') result += L'\r';
        result += ch;
    }
    return result;
}

std::string ToAnsi(const CString& text) {
    std::string narrow;
    const int length = text.GetLength();
    if (length == 0) return narrow;
    // At most four bytes per UTF-16 unit in any code page.
    if (length > INT_MAX / 4) AtlThrow(E_OUTOFMEMORY);
    const int bytes = WideCharToMultiByte(CP_THREAD_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return narrow;
    narrow.resize(static_cast<size_t>(bytes));
    WideCharToMultiByte(CP_THREAD_ACP, 0, text, length, &narrow[0], bytes, nullptr, nullptr);
    return narrow;
}

std::string ToUtf8(const CString& text) { return Utf8FromWide(std::wstring_view(text, text.GetLength())); }

CString FromAnsi(const char* text, size_t maxBytes) {
    CString wide;
    if (!text) return wide;
    const void* end = std::memchr(text, '\0', maxBytes);
    const size_t bytes = end ? static_cast<size_t>(static_cast<const char*>(end) - text) : maxBytes;
    if (bytes == 0) return wide;
    if (bytes > static_cast<size_t>(INT_MAX)) AtlThrow(E_OUTOFMEMORY);
    const int length = MultiByteToWideChar(CP_THREAD_ACP, 0, text, static_cast<int>(bytes), nullptr, 0);
    if (length <= 0) return wide;
    MultiByteToWideChar(CP_THREAD_ACP, 0, text, static_cast<int>(bytes), wide.GetBufferSetLength(length), length);
    return wide;
}
