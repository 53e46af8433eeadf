#include "p2p/xml/utf8.h"

namespace p2p {

size_t DecodeUtf8(const std::string& text, size_t offset, unsigned long* code) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[offset + k]); };
    const unsigned char lead = byte(0);
    size_t length;
    unsigned long value;
    if (lead < 0x80) length = 1, value = lead;
    else if (lead >= 0xC2 && lead <= 0xDF) length = 2, value = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, value = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, value = lead & 0x07;
    else return 0;
    if (text.size() - offset < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(k) & 0x3F);
    }
    static const unsigned long s_smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < s_smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    if (code) *code = value;
    return length;
}

bool IsValidUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const size_t length = DecodeUtf8(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

}  // namespace p2p
