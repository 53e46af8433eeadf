#include "tests/host/relay/relaytesthelpers.h"

using relay::CRelayFrame;
using relay::CRelayFrameReader;

CRawConnection::~CRawConnection() {
    Close();
}

void CRawConnection::Close() noexcept {
    if (m_socket != INVALID_SOCKET) closesocket(m_socket);
    m_socket = INVALID_SOCKET;
}

bool CRawConnection::Connect(USHORT port) {
    m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return m_socket != INVALID_SOCKET &&
           connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

bool CRawConnection::SendBytes(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        int sent = send(m_socket, bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
        if (sent <= 0) return false;
        done += static_cast<size_t>(sent);
    }
    return true;
}

bool CRawConnection::SendFrame(const CRelayFrame& frame) {
    std::string bytes;
    return frame.AppendTo(bytes) && SendBytes(bytes);
}

bool CRawConnection::ReadFrame(CRelayFrame& frame) {
    DWORD timeout = 10000;
    setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    for (;;) {
        CRelayFrameReader::Status status = m_reader.Next(frame);
        if (status == CRelayFrameReader::kFrame) return true;
        if (status == CRelayFrameReader::kBad) return false;
        char bytes[64 * 1024];
        int received = recv(m_socket, bytes, sizeof(bytes), 0);
        if (received <= 0) return false;
        m_reader.Append(bytes, static_cast<size_t>(received));
    }
}

bool CRawConnection::WaitClosed() {
    DWORD timeout = 10000;
    setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    for (;;) {
        char bytes[4096];
        int received = recv(m_socket, bytes, sizeof(bytes), 0);
        if (received == 0) return true;
        if (received < 0) return WSAGetLastError() != WSAETIMEDOUT;
    }
}

long CRawConnection::Hello(const std::string& address) {
    CRelayFrame welcome;
    if (!SendFrame(CRelayFrame::Hello(address)) || !ReadFrame(welcome) || welcome.type != relay::FrameType::Welcome)
        return -1;
    return static_cast<long>(welcome.status);
}

CScriptedRelay::CScriptedRelay(Script script) {
    m_listen = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    bind(m_listen, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    listen(m_listen, 1);
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this, script] {
        // A test that fails before it connects must not leave us waiting.
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(m_listen, &readable);
        timeval wait = {10, 0};
        if (select(0, &readable, nullptr, nullptr, &wait) != 1) return;
        SOCKET s = accept(m_listen, nullptr, nullptr);
        if (s == INVALID_SOCKET) return;
        CRawConnection connection(s);
        script(connection);
    });
}

CScriptedRelay::~CScriptedRelay() {
    m_thread.join();
    closesocket(m_listen);
}

void AcceptHello(CRawConnection& connection) {
    CRelayFrame hello;
    if (connection.ReadFrame(hello)) connection.SendFrame(CRelayFrame::Welcome(relay::kWelcomeAccepted));
}
