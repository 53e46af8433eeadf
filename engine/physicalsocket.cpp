#include "engine/physicalsocket.h"

#include "engine/interfacemtu.h"
#include "engine/socketdispatcher.h"
#include "p2p/base/check.h"
#include "p2p/base/dispatcher.h"
#include "p2p/base/winping.h"

#include <ws2tcpip.h>

#include <climits>

using p2p::SocketAddress;

namespace {

// The calls take int lengths.
int ClampLength(size_t cb) {
    return cb > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(cb);
}

// RFC 1191, section 7: the plateaus, largest first, closed by 0.
constexpr uint16_t kPlateaus[] = {65535, 32000, 17914, 8166, 4352, 2002, 1492, 1006, 508, 296, 68, 0};

// 20 bytes of IP header and 8 of ICMP header around an echo's payload.
constexpr uint32_t kEchoOverhead = 28;

// EINVAL as the C runtime numbers it: the pinger cannot be used.
constexpr int kErrorInvalid = 22;

bool TranslateOption(p2p::Socket::Option opt, int* level, int* name) {
    switch (opt) {
    case p2p::Socket::OPT_DONTFRAGMENT:
        *level = IPPROTO_IP;
        *name = IP_DONTFRAGMENT;
        return true;
    case p2p::Socket::OPT_RCVBUF:
        *level = SOL_SOCKET;
        *name = SO_RCVBUF;
        return true;
    case p2p::Socket::OPT_SNDBUF:
        *level = SOL_SOCKET;
        *name = SO_SNDBUF;
        return true;
    }
    return false;
}

}  // namespace

PhysicalSocket::PhysicalSocket(Win32MsgSocketServer* ss) : PhysicalSocket(ss, INVALID_SOCKET) {}

PhysicalSocket::PhysicalSocket(Win32MsgSocketServer* ss, SOCKET s)
    : ss_(ss),
      s_(s),
      enabled_events_(s != INVALID_SOCKET ? p2p::DE_READ | p2p::DE_WRITE : 0),
      error_(0),
      state_(s != INVALID_SOCKET ? p2p::CS_CONNECTED : p2p::CS_CLOSED) {}

PhysicalSocket::~PhysicalSocket() {
    // Not Close(): a derived class's part is gone already.
    if (s_ != INVALID_SOCKET) {
        closesocket(s_);
        error_ = WSAGetLastError();
        s_ = INVALID_SOCKET;
        state_ = p2p::CS_CLOSED;
        enabled_events_ = 0;
    }
}

bool PhysicalSocket::IsBlockingError(int error) {
    // 11 is EAGAIN as the C runtime numbers it.
    return error == 11 || error == WSAEWOULDBLOCK || error == WSAEINPROGRESS;
}

bool PhysicalSocket::Create(int type) {
    Close();
    s_ = socket(AF_INET, type, 0);
    error_ = WSAGetLastError();
    enabled_events_ = p2p::DE_READ | p2p::DE_WRITE;
    return s_ != INVALID_SOCKET;
}

SocketAddress PhysicalSocket::GetLocalAddress() const {
    sockaddr_in addr = {};
    int addrlen = sizeof(addr);
    SocketAddress address;
    if (getsockname(s_, reinterpret_cast<sockaddr*>(&addr), &addrlen) == 0) {
        P2P_CHECK(addrlen == sizeof(addr));
        address.FromSockAddr(addr);
    }
    return address;
}

SocketAddress PhysicalSocket::GetRemoteAddress() const {
    SocketAddress address;
    // No handle, no peer; getpeername would answer WSAENOTSOCK.
    if (s_ == INVALID_SOCKET) return address;
    sockaddr_in addr = {};
    int addrlen = sizeof(addr);
    if (getpeername(s_, reinterpret_cast<sockaddr*>(&addr), &addrlen) == 0) {
        P2P_CHECK(addrlen == sizeof(addr));
        address.FromSockAddr(addr);
    } else {
        P2P_CHECK(WSAGetLastError() == WSAENOTCONN);
    }
    return address;
}

int PhysicalSocket::Bind(const SocketAddress& addr) {
    sockaddr_in saddr;
    addr.ToSockAddr(&saddr);
    const int result = bind(s_, reinterpret_cast<const sockaddr*>(&saddr), sizeof(saddr));
    error_ = WSAGetLastError();
    return result;
}

int PhysicalSocket::Connect(const SocketAddress& addr) {
    if (s_ == INVALID_SOCKET && !Create(SOCK_STREAM)) return -1;
    SocketAddress target(addr);
    if (target.IsUnresolved()) {
        int lookupError = 0;
        if (!target.ResolveIP(false, &lookupError)) {
            // Connecting to address 0 instead would hide why it failed.
            error_ = lookupError;
            return -1;
        }
    }
    sockaddr_in saddr;
    target.ToSockAddr(&saddr);
    const int result = connect(s_, reinterpret_cast<const sockaddr*>(&saddr), sizeof(saddr));
    error_ = WSAGetLastError();
    if (result == 0) {
        state_ = p2p::CS_CONNECTED;
    } else if (IsBlockingError(error_)) {
        enabled_events_ |= p2p::DE_CONNECT;
        state_ = p2p::CS_CONNECTING;
    }
    return result;
}

int PhysicalSocket::Send(const void* pv, size_t cb) {
    const int result = send(s_, static_cast<const char*>(pv), ClampLength(cb), 0);
    error_ = WSAGetLastError();
    if (result < 0 && IsBlockingError(error_)) enabled_events_ |= p2p::DE_WRITE;
    return result;
}

