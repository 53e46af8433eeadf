// The UTF-8 and UTF-16 conversion on anything, read both as UTF-8 and as
// UTF-16 units (little-endian byte pairs). The refusing form takes exactly
// what p2p::IsValidUtf8, written separately, calls well-formed, and then
// agrees with the replacing form and converts back to the same bytes; the
// replacing form always gives well-formed text, at most one unit per byte
// or per unit read, that converts back and forth unchanged from then on.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "classlib/utf8codec.h"
#include "p2p/xml/utf8.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool IsWellFormedUtf16(const Utf16String& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = static_cast<char16_t>(text[i]);
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= text.size()) return false;
            const char16_t next = static_cast<char16_t>(text[++i]);
            if (next < 0xDC00 || next > 0xDFFF) return false;
        }
    }
    return true;
}

Utf16String Decoded(const std::string& utf8) {
    Utf16String out;
    Check(Utf16FromUtf8(utf8, false, out));
    return out;
}

std::string Encoded(const Utf16String& text) {
    std::string out;
    Check(Utf8FromUtf16(text, false, out));
    return out;
}

void CheckUtf8(const std::string& input) {
    const Utf16String lenient = Decoded(input);
    Check(lenient.size() <= input.size());
    Check(IsWellFormedUtf16(lenient));
    const std::string back = Encoded(lenient);
    Check(p2p::IsValidUtf8(back));
    Check(Decoded(back) == lenient);

    Utf16String strict;
    const bool taken = Utf16FromUtf8(input, true, strict);
    Check(taken == p2p::IsValidUtf8(input));
    if (taken) {
        Check(strict == lenient);
        Check(back == input);
    }
}

void CheckUtf16(const uint8_t* data, size_t size) {
    Utf16String input;
    for (size_t i = 0; i + 1 < size; i += 2)
        input += static_cast<Utf16String::value_type>(data[i] | data[i + 1] << 8);
    const std::string lenient = Encoded(input);
    Check(p2p::IsValidUtf8(lenient));
    const Utf16String back = Decoded(lenient);
    Check(back.size() == input.size());  // a lone surrogate becomes one U+FFFD
    Check(IsWellFormedUtf16(back));
    Check(Encoded(back) == lenient);

    std::string strict;
    const bool taken = Utf8FromUtf16(input, true, strict);
    Check(taken == IsWellFormedUtf16(input));
    if (taken) {
        Check(strict == lenient);
        Check(back == input);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckUtf8(std::string(reinterpret_cast<const char*>(data), size));
    CheckUtf16(data, size);
    return 0;
}
