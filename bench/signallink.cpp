#include "bench/signallink.h"

#include <ws2tcpip.h>

#include "p2p/base/socketaddress.h"

namespace {

sockaddr_in MakeAddress(uint32_t ip, uint16_t port) {
    sockaddr_in address;
    p2p::SocketAddress(ip, port).ToSockAddr(&address);
    return address;
}

}  // namespace

bool CSignalLink::Accept(uint16_t port, DWORD timeoutMs) {
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET) return false;
    BOOL reuse = TRUE;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof(reuse));
    const sockaddr_in address = MakeAddress(INADDR_ANY, port);
    bool ok = bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
              listen(listener, 1) == 0;
    if (ok) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listener, &readable);
        timeval timeout = {static_cast<long>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000};
        ok = select(0, &readable, nullptr, nullptr, &timeout) == 1;
    }
    SOCKET s = ok ? accept(listener, nullptr, nullptr) : INVALID_SOCKET;
    closesocket(listener);
    if (s == INVALID_SOCKET) return false;
    TakeConnected(s);
    return true;
}

bool CSignalLink::Connect(const std::string& address, uint16_t port, DWORD timeoutMs) {
    uint32_t ip = 0;
    if (!p2p::SocketAddress::StringToIP(address, &ip)) return false;
    const sockaddr_in to = MakeAddress(ip, port);
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (s == INVALID_SOCKET) return false;
        if (connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) == 0) {
            TakeConnected(s);
            return true;
        }
        closesocket(s);
        if (GetTickCount64() >= deadline) return false;
        Sleep(100);
    }
}

void CSignalLink::TakeConnected(SOCKET s) {
    BOOL noDelay = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof(noDelay));
    m_socket = s;
}

void CSignalLink::Start(FrameHandler onFrame, std::function<void()> onEnd) {
    m_reader = std::thread(&CSignalLink::ReadLoop, m_socket, std::move(onFrame), std::move(onEnd));
}

bool CSignalLink::Send(char kind, const std::string& payload) {
    if (payload.size() > kMaxFrameBytes) return false;
    std::string frame(5, '\0');
    frame[0] = kind;
    const uint32_t length = htonl(static_cast<uint32_t>(payload.size()));
    memcpy(&frame[1], &length, sizeof(length));
    frame += payload;
    std::lock_guard<std::mutex> lock(m_sendLock);
    if (m_socket == INVALID_SOCKET) return false;
    for (size_t sent = 0; sent < frame.size();) {
        const int n = send(m_socket, frame.data() + sent, static_cast<int>(frame.size() - sent), 0);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

void CSignalLink::Close() {
    SOCKET s = INVALID_SOCKET;
    {
        std::lock_guard<std::mutex> lock(m_sendLock);
        s = m_socket;
        m_socket = INVALID_SOCKET;
    }
    if (s != INVALID_SOCKET) shutdown(s, SD_BOTH);
    if (m_reader.joinable()) m_reader.join();
    if (s != INVALID_SOCKET) closesocket(s);
}

bool CSignalLink::ReadExactly(SOCKET s, char* buffer, size_t length) {
    for (size_t got = 0; got < length;) {
        const int n = recv(s, buffer + got, static_cast<int>(length - got), 0);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

void CSignalLink::ReadLoop(SOCKET s, FrameHandler onFrame, std::function<void()> onEnd) {
    for (;;) {
        char header[5];
        if (!ReadExactly(s, header, sizeof(header))) break;
        uint32_t length = 0;
        memcpy(&length, header + 1, sizeof(length));
        length = ntohl(length);
        if (length > kMaxFrameBytes) break;
        std::string payload(length, '\0');
        if (length && !ReadExactly(s, &payload[0], length)) break;
        onFrame(header[0], payload);
    }
    if (onEnd) onEnd();
}
