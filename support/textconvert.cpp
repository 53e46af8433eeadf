#include "support/textconvert.h"

#include <cwctype>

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
    CString decoded;
    if (!utf8.empty()) {
        int length = static_cast<int>(utf8.size());
        int wide = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
        if (wide > 0) {
            MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, decoded.GetBufferSetLength(wide), wide);
        }
    }
    CString result;
    for (int i = 0; i < decoded.GetLength(); ++i) {
        wchar_t ch = decoded.GetAt(i);
        if (ch == L'\n') result += L'\r';
        result += ch;
    }
    return result;
}
