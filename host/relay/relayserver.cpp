#include "host/relay/relayserver.h"

#include <algorithm>
#include <system_error>

#include "host/relay/relayframereader.h"

using relay::CRelayFrame;
using relay::CRelayFrameReader;
using relay::FrameType;

struct CTalkRelayServer::Connection {
    SOCKET socket = INVALID_SOCKET;
    CRelayFrameReader reader;
    std::string queued;     // bytes not yet written
    size_t written = 0;     // of them, already written
    std::string address;    // set once welcomed
    bool welcomed = false;
    bool closing = false;   // refused: closed once its answer is written
    bool dead = false;      // closed at the next sweep

    size_t Queued() const noexcept { return queued.size() - written; }
};

namespace {

HRESULT LastSocketError() noexcept {
    int error = WSAGetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

bool SetNonBlocking(SOCKET s) noexcept {
    u_long on = 1;
    return ioctlsocket(s, FIONBIO, &on) == 0;
}

sockaddr_in Loopback(USHORT port) noexcept {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

}  // namespace

CTalkRelayServer::CTalkRelayServer() noexcept {
    WSADATA data;
    m_wsaStarted = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

CTalkRelayServer::~CTalkRelayServer() {
    Stop();
    CloseAll();
    if (m_listen != INVALID_SOCKET) closesocket(m_listen);
    if (m_wake != INVALID_SOCKET) closesocket(m_wake);
    if (m_wsaStarted) WSACleanup();
}

HRESULT CTalkRelayServer::Listen(USHORT port) noexcept {
    if (!m_wsaStarted) return HRESULT_FROM_WIN32(WSANOTINITIALISED);
    if (m_listen != INVALID_SOCKET) return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);

    SOCKET wake = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (wake == INVALID_SOCKET) return LastSocketError();
    sockaddr_in wakeAddress = Loopback(0);
    int length = sizeof(wakeAddress);
    if (bind(wake, reinterpret_cast<sockaddr*>(&wakeAddress), sizeof(wakeAddress)) != 0 ||
        getsockname(wake, reinterpret_cast<sockaddr*>(&wakeAddress), &length) != 0 || !SetNonBlocking(wake)) {
        HRESULT hr = LastSocketError();
        closesocket(wake);
        return hr;
    }

    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET) {
        HRESULT hr = LastSocketError();
        closesocket(wake);
        return hr;
    }
    // A second relay on the same port must fail, not share it.
    BOOL exclusive = TRUE;
    setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof(exclusive));
    sockaddr_in address = Loopback(port);
    length = sizeof(address);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener, SOMAXCONN) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 || !SetNonBlocking(listener)) {
        HRESULT hr = LastSocketError();
        closesocket(listener);
        closesocket(wake);
        return hr;
    }

    m_wake = wake;
    m_wakeAddress = wakeAddress;
    m_listen = listener;
    m_port = ntohs(address.sin_port);
    return S_OK;
}

