#include "p2p/base/winping.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <icmpapi.h>

#include <vector>

namespace p2p {

namespace {

WinPing::PingResult FromStatus(DWORD status) {
    switch (status) {
    case IP_SUCCESS:
        return WinPing::PING_SUCCESS;
    case IP_PACKET_TOO_BIG:
        return WinPing::PING_TOO_LARGE;
    case IP_REQ_TIMED_OUT:
        return WinPing::PING_TIMEOUT;
    default:
        return WinPing::PING_FAIL;
    }
}

}  // namespace

WinPing::WinPing() : m_hPing(IcmpCreateFile()) {}

WinPing::~WinPing() {
    if (IsValid()) IcmpCloseHandle(m_hPing);
}

bool WinPing::IsValid() const {
    return m_hPing != INVALID_HANDLE_VALUE && m_hPing != nullptr;
}

WinPing::PingResult WinPing::Ping(uint32_t ip, uint32_t data_size, uint32_t timeout_ms, int ttl,
                                  bool allow_fragments) {
    if (!IsValid() || data_size > kMaxDataSize || ttl < 1 || ttl > 255) return PING_INVALID_PARAMS;

    // A recognisable payload; the echo must carry the bytes we sent.
    std::vector<unsigned char> request(data_size > 0 ? data_size : 1);
    for (size_t i = 0; i < request.size(); ++i) request[i] = static_cast<unsigned char>('a' + i % 26);

    // Room for one reply with the payload echoed, the 8 bytes of an ICMP
    // error and the status block that the helper writes.
    std::vector<unsigned char> reply(sizeof(ICMP_ECHO_REPLY) + data_size + 8 + 32);

    IP_OPTION_INFORMATION options = {};
    options.Ttl = static_cast<UCHAR>(ttl);
    options.Flags = allow_fragments ? 0 : IP_FLAG_DF;

    const DWORD replies = IcmpSendEcho(m_hPing, htonl(ip), request.data(),
                                       static_cast<WORD>(data_size), &options, reply.data(),
                                       static_cast<DWORD>(reply.size()), timeout_ms);
    if (replies == 0) return FromStatus(GetLastError());
    const auto* echo = reinterpret_cast<const ICMP_ECHO_REPLY*>(reply.data());
    return FromStatus(echo->Status);
}

}  // namespace p2p
