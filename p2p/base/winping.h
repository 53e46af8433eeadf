// ICMP echo through the system's ICMP helper (IcmpSendEcho), for the path
// MTU estimate: a big echo with fragmentation forbidden either fits or
// comes back too large.
#pragma once

#include <cstdint>

namespace p2p {

class WinPing {
public:
    enum PingResult {
        PING_FAIL,            // no answer for another reason (unreachable, TTL expired, ...)
        PING_INVALID_PARAMS,  // size, time-to-live or the pinger itself unusable
        PING_TOO_LARGE,       // needs fragmenting, which was forbidden
        PING_TIMEOUT,
        PING_SUCCESS,
    };

    // The largest payload: an IP datagram of 65535 bytes less the 20-byte
    // IP header and the 8-byte ICMP header.
    static constexpr uint32_t kMaxDataSize = 65535 - 28;

    WinPing();
    WinPing(const WinPing&) = delete;
    WinPing& operator=(const WinPing&) = delete;
    ~WinPing();

    // Whether the ICMP helper could be opened.
    bool IsValid() const;

    // One echo to `ip` (host byte order) with `data_size` bytes of payload,
    // waiting up to `timeout_ms`, with time-to-live `ttl` (1 to 255).
    PingResult Ping(uint32_t ip, uint32_t data_size, uint32_t timeout_ms, int ttl, bool allow_fragments);

private:
    void* m_hPing;  // the ICMP helper's handle
};

}  // namespace p2p
