#include "p2p/transport/iptext.h"

#include <cstdint>
#include <cstdio>

namespace p2p {
namespace {

bool ParseIpv4(const std::string& text, uint8_t out[4]) {
    size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.') return false;
            ++pos;
        }
        const size_t start = pos;
        unsigned value = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3) {
            value = value * 10 + unsigned(text[pos] - '0');
            ++pos;
        }
        const size_t digits = pos - start;
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return false;
        out[part] = static_cast<uint8_t>(value);
    }
    return pos == text.size();
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;  // upper case is not canonical (RFC 5952 §4.3)
}

// Any well-formed lower-case spelling; canonical form is checked after.
bool ParseIpv6(const std::string& text, uint8_t out[16]) {
    if (text.size() < 2 || text.size() > 45) return false;
    uint16_t groups[8] = {};
    int count = 0;
    int gap = -1;  // index where "::" stands
    size_t pos = 0;
    if (text.compare(0, 2, "::") == 0) {
        gap = 0;
        pos = 2;
    }
    while (pos < text.size()) {
        // A dotted IPv4 tail fills the last two groups.
        const size_t dot = text.find('.', pos);
        const size_t colon = text.find(':', pos);
        if (dot != std::string::npos && (colon == std::string::npos || dot < colon)) {
            uint8_t v4[4];
            if (count > 6 || !ParseIpv4(text.substr(pos), v4)) return false;
            groups[count++] = uint16_t(v4[0] << 8 | v4[1]);
            groups[count++] = uint16_t(v4[2] << 8 | v4[3]);
            pos = text.size();
            break;
        }
        if (count == 8) return false;
        unsigned value = 0;
        size_t digits = 0;
        while (pos < text.size() && HexValue(text[pos]) >= 0) {
            if (++digits > 4) return false;
            value = value * 16 + unsigned(HexValue(text[pos]));
            ++pos;
        }
        if (digits == 0) return false;
        groups[count++] = static_cast<uint16_t>(value);
        if (pos == text.size()) break;
        if (text[pos] != ':') return false;
        ++pos;
        if (pos < text.size() && text[pos] == ':') {
            if (gap >= 0) return false;
            gap = count;
            ++pos;
        } else if (pos == text.size()) {
            return false;  // a trailing single colon
        }
    }
    if (gap < 0 ? count != 8 : count > 7) return false;
    uint16_t full[8] = {};
    if (gap < 0) {
        for (int i = 0; i < 8; ++i) full[i] = groups[i];
    } else {
        const int tail = count - gap;
        for (int i = 0; i < gap; ++i) full[i] = groups[i];
        for (int i = 0; i < tail; ++i) full[8 - tail + i] = groups[gap + i];
    }
    for (int i = 0; i < 8; ++i) {
        out[2 * i] = uint8_t(full[i] >> 8);
        out[2 * i + 1] = uint8_t(full[i]);
    }
    return true;
}

std::string FormatIpv4(const uint8_t* b) {
    char text[16];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

std::string FormatIpv6(const uint8_t* b) {
    uint16_t g[8];
    for (int i = 0; i < 8; ++i) g[i] = uint16_t(b[2 * i] << 8 | b[2 * i + 1]);
    // RFC 5952 §5: ::ffff:0:0/96 in mixed notation.
    const bool mapped = g[0] == 0 && g[1] == 0 && g[2] == 0 && g[3] == 0 && g[4] == 0 && g[5] == 0xffff;
    const int groups = mapped ? 6 : 8;
    // §4.2: the longest run of at least two zero groups, the first if tied.
    int bestStart = -1, bestLen = 1;
    for (int i = 0; i < groups;) {
        if (g[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < groups && g[j] == 0) ++j;
        if (j - i > bestLen) {
            bestStart = i;
            bestLen = j - i;
        }
        i = j;
    }
    std::string text;
    char part[8];
    for (int i = 0; i < groups; ++i) {
        if (i == bestStart) {
            text += "::";
            i += bestLen - 1;
            continue;
        }
        if (!text.empty() && text.back() != ':') text += ':';
        std::snprintf(part, sizeof(part), "%x", g[i]);
        text += part;
    }
    if (mapped) {
        if (text.back() != ':') text += ':';
        text += FormatIpv4(b + 12);
    }
    return text;
}

}  // namespace

bool ParseIpText(const std::string& text, StunAddress* address) {
    if (text.find(':') == std::string::npos) {
        uint8_t v4[4];
        if (!ParseIpv4(text, v4)) return false;
        address->family = StunAddress::kIpv4;
        address->bytes = {};
        for (int i = 0; i < 4; ++i) address->bytes[i] = v4[i];
        return true;
    }
    uint8_t v6[16];
    if (!ParseIpv6(text, v6) || FormatIpv6(v6) != text) return false;
    address->family = StunAddress::kIpv6;
    for (int i = 0; i < 16; ++i) address->bytes[i] = v6[i];
    return true;
}

std::string FormatIpText(const StunAddress& address) {
    switch (address.family) {
    case StunAddress::kIpv4:
        return FormatIpv4(address.bytes.data());
    case StunAddress::kIpv6:
        return FormatIpv6(address.bytes.data());
    default:
        return std::string();
    }
}

bool IsUnusableDestination(const StunAddress& address) {
    if (address.family == StunAddress::kIpv4) {
        const uint32_t ip = address.Ipv4Value();
        return ip == 0 || (ip >> 28) == 0xE || ip == 0xFFFFFFFF;
    }
    if (address.family == StunAddress::kIpv6) {
        if (address.bytes[0] == 0xFF) return true;
        for (uint8_t b : address.bytes)
            if (b != 0) return false;
        return true;
    }
    return true;
}

}  // namespace p2p
