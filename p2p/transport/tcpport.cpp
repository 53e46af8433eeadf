#include "p2p/transport/tcpport.h"

#include <winsock2.h>

#include <algorithm>
#include <utility>

#include "p2p/base/asyncsocket.h"
#include "p2p/base/thread.h"

namespace p2p {

namespace {

constexpr uint32_t MSG_CLOSED = 1;
constexpr uint32_t MSG_PROOF_TIMEOUT = 2;
constexpr size_t kReceiveBufferSize = 65536;
// Reads (or accepts) per event: WinSock posts another while more waits,
// so a flood cannot hold the thread in one call.
constexpr int kReadsPerEvent = 16;
// Sent bytes are dropped from the front of the queue in pieces this big.
constexpr size_t kCompactBytes = 64 * 1024;

}  // namespace

struct TcpPort::Connection {
    std::unique_ptr<AsyncSocket> socket;
    SocketAddress remote;
    bool accepted = false;
    bool proven = false;
    bool connected = false;
    bool closing = false;
    bool blocked = false;  // a send was refused: tell when there is room
    int64_t acceptedMs = 0;
    FrameReader reader;
    std::vector<uint8_t> out;
    size_t outSent = 0;

    size_t Queued() const { return out.size() - outSent; }
};

std::unique_ptr<TcpPort> TcpPort::Create(Thread* thread, Clock* clock, int id, const SocketAddress& ip,
                                         int64_t proofTimeoutMs, Listener* listener) {
    if (!thread || !thread->socketserver() || !clock || !listener) return nullptr;
    std::unique_ptr<TcpPort> port(new TcpPort(thread, clock, id, proofTimeoutMs, listener));
    std::unique_ptr<AsyncSocket> socket(thread->socketserver()->CreateAsyncSocket(SOCK_STREAM));
    if (!socket || socket->Bind(SocketAddress(ip.ip(), 0)) != 0 || socket->Listen(kListenBacklog) != 0)
        return nullptr;
    port->m_address = socket->GetLocalAddress();
    socket->SignalReadEvent.connect(port.get(), &TcpPort::OnAcceptEvent);
    port->m_listening = std::move(socket);
    return port;
}

TcpPort::TcpPort(Thread* thread, Clock* clock, int id, int64_t proofTimeoutMs, Listener* listener)
    : m_thread(thread),
      m_clock(clock),
      m_id(id),
      m_proofTimeoutMs(proofTimeoutMs),
      m_listener(listener) {}

TcpPort::~TcpPort() {
    m_liveness.End();
    m_thread->Clear(this);
}

// *** Sending ***

SendResult TcpPort::Send(const SocketAddress& remote, const uint8_t* data, size_t len, bool connect) {
    Connection* connection = Find(remote);
    if (!connection) {
        if (!connect) return SendResult::Failed;
        std::unique_ptr<AsyncSocket> socket(m_thread->socketserver()->CreateAsyncSocket(SOCK_STREAM));
        if (!socket || socket->Bind(SocketAddress(m_address.ip(), 0)) != 0) return SendResult::Failed;
        if (socket->Connect(remote) != 0 && socket->GetError() != WSAEWOULDBLOCK) return SendResult::Failed;
        const bool connected = socket->GetState() == CS_CONNECTED;
        connection = Add(std::move(socket), remote, false);
        connection->connected = connected;
    }
    if (connection->Queued() >= kMaxQueuedBytes) {
        connection->blocked = true;
        return SendResult::WouldBlock;
    }
    if (!FrameReader::AppendFrame(data, len, &connection->out)) return SendResult::Failed;
    if (connection->connected) Flush(connection);
    return connection->closing ? SendResult::Failed : SendResult::Sent;
}

void TcpPort::Flush(Connection* connection) {
    while (!connection->closing && connection->Queued() > 0) {
        const int sent = connection->socket->Send(connection->out.data() + connection->outSent, connection->Queued());
        if (sent < 0) {
            if (connection->socket->GetError() != WSAEWOULDBLOCK) Close(connection);
            break;
        }
        connection->outSent += static_cast<size_t>(sent);
    }
    if (connection->outSent == connection->out.size()) {
        connection->out.clear();
        connection->outSent = 0;
    } else if (connection->outSent >= kCompactBytes) {
        connection->out.erase(connection->out.begin(), connection->out.begin() + connection->outSent);
        connection->outSent = 0;
    }
}

// *** Connections ***

TcpPort::Connection* TcpPort::Find(const SocketAddress& remote) const {
    for (const auto& connection : m_connections)
        if (!connection->closing && connection->remote == remote) return connection.get();
    return nullptr;
}

TcpPort::Connection* TcpPort::Find(AsyncSocket* socket) const {
    for (const auto& connection : m_connections)
        if (!connection->closing && connection->socket.get() == socket) return connection.get();
    return nullptr;
}

TcpPort::Connection* TcpPort::Add(std::unique_ptr<AsyncSocket> socket, const SocketAddress& remote, bool accepted) {
    auto connection = std::make_unique<Connection>();
    connection->remote = remote;
    connection->accepted = accepted;
    connection->connected = accepted;
    connection->acceptedMs = m_clock->Milliseconds();
    socket->SignalReadEvent.connect(this, &TcpPort::OnReadEvent);
    socket->SignalWriteEvent.connect(this, &TcpPort::OnWriteEvent);
    socket->SignalConnectEvent.connect(this, &TcpPort::OnConnectEvent);
    socket->SignalCloseEvent.connect(this, &TcpPort::OnCloseEvent);
    connection->socket = std::move(socket);
    m_connections.push_back(std::move(connection));
    return m_connections.back().get();
}

void TcpPort::Close(Connection* connection) {
    if (connection->closing) return;
    // Deleted and told from the queue: the caller may be inside a read of
    // this very connection.
    connection->closing = true;
    connection->socket->Close();
    if (!m_closePosted) {
        m_closePosted = true;
        m_thread->Post(this, MSG_CLOSED);
    }
}

void TcpPort::SetProven(const SocketAddress& remote) {
    if (Connection* connection = Find(remote)) connection->proven = true;
}

void TcpPort::CloseConnection(const SocketAddress& remote) {
    if (Connection* connection = Find(remote)) Close(connection);
}

void TcpPort::KeepOnly(const SocketAddress& remote) {
    m_accepting = false;
    for (const auto& connection : m_connections)
        if (connection->remote != remote) Close(connection.get());
}

size_t TcpPort::Connections() const {
    return static_cast<size_t>(std::count_if(m_connections.begin(), m_connections.end(),
                                             [](const auto& c) { return !c->closing; }));
}

size_t TcpPort::Unproven() const {
    return static_cast<size_t>(std::count_if(m_connections.begin(), m_connections.end(), [](const auto& c) {
        return !c->closing && c->accepted && !c->proven;
    }));
}

// *** Socket events ***

void TcpPort::OnAcceptEvent(AsyncSocket* listening) {
    for (int i = 0; i < kReadsPerEvent; ++i) {
        SocketAddress remote;
        std::unique_ptr<AsyncSocket> socket(listening->Accept(&remote));
        if (!socket) return;
        // A full set of unproven connections refuses the next one outright.
        if (!m_accepting || Unproven() >= kMaxUnproven) {
            ++m_refused;
            continue;
        }
        Add(std::move(socket), remote, true);
        m_thread->PostDelayed(static_cast<int>(m_proofTimeoutMs), this, MSG_PROOF_TIMEOUT);
    }
}

void TcpPort::OnReadEvent(AsyncSocket* socket) {
    Connection* connection = Find(socket);
    if (!connection) return;
    if (m_buffer.empty()) m_buffer.resize(kReceiveBufferSize);
    const LivenessGuard alive(m_liveness);
    const SocketAddress remote = connection->remote;
    for (int i = 0; i < kReadsPerEvent && !connection->closing; ++i) {
        const int received = socket->Recv(m_buffer.data(), m_buffer.size());
        if (received < 0) {
            if (socket->GetError() != WSAEWOULDBLOCK) Close(connection);
            return;
        }
        const bool ok = connection->reader.Feed(m_buffer.data(), static_cast<size_t>(received),
                                                [&](const uint8_t* data, size_t len) {
                                                    // Our own connections need no proof.
                                                    m_listener->OnTcpFrame(this, remote,
                                                                           !connection->accepted ||
                                                                               connection->proven,
                                                                           data, len);
                                                    return alive && !connection->closing;
                                                });
        if (!alive) return;
        if (!ok) {
            Close(connection);
            return;
        }
    }
}

void TcpPort::OnWriteEvent(AsyncSocket* socket) {
    Connection* connection = Find(socket);
    if (!connection || !connection->connected) return;
    Flush(connection);
    if (connection->closing || !connection->blocked || connection->Queued() >= kMaxQueuedBytes) return;
    connection->blocked = false;
    m_listener->OnTcpWritable(this, connection->remote);
}

void TcpPort::OnConnectEvent(AsyncSocket* socket) {
    Connection* connection = Find(socket);
    if (!connection) return;
    connection->connected = true;
    Flush(connection);
}

void TcpPort::OnCloseEvent(AsyncSocket* socket, int /*error*/) {
    if (Connection* connection = Find(socket)) Close(connection);
}

void TcpPort::CloseStaleUnproven() {
    const int64_t now = m_clock->Milliseconds();
    for (const auto& connection : m_connections)
        if (!connection->closing && connection->accepted && !connection->proven &&
            now - connection->acceptedMs >= m_proofTimeoutMs)
            Close(connection.get());
}

void TcpPort::OnMessage(Message* msg) {
    if (msg->message_id == MSG_PROOF_TIMEOUT) {
        CloseStaleUnproven();
        return;
    }
    if (msg->message_id != MSG_CLOSED) return;
    m_closePosted = false;
    std::vector<SocketAddress> closed;
    auto gone = std::stable_partition(m_connections.begin(), m_connections.end(),
                                      [](const auto& c) { return !c->closing; });
    for (auto it = gone; it != m_connections.end(); ++it) {
        // An accepted connection that never proved itself was never a path.
        if (!(*it)->accepted || (*it)->proven) closed.push_back((*it)->remote);
    }
    m_connections.erase(gone, m_connections.end());
    const LivenessGuard alive(m_liveness);
    for (const SocketAddress& remote : closed) {
        m_listener->OnTcpClosed(this, remote);
        if (!alive) return;
    }
}

}  // namespace p2p
