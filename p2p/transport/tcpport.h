// TcpPort: the TCP candidate of one network (docs/protocol.md, "TCP"): a
// listening socket, the connections it accepted, and those this side
// opened to the peer's TCP candidates (only the controlling side opens
// any). Every datagram travels as an RFC 4571 frame, read by a
// FrameReader; a zero-length or oversized frame closes the connection.
//
// An accepted connection is unproven until the channel says its first
// frame was an authentic check (SetProven). One that proves nothing within
// the proof time-out is closed, and at most 4 unproven ones wait per
// listener: more are accepted and closed at once, so the backlog never
// fills with strangers.
//
// Connections are named by their remote address, which is what the ICE
// agent knows a path by. Sending queues the frame whole (a stream of bytes
// cannot drop half a datagram) up to a bound, then answers WouldBlock.
// Closes are told from the thread's queue, never from inside a call.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "p2p/base/clock.h"
#include "p2p/base/liveness.h"
#include "p2p/base/messagehandler.h"
#include "p2p/base/sigslot.h"
#include "p2p/base/socketaddress.h"
#include "p2p/transport/framereader.h"
#include "p2p/transport/streamservices.h"

namespace p2p {

class AsyncSocket;
class Thread;

class TcpPort : public MessageHandler, public has_slots<> {
public:
    static constexpr size_t kMaxUnproven = 4;
    static constexpr int64_t kProofTimeoutMs = 10000;
    // Queued bytes per connection before a send would block: room for a
    // window of the largest segments.
    static constexpr size_t kMaxQueuedBytes = 1024 * 1024;
    static constexpr int kListenBacklog = 8;

    class Listener {
    public:
        virtual ~Listener() = default;
        // One frame from `remote`; `proven` is false for an accepted
        // connection that has not shown a check yet. The listener may close
        // the connection, or delete the port.
        virtual void OnTcpFrame(TcpPort* port, const SocketAddress& remote, bool proven, const uint8_t* data,
                                size_t len) = 0;
        // A send to `remote` that would have blocked may go now.
        virtual void OnTcpWritable(TcpPort* port, const SocketAddress& remote) = 0;
        // The connection is gone (the peer closed it, an error, a bad frame).
        virtual void OnTcpClosed(TcpPort* port, const SocketAddress& remote) = 0;
    };

    // Listens on `ip` with a port of the system's choice. `thread`, `clock`
    // and `listener` are not owned and outlive the port. NULL when the
    // socket cannot be made or listen.
    static std::unique_ptr<TcpPort> Create(Thread* thread, Clock* clock, int id, const SocketAddress& ip,
                                           int64_t proofTimeoutMs, Listener* listener);
    ~TcpPort() override;

    int id() const { return m_id; }
    const SocketAddress& address() const { return m_address; }

    // One datagram as a frame to the connection with `remote`. Without one,
    // `connect` opens it (the frame waits for the connect), else Failed.
    SendResult Send(const SocketAddress& remote, const uint8_t* data, size_t len, bool connect);
    void SetProven(const SocketAddress& remote);
    void CloseConnection(const SocketAddress& remote);
    // After selection: every other connection closes and none is accepted.
    void KeepOnly(const SocketAddress& remote);

    size_t Connections() const;
    size_t Unproven() const;
    uint64_t Refused() const { return m_refused; }

    // *** MessageHandler methods ***
    void OnMessage(Message* msg) override;

private:
    struct Connection;

    TcpPort(Thread* thread, Clock* clock, int id, int64_t proofTimeoutMs, Listener* listener);

    Connection* Find(const SocketAddress& remote) const;
    Connection* Find(AsyncSocket* socket) const;
    Connection* Add(std::unique_ptr<AsyncSocket> socket, const SocketAddress& remote, bool accepted);
    void Close(Connection* connection);
    void Flush(Connection* connection);

    void OnAcceptEvent(AsyncSocket* socket);
    void OnReadEvent(AsyncSocket* socket);
    void OnWriteEvent(AsyncSocket* socket);
    void OnConnectEvent(AsyncSocket* socket);
    void OnCloseEvent(AsyncSocket* socket, int error);
    void CloseStaleUnproven();

    Thread* m_thread;
    Clock* m_clock;
    int m_id;
    int64_t m_proofTimeoutMs;
    Listener* m_listener;
    std::unique_ptr<AsyncSocket> m_listening;
    SocketAddress m_address;
    bool m_accepting = true;
    std::vector<std::unique_ptr<Connection>> m_connections;
    std::vector<uint8_t> m_buffer;
    bool m_closePosted = false;
    uint64_t m_refused = 0;
    // Ended by the destructor: a listener may delete the port mid-read.
    LivenessToken m_liveness;
};

}  // namespace p2p
