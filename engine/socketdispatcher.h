// The asynchronous socket that Win32MsgSocketServer drives through its
// window: non-blocking, registered with WSAAsyncSelect for all five events,
// and signalling readiness through the AsyncSocket signals.
//
// A close is recorded when it is reported and signalled only once no data
// is left unread (CheckSignalClose), so a reader sees every byte before the
// close. The server checks after each event of the socket, and a Recv made
// outside an event while a close is recorded asks it to check once more:
// the last read then still leads to SignalCloseEvent.
#pragma once

#include "engine/physicalsocket.h"
#include "p2p/base/dispatcher.h"
#include "p2p/base/liveness.h"

class SocketDispatcher : public p2p::Dispatcher, public PhysicalSocket {
public:
    // No handle yet. `ss` is not owned.
    explicit SocketDispatcher(Win32MsgSocketServer* ss);
    // An accepted handle, or INVALID_SOCKET; call Initialize to register it.
    SocketDispatcher(SOCKET s, Win32MsgSocketServer* ss);
    // Closes, leaving the server's map.
    ~SocketDispatcher() override;

    // *** Dispatcher methods ***
    uint32_t GetRequestedEvents() override { return enabled_events_; }
    void OnPreEvent(uint32_t ff) override;
    // Read, write, connect, close in that order; once a handler has closed,
    // re-created or destroyed the socket, the rest of the event is dropped.
    void OnEvent(uint32_t ff, int err) override;
    WSAEVENT GetWSAEvent() override { return nullptr; }
    SOCKET GetSocket() override { return s_; }
    bool CheckSignalClose() override;

    // *** Socket methods replaced ***
    int Recv(void* pv, size_t cb) override;
    int RecvFrom(void* pv, size_t cb, p2p::SocketAddress* paddr) override;
    int Close() override;

    // A new id on success.
    bool Create(int type) override;
    // Makes the handle non-blocking and registers it with the server's
    // window. Always true.
    bool Initialize();

    // New at every Create; 0 before, after Close, and for an accepted socket.
    uint32_t id() const { return id_; }
    // The process-wide id counter, which Create increments and takes.
    static uint32_t LastId();
    static void SetLastId(uint32_t id);

private:
    friend class Win32MsgSocketServer;

    // The server is going; the socket keeps working without events.
    void DetachFromServer() { ss_ = nullptr; }
    // After a read while a close is recorded.
    void RequestCloseCheck();
    // After each read: one that found nothing makes every read notice
    // queued so far stale.
    void FenceReadNoticesIfDrained(int result);

    uint32_t id_ = 0;
    bool signal_close_ = false;
    int signal_err_ = 0;
    bool m_closeCheckPosted = false;
    // The number of the latest drain whose fence is queued, whether read
    // notices are dropped until it comes, and whether one was.
    uint32_t m_drain = 0;
    bool m_datagram = false;
    bool m_readFenced = false;
    bool m_readDroppedSinceFence = false;
    // The life of the current handle, ended by Close (and so by the
    // destructor): an event whose handler closed, re-created or deleted the
    // socket learns it from a guard, and so does the server.
    p2p::LivenessToken m_handleLife;
};