HRESULT CTalkRelayServer::Start(USHORT port) {
    HRESULT hr = Listen(port);
    if (FAILED(hr)) return hr;
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void CTalkRelayServer::Stop() noexcept {
    m_stop = true;
    if (m_wake != INVALID_SOCKET) {
        char byte = 0;
        sendto(m_wake, &byte, 1, 0, reinterpret_cast<const sockaddr*>(&m_wakeAddress), sizeof(m_wakeAddress));
    }
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

HRESULT CTalkRelayServer::Run() {
    if (m_listen == INVALID_SOCKET) return E_UNEXPECTED;
    HRESULT hr = S_OK;
    while (!m_stop) {
        fd_set readable;
        fd_set writable;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        FD_SET(m_listen, &readable);
        FD_SET(m_wake, &readable);
        for (const auto& connection : m_connections) {
            if (!connection->closing) FD_SET(connection->socket, &readable);
            if (connection->Queued()) FD_SET(connection->socket, &writable);
        }
        if (select(0, &readable, &writable, nullptr, nullptr) == SOCKET_ERROR) {
            hr = LastSocketError();
            break;
        }
        if (FD_ISSET(m_wake, &readable)) {
            char bytes[16];
            while (recv(m_wake, bytes, sizeof(bytes), 0) > 0) {
            }
        }
        // Only the connections select looked at; Accept adds after them.
        size_t count = m_connections.size();
        for (size_t i = 0; i < count; ++i) {
            Connection& connection = *m_connections[i];
            if (!connection.dead && FD_ISSET(connection.socket, &readable)) ReadFrom(connection);
            if (!connection.dead && FD_ISSET(connection.socket, &writable)) WriteTo(connection);
        }
        if (FD_ISSET(m_listen, &readable)) Accept();
        Sweep();
    }
    CloseAll();
    return hr;
}

void CTalkRelayServer::Accept() {
    for (;;) {
        SOCKET s = accept(m_listen, nullptr, nullptr);
        if (s == INVALID_SOCKET) return;
        BOOL noDelay = TRUE;
        if (m_connections.size() >= kMaxConnections || !SetNonBlocking(s) ||
            setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof(noDelay)) != 0) {
            closesocket(s);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->socket = s;
        m_connections.push_back(std::move(connection));
    }
}

void CTalkRelayServer::ReadFrom(Connection& connection) {
    char bytes[64 * 1024];
    int received = recv(connection.socket, bytes, sizeof(bytes), 0);
    if (received == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return;
    if (received <= 0) {
        Drop(connection);
        return;
    }
    connection.reader.Append(bytes, static_cast<size_t>(received));
    CRelayFrame frame;
    while (!connection.dead && !connection.closing) {
        CRelayFrameReader::Status status = connection.reader.Next(frame);
        if (status == CRelayFrameReader::kNeedMore) break;
        if (status == CRelayFrameReader::kBad) {
            Drop(connection);
            break;
        }
        Handle(connection, frame);
    }
}

void CTalkRelayServer::Handle(Connection& connection, CRelayFrame& frame) {
    if (!connection.welcomed) {
        if (frame.type == FrameType::Hello)
            HandleHello(connection, frame);
        else
            Drop(connection);
        return;
    }
    if (frame.type != FrameType::Send) {
        Drop(connection);
        return;
    }
    uint32_t status = Forward(connection, frame);
    if (!connection.dead) Queue(connection, CRelayFrame::Result(frame.number, status));
}

void CTalkRelayServer::HandleHello(Connection& connection, const CRelayFrame& frame) {
    uint32_t status = relay::kWelcomeAccepted;
    if (frame.number != relay::kVersion || frame.address.empty() || frame.address.size() > relay::kMaxAddress ||
        !relay::IsUtf8(frame.address))
        status = relay::kWelcomeBadHello;
    else if (m_addresses.count(frame.address))
        status = relay::kWelcomeAddressTaken;

    if (status == relay::kWelcomeAccepted) {
        connection.address = frame.address;
        connection.welcomed = true;
        m_addresses[connection.address] = &connection;
    } else {
        connection.closing = true;
    }
    Queue(connection, CRelayFrame::Welcome(status));
}

uint32_t CTalkRelayServer::Forward(const Connection& sender, const CRelayFrame& frame) {
    if (frame.text.size() > relay::kMaxText || !relay::IsUtf8(frame.text)) return relay::kResultRefused;
    auto found = m_addresses.find(frame.address);
    if (found == m_addresses.end()) return relay::kResultNoSuchAddress;
    // The receiver may be the sender itself.
    if (!Queue(*found->second, CRelayFrame::Deliver(sender.address, frame.text))) return relay::kResultNoSuchAddress;
    return relay::kResultDelivered;
}

bool CTalkRelayServer::Queue(Connection& connection, const CRelayFrame& frame) {
    if (connection.dead) return false;
    if (connection.Queued() + relay::kFrameHeader + frame.BodySize() > kMaxQueued || !frame.AppendTo(connection.queued)) {
        Drop(connection);
        return false;
    }
    WriteTo(connection);
    return !connection.dead;
}

void CTalkRelayServer::WriteTo(Connection& connection) {
    while (connection.Queued()) {
        int chunk = static_cast<int>(std::min<size_t>(connection.Queued(), 64 * 1024));
        int sent = send(connection.socket, connection.queued.data() + connection.written, chunk, 0);
        if (sent == SOCKET_ERROR) {
            if (WSAGetLastError() != WSAEWOULDBLOCK) Drop(connection);
            break;
        }
        connection.written += static_cast<size_t>(sent);
    }
    if (!connection.Queued()) {
        connection.queued.clear();
        connection.written = 0;
    } else if (connection.written > 1024 * 1024) {
        connection.queued.erase(0, connection.written);
        connection.written = 0;
    }
}

void CTalkRelayServer::Drop(Connection& connection) noexcept {
    if (connection.dead) return;
    connection.dead = true;
    if (connection.welcomed) {
        auto found = m_addresses.find(connection.address);
        if (found != m_addresses.end() && found->second == &connection) m_addresses.erase(found);
    }
}

void CTalkRelayServer::Sweep() noexcept {
    for (auto& connection : m_connections)
        if (connection->closing && !connection->Queued()) Drop(*connection);
    auto gone = std::remove_if(m_connections.begin(), m_connections.end(), [](const std::unique_ptr<Connection>& c) {
        if (!c->dead) return false;
        // What was queued for it (a refusal) still goes out before the FIN.
        shutdown(c->socket, SD_SEND);
        closesocket(c->socket);
        return true;
    });
    m_connections.erase(gone, m_connections.end());
}

void CTalkRelayServer::CloseAll() noexcept {
    for (auto& connection : m_connections) Drop(*connection);
    Sweep();
}
