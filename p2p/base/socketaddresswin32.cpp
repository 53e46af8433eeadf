// The parts of SocketAddress that need WinSock.
#include "p2p/base/socketaddress.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace p2p {

void SocketAddress::ToSockAddr(sockaddr_in* saddr) const {
    ZeroMemory(saddr, sizeof(*saddr));
    saddr->sin_family = AF_INET;
    saddr->sin_port = htons(m_port);
    saddr->sin_addr.s_addr = m_ip == 0 ? htonl(INADDR_ANY) : htonl(m_ip);
}

bool SocketAddress::FromSockAddr(const sockaddr_in& saddr) {
    if (saddr.sin_family != AF_INET) return false;
    SetIP(ntohl(saddr.sin_addr.s_addr));
    m_port = ntohs(saddr.sin_port);
    return true;
}

bool SocketAddress::ResolveIP(bool force, int* error) {
    if (m_hostname.empty() || (m_ip != 0 && !force)) return true;

    // getaddrinfo needs WinSock started; the count makes this harmless when
    // a socket server has started it already.
    WSADATA data;
    int result = WSAStartup(MAKEWORD(2, 2), &data);
    if (result != 0) {
        if (error) *error = result;
        return false;
    }
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    result = getaddrinfo(m_hostname.c_str(), nullptr, &hints, &found);
    bool resolved = false;
    if (result == 0) {
        for (addrinfo* entry = found; entry; entry = entry->ai_next) {
            if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
                const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
                m_ip = ntohl(address->sin_addr.s_addr);
                resolved = true;
                break;
            }
        }
        freeaddrinfo(found);
        if (!resolved) result = WSAHOST_NOT_FOUND;
    }
    WSACleanup();
    if (!resolved && error) *error = result;
    return resolved;
}

}  // namespace p2p
