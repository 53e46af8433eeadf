// StunAddress: a transport address as STUN carries it in MAPPED-ADDRESS
// and XOR-MAPPED-ADDRESS (RFC 5389 §15.1, §15.2): an IPv4 or IPv6
// address and a port, bytes in network order. Kept apart from the socket
// layer's address type so the codec stands alone.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace p2p {

struct StunAddress {
    enum Family : uint8_t { kNone = 0, kIpv4 = 0x01, kIpv6 = 0x02 };  // the wire's family codes

    Family family = kNone;
    uint16_t port = 0;
    std::array<uint8_t, 16> bytes{};  // the first 4 for IPv4

    // ip is in host order: 0x7F000001 is 127.0.0.1.
    static StunAddress Ipv4(uint32_t ip, uint16_t port) {
        StunAddress a;
        a.family = kIpv4;
        a.port = port;
        a.bytes[0] = static_cast<uint8_t>(ip >> 24);
        a.bytes[1] = static_cast<uint8_t>(ip >> 16);
        a.bytes[2] = static_cast<uint8_t>(ip >> 8);
        a.bytes[3] = static_cast<uint8_t>(ip);
        return a;
    }
    static StunAddress Ipv6(const uint8_t ip[16], uint16_t port) {
        StunAddress a;
        a.family = kIpv6;
        a.port = port;
        std::memcpy(a.bytes.data(), ip, 16);
        return a;
    }

    // The IPv4 address in host order; 0 for any other family.
    uint32_t Ipv4Value() const {
        if (family != kIpv4) return 0;
        return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    }
    size_t AddressSize() const { return family == kIpv4 ? 4 : family == kIpv6 ? 16 : 0; }

    bool operator==(const StunAddress& other) const {
        return family == other.family && port == other.port &&
               std::memcmp(bytes.data(), other.bytes.data(), AddressSize()) == 0;
    }
    bool operator!=(const StunAddress& other) const { return !(*this == other); }
};

}  // namespace p2p
