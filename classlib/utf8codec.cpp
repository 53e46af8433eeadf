#include "classlib/utf8codec.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDFFF;
}

struct Sequence {
    char32_t code;  // kReplacement when ill-formed
    size_t length;  // bytes taken: the sequence, or its maximal subpart
    bool wellFormed;
};

// The sequence at utf8[at] (at < size). The range allowed for the second
// byte depends on the first (Unicode Table 3-7), which rules out overlong
// forms, surrogates and code points past U+10FFFF; every later byte is
// 80..BF. A sequence ends, ill-formed, at the first byte out of range.
Sequence ReadSequence(std::string_view utf8, size_t at) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    if (lead < 0x80) return {lead, 1, true};
    size_t trailing;
    char32_t code;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailing = 2, code = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailing = 3, code = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {kReplacement, 1, false};  // 80..C1, F5..FF never start one
    }
    size_t length = 1;
    for (; length <= trailing; ++length) {
        if (at + length >= utf8.size()) return {kReplacement, length, false};
        const auto byte = static_cast<unsigned char>(utf8[at + length]);
        if (byte < low || byte > high) return {kReplacement, length, false};
        code = (code << 6) | (byte & 0x3F);
        low = 0x80, high = 0xBF;
    }
    return {code, length, true};
}

void AppendUtf16(Utf16String& out, char32_t code) {
    if (code < 0x10000) {
        out += static_cast<Utf16String::value_type>(code);
    } else {
        code -= 0x10000;
        out += static_cast<Utf16String::value_type>(0xD800 + (code >> 10));
        out += static_cast<Utf16String::value_type>(0xDC00 + (code & 0x3FF));
    }
}

void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
        return;
    }
    char bytes[4];
    size_t count;
    if (code < 0x800) {
        count = 2, bytes[0] = static_cast<char>(0xC0 | (code >> 6));
    } else if (code < 0x10000) {
        count = 3, bytes[0] = static_cast<char>(0xE0 | (code >> 12));
    } else {
        count = 4, bytes[0] = static_cast<char>(0xF0 | (code >> 18));
    }
    for (size_t i = 1; i < count; ++i) bytes[i] = static_cast<char>(0x80 | ((code >> (6 * (count - 1 - i))) & 0x3F));
    out.append(bytes, count);
}

}  // namespace

bool Utf16FromUtf8(std::string_view utf8, bool refuse, Utf16String& out) {
    out.reserve(out.size() + utf8.size());  // a sequence never gives more units than it has bytes
    for (size_t at = 0; at < utf8.size();) {
        const Sequence sequence = ReadSequence(utf8, at);
        if (!sequence.wellFormed && refuse) return false;
        AppendUtf16(out, sequence.code);
        at += sequence.length;
    }
    return true;
}

bool Utf8FromUtf16(Utf16View text, bool refuse, std::string& out) {
    out.reserve(out.size() + text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t code = static_cast<char16_t>(text[i]);
        if (IsSurrogate(code)) {
            const char32_t next = i + 1 < text.size() ? static_cast<char16_t>(text[i + 1]) : 0;
            if (code <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
                code = 0x10000 + ((code - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            } else if (refuse) {
                return false;
            } else {
                code = kReplacement;
            }
        }
        AppendUtf8(out, code);
    }
    return true;
}