int PhysicalSocket::SendTo(const void* pv, size_t cb, const SocketAddress& addr) {
    sockaddr_in saddr;
    addr.ToSockAddr(&saddr);
    const int result = sendto(s_, static_cast<const char*>(pv), ClampLength(cb), 0,
                              reinterpret_cast<const sockaddr*>(&saddr), sizeof(saddr));
    error_ = WSAGetLastError();
    if (result < 0 && IsBlockingError(error_)) enabled_events_ |= p2p::DE_WRITE;
    return result;
}

int PhysicalSocket::Recv(void* pv, size_t cb) {
    int result = recv(s_, static_cast<char*>(pv), ClampLength(cb), 0);
    error_ = WSAGetLastError();
    if (result == 0 && cb > 0) {
        // The peer closed: nothing more to read, like a call that blocks.
        error_ = WSAEWOULDBLOCK;
        result = -1;
    } else if (result >= 0 || IsBlockingError(error_)) {
        enabled_events_ |= p2p::DE_READ;
    }
    return result;
}

int PhysicalSocket::RecvFrom(void* pv, size_t cb, SocketAddress* paddr) {
    sockaddr_in saddr = {};
    int addrlen = sizeof(saddr);
    const int result = recvfrom(s_, static_cast<char*>(pv), ClampLength(cb), 0,
                                reinterpret_cast<sockaddr*>(&saddr), &addrlen);
    error_ = WSAGetLastError();
    if (result >= 0 && paddr) paddr->FromSockAddr(saddr);
    if (result >= 0 || IsBlockingError(error_)) enabled_events_ |= p2p::DE_READ;
    return result;
}

int PhysicalSocket::Listen(int backlog) {
    const int result = listen(s_, backlog);
    error_ = WSAGetLastError();
    if (result == 0) state_ = p2p::CS_CONNECTING;
    return result;
}

p2p::AsyncSocket* PhysicalSocket::Accept(SocketAddress* paddr) {
    sockaddr_in saddr = {};
    int addrlen = sizeof(saddr);
    const SOCKET s = accept(s_, reinterpret_cast<sockaddr*>(&saddr), &addrlen);
    error_ = WSAGetLastError();
    if (s == INVALID_SOCKET) return nullptr;
    if (paddr) paddr->FromSockAddr(saddr);
    auto* accepted = new SocketDispatcher(s, ss_);
    accepted->Initialize();
    return accepted;
}

int PhysicalSocket::Close() {
    if (s_ == INVALID_SOCKET) return 0;
    const int result = closesocket(s_);
    error_ = WSAGetLastError();
    state_ = p2p::CS_CLOSED;
    enabled_events_ = 0;
    s_ = INVALID_SOCKET;
    return result;
}

int PhysicalSocket::GetOption(Option opt, int* value) {
    int level = 0, name = 0;
    const bool known = TranslateOption(opt, &level, &name);
    P2P_CHECK(known);
    if (!known || !value) return -1;
    int optlen = sizeof(*value);
    return getsockopt(s_, level, name, reinterpret_cast<char*>(value), &optlen);
}

int PhysicalSocket::SetOption(Option opt, int value) {
    int level = 0, name = 0;
    const bool known = TranslateOption(opt, &level, &name);
    P2P_CHECK(known);
    if (!known) return -1;
    if (opt == OPT_DONTFRAGMENT) value = value ? 1 : 0;
    return setsockopt(s_, level, name, reinterpret_cast<const char*>(&value), sizeof(value));
}

int PhysicalSocket::EstimateMTU(uint16_t* mtu) {
    if (!mtu) {
        error_ = WSAEFAULT;
        return -1;
    }
    const SocketAddress remote = GetRemoteAddress();
    if (remote.ip() == 0) {
        error_ = WSAENOTCONN;
        return -1;
    }
    p2p::WinPing ping;
    if (!ping.IsValid()) {
        error_ = kErrorInvalid;
        return -1;
    }
    // Nothing leaves larger than the interface it leaves by. Beneath that,
    // time-to-live 1 and no time-out: only the local path's limit answers
    // too large at once; anything else counts as fitting.
    const uint32_t interfaceMtu = LocalInterfaceMtu(GetLocalAddress().ip());
    const auto tooLarge = [&](uint16_t size) {
        if (interfaceMtu != 0 && size > interfaceMtu) return true;
        return ping.Ping(remote.ip(), size - kEchoOverhead, 0, 1, false) == p2p::WinPing::PING_TOO_LARGE;
    };
    // The interface's own size first: it is the answer on most paths, and
    // usually not a plateau (1500 is not).
    if (interfaceMtu > kEchoOverhead && interfaceMtu < kPlateaus[0] && !tooLarge(uint16_t(interfaceMtu))) {
        *mtu = uint16_t(interfaceMtu);
        return 0;
    }
    *mtu = FirstFittingPlateau(tooLarge);
    return 0;
}

uint16_t PhysicalSocket::FirstFittingPlateau(const std::function<bool(uint16_t plateau)>& tooLarge) {
    for (size_t i = 0; kPlateaus[i + 1] != 0; ++i)
        if (!tooLarge(kPlateaus[i])) return kPlateaus[i];
    return kPlateaus[sizeof(kPlateaus) / sizeof(kPlateaus[0]) - 2];
}
