// The socket server that runs the peer-to-peer library inside the host's own
// message loop, on the host's user-interface thread.
//
// The library normally blocks in a socket server's Wait on a thread of its
// own. Here no thread is started: a hidden window of class "Dummy" carries
// everything. The message queue wakes the server on every post, and the
// server posts WM_WAKEUP to its window; at most one wake-up is pending at a
// time, however many posts came. A pass over the queue (PumpMessages) takes
// every ready message, those posted meanwhile included, and then arms the
// one timer IDT_DISPATCH for the earliest delayed message, or kills it when
// nothing is queued. WinSock reports readiness through WSAAsyncSelect as
// WM_SOCKETEVENT, which goes to the SocketDispatcher registered for the
// handle.
//
// WM_TIMER is only generated while no posted message waits, so a flood of
// socket messages would hold back every delayed message. After each socket
// message the server therefore drains the queue itself once the timer's
// message is due.
//
// Handlers may run nested modal loops, which dispatch this window's messages
// again; every pass and every delivery is re-entrant, and one of them may
// destroy a socket or the server itself.
//
// A socket's FD_READ is posted again only after a read re-enables it, and
// under a flood of datagrams at one socket another socket's notice was seen
// to come seconds late (Wine). So while socket messages flow, the server
// looks every kReadSweepMs at what waits unread in each socket and delivers
// a read to those that have data; a reader that then finds nothing gets
// WSAEWOULDBLOCK, as after any late notice. An idle server sweeps nothing.
//
// WinSock posts FD_READ again after every read that leaves data, so a
// reader that drains its socket would leave one stale notice queued for
// each datagram it took. A datagram socket therefore selects no FD_READ
// while its reader runs (SocketDispatcher::OnEvent) and selects it again
// afterwards, which posts one notice at once if data is left. Notices can
// still be queued before that, or by reads outside a read event (and by
// every read of a stream socket); so a read that finds the socket empty
// also posts a fence (WM_READFENCE) with the socket's drain number: until
// the latest fence comes round, every FD_READ for the socket was queued
// before it was drained and is dropped without a call. A datagram that
// came between the empty read and the fence was announced before the
// fence, so a fence that follows dropped notices looks once (FIONREAD) for
// data left unread.
//
// WinSock reuses a closed handle at once, while messages posted for the old
// socket are still queued. A closing socket therefore posts a marker after
// its last message (WM_SOCKETCLOSED); until the marker comes round, messages
// for that handle belong to the old socket and are dropped.
#pragma once

#include "p2p/base/liveness.h"
#include "p2p/base/messagequeue.h"
#include "p2p/base/physicalsocketserver.h"

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <map>

class SocketDispatcher;

// Asks the server to drain its queue.
constexpr UINT WM_WAKEUP = WM_USER;
// From WinSock: wParam the SOCKET, lParam the FD_ event (low word) and the
// error (high word).
constexpr UINT WM_SOCKETEVENT = WM_USER + 1;
// A recorded close may be signalled now: wParam the SOCKET.
constexpr UINT WM_CHECKCLOSE = WM_USER + 2;
// Every message for a closed handle (wParam) has gone before this one.
constexpr UINT WM_SOCKETCLOSED = WM_USER + 3;
// Every read notice for wParam's SOCKET queued before this one is stale
// once lParam is still the socket's latest drain number.
constexpr UINT WM_READFENCE = WM_USER + 4;
// The timer that stands for all delayed messages.
constexpr UINT_PTR IDT_DISPATCH = 1;
// How often busy sockets make the server look for unread data elsewhere.
constexpr ULONGLONG kReadSweepMs = 50;

class Win32MsgSocketServer : public p2p::PhysicalSocketServer {
public:
    // `queue` is not owned and may still be under construction: it is first
    // used when the window gets its first message.
    explicit Win32MsgSocketServer(p2p::MessageQueue* queue);
    Win32MsgSocketServer(const Win32MsgSocketServer&) = delete;
    Win32MsgSocketServer& operator=(const Win32MsgSocketServer&) = delete;
    // Sockets still registered are left open and stop getting events.
    ~Win32MsgSocketServer() override;

    // *** SocketServer methods ***
    // New sockets that the caller owns, or nullptr when socket() failed.
    p2p::Socket* CreateSocket(int type) override;
    p2p::AsyncSocket* CreateAsyncSocket(int type) override;
    // cms kForever: until this window's WM_WAKEUP, which is taken out
    // undispatched; 0: at once; else sleeps. Sockets are served by window
    // messages only. False only for kForever without a window.
    bool Wait(int cms, bool process_io) override;
    void WakeUp() override;

    // The hidden window; nullptr when it could not be made.
    HWND hwnd() const { return hwnd_; }

    // Reads of asynchronous sockets that found nothing, and read notices
    // dropped as stale, since the server was made.
    uint64_t EmptyReads() const { return m_emptyReads; }
    uint64_t StaleReadNoticesDropped() const { return m_staleReadNotices; }

private:
    friend class SocketDispatcher;

    void CreateMessageWindow();
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    // Answers whether the message was handled here.
    bool HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
    void PumpMessages();
    // A pass when the timer's message is due, for when WM_TIMER is held
    // back by posted messages.
    void PumpIfDue();
    void OnSocketMessage(SOCKET s, int event, int error);
    // `event` without an FD_READ that was queued before the socket's
    // latest drain.
    int WithoutStaleRead(SOCKET s, int event, int error);
    void OnReadFence(SOCKET s, uint32_t drain);
    // Delivers a read to each socket with data waiting, at most once per
    // kReadSweepMs. Answers false when the server is gone.
    bool SweepReadsIfDue();
    void OnCheckClose(SOCKET s);
    bool IsStaleHandle(SOCKET s) const;

    // For SocketDispatcher.
    void AddDispatcher(SOCKET s, SocketDispatcher* dispatcher);
    void RemoveDispatcher(SOCKET s);
    // After closesocket: drop what is still queued for `s`.
    void FenceClosedHandle(SOCKET s);
    // Runs the socket's CheckSignalClose from the window soon; false when
    // nothing could be posted.
    bool PostCloseCheck(SOCKET s);
    // A read of `s` found it empty (counted); false when no fence could be
    // posted.
    bool PostReadFence(SOCKET s, uint32_t drain);

    p2p::MessageQueue* queue_;
    HWND hwnd_ = nullptr;
    // The asynchronous sockets by handle; not owned.
    std::map<SOCKET, SocketDispatcher*> socket_map_;
    // Closed handles with their markers still queued, and how many.
    std::map<SOCKET, unsigned> m_closedHandles;
    std::atomic<bool> m_wakeUpPending{false};
    bool m_timerArmed = false;
    ULONGLONG m_lastReadSweep = 0;
    uint64_t m_emptyReads = 0;
    uint64_t m_staleReadNotices = 0;
    // A pass or a delivery guards it: a handler may destroy the server.
    p2p::LivenessToken m_liveness;
};
