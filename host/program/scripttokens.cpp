#include "host/program/scripttokens.h"

#include "classlib/utf8conversion.h"

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the four digits of a \u escape at line[i]; -1 when they are not there.
long ReadUnit(const std::string& line, size_t i) {
    if (i + 4 > line.size()) return -1;
    long value = 0;
    for (size_t k = 0; k < 4; ++k) {
        int digit = HexValue(line[i + k]);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

}  // namespace

bool SplitScriptLine(const std::string& line, std::vector<std::string>& words, std::string* error) {
    words.clear();
    size_t i = 0;
    const size_t n = line.size();
    auto fail = [&](const char* why) {
        if (error) *error = why;
        words.clear();
        return false;
    };
    while (i < n) {
        while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n')) ++i;
        if (i >= n) break;
        std::string word;
        if (line[i] != '"') {
            while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '\n') word += line[i++];
            words.push_back(word);
            continue;
        }
        ++i;  // the opening quote
        bool closed = false;
        while (i < n) {
            char c = line[i++];
            if (c == '"') {
                closed = true;
                break;
            }
            if (c != '\\') {
                word += c;
                continue;
            }
            if (i >= n) return fail("a backslash ends the line");
            char e = line[i++];
            switch (e) {
            case '"': word += '"'; break;
            case '\\': word += '\\'; break;
            case 'n': word += '\n'; break;
            case 'r': word += '\r'; break;
            case 't': word += '\t'; break;
            case 'u': {
                long unit = ReadUnit(line, i);
                if (unit < 0) return fail("\\u needs four hexadecimal digits");
                i += 4;
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    long low = (i + 1 < n && line[i] == '\\' && line[i + 1] == 'u') ? ReadUnit(line, i + 2) : -1;
                    if (low < 0xDC00 || low > 0xDFFF) return fail("a high surrogate without its low half");
                    i += 6;
                    const wchar_t pair[] = {static_cast<wchar_t>(unit), static_cast<wchar_t>(low)};
                    word += Utf8FromWide(std::wstring_view(pair, 2));
                } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    return fail("a low surrogate on its own");
                } else {
                    const wchar_t single = static_cast<wchar_t>(unit);
                    word += Utf8FromWide(std::wstring_view(&single, 1));
                }
                break;
            }
            default:
                return fail("unknown escape after a backslash");
            }
        }
        if (!closed) return fail("unterminated quote");
        words.push_back(word);
    }
    return true;
}

std::string QuoteScriptWord(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out + "\"";
}
