#include "tests/p2p/channel/datagramflooder.h"

#include <winsock2.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

CDatagramFlooder::CDatagramFlooder(const p2p::SocketAddress& target, const uint8_t (&segmentIds)[8],
                                   uint32_t perSecond)
    : m_target(target), m_perSecond(perSecond) {
    std::memcpy(m_ids, segmentIds, sizeof(m_ids));
}

CDatagramFlooder::~CDatagramFlooder() {
    Stop();
}

bool CDatagramFlooder::Start() {
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return false;
    m_thread = std::thread([this, s] { Run(static_cast<uintptr_t>(s)); });
    return true;
}

void CDatagramFlooder::Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

void CDatagramFlooder::Run(uintptr_t socketHandle) {
    const SOCKET s = static_cast<SOCKET>(socketHandle);
    sockaddr_in to = {};
    m_target.ToSockAddr(&to);
    std::mt19937 random(1234);
    std::vector<uint8_t> datagram(1500);
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t n = 0; !m_stop;) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (n >= elapsed * m_perSecond) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        const size_t len = 1 + random() % datagram.size();
        for (auto& byte : datagram) byte = static_cast<uint8_t>(random());
        switch (n % 4) {
        case 0:  // a segment naming the stream's ids
            datagram[0] = 0x81;
            if (len >= 12) std::memcpy(&datagram[4], m_ids, sizeof(m_ids));
            break;
        case 1:  // a STUN header with the cookie
            datagram[0] &= 0x01;
            if (len >= 8) std::memcpy(&datagram[4], "\x21\x12\xA4\x42", 4);
            break;
        default:
            break;
        }
        // A full socket buffer drops it as the network would; it counts.
        sendto(s, reinterpret_cast<const char*>(datagram.data()), static_cast<int>(len), 0,
               reinterpret_cast<const sockaddr*>(&to), sizeof(to));
        m_sent = ++n;
    }
    closesocket(s);
}
