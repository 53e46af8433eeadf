#include "support/textconvert.h"

#include <cwctype>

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
