#include "engine/socketdispatcher.h"

#include "engine/win32msgsocketserver.h"
#include "p2p/base/check.h"

namespace {

// Plain, not atomic: sockets are made on one thread only.
uint32_t g_lastId = 0;

uint32_t NextId() {
    if (++g_lastId == 0) ++g_lastId;  // 0 means "no id"
    return g_lastId;
}

constexpr long kAllEvents = FD_READ | FD_WRITE | FD_ACCEPT | FD_CONNECT | FD_CLOSE;

}  // namespace

SocketDispatcher::SocketDispatcher(Win32MsgSocketServer* ss) : PhysicalSocket(ss) {}

SocketDispatcher::SocketDispatcher(SOCKET s, Win32MsgSocketServer* ss) : PhysicalSocket(ss, s) {}

SocketDispatcher::~SocketDispatcher() {
    Close();
}

uint32_t SocketDispatcher::LastId() {
    return g_lastId;
}

void SocketDispatcher::SetLastId(uint32_t id) {
    g_lastId = id;
}

bool SocketDispatcher::Create(int type) {
    if (!PhysicalSocket::Create(type)) return false;
    if (!Initialize()) return false;
    m_datagram = type == SOCK_DGRAM;
    id_ = NextId();
    return true;
}

bool SocketDispatcher::Initialize() {
    if (!P2P_CHECK(s_ != INVALID_SOCKET)) return false;
    u_long nonBlocking = 1;
    ioctlsocket(s_, FIONBIO, &nonBlocking);
    if (ss_) {
        // Every event, whatever is requested: WinSock reports each one only
        // once until it is re-enabled, so none may be left unselected.
        WSAAsyncSelect(s_, ss_->hwnd(), WM_SOCKETEVENT, kAllEvents);
        ss_->AddDispatcher(s_, this);
    }
    return true;
}

int SocketDispatcher::Close() {
    if (s_ == INVALID_SOCKET) return 0;
    m_handleLife.End();
    id_ = 0;
    signal_close_ = false;
    m_closeCheckPosted = false;
    m_readFenced = false;
    m_readDroppedSinceFence = false;
    const SOCKET s = s_;
    // Out of the map first, so no message for the handle reaches us.
    if (ss_) ss_->RemoveDispatcher(s);
    const int result = PhysicalSocket::Close();
    if (ss_) ss_->FenceClosedHandle(s);
    return result;
}

int SocketDispatcher::Recv(void* pv, size_t cb) {
    const int result = PhysicalSocket::Recv(pv, cb);
    FenceReadNoticesIfDrained(result);
    RequestCloseCheck();
    return result;
}

int SocketDispatcher::RecvFrom(void* pv, size_t cb, p2p::SocketAddress* paddr) {
    const int result = PhysicalSocket::RecvFrom(pv, cb, paddr);
    FenceReadNoticesIfDrained(result);
    RequestCloseCheck();
    return result;
}

void SocketDispatcher::FenceReadNoticesIfDrained(int result) {
    if (result >= 0 || error_ != WSAEWOULDBLOCK || !ss_) return;
    // The number goes on across Close: a fence of an earlier handle never
    // matches a later one.
    if (!ss_->PostReadFence(s_, m_drain + 1)) return;
    ++m_drain;
    m_readFenced = true;
}

void SocketDispatcher::RequestCloseCheck() {
    // WinSock reports a close only once; if it came while data waited and
    // this read took the rest, no further event would ever signal it.
    if (!signal_close_ || m_closeCheckPosted || !ss_) return;
    m_closeCheckPosted = ss_->PostCloseCheck(s_);
}

void SocketDispatcher::OnPreEvent(uint32_t ff) {
    if (ff & p2p::DE_CONNECT) state_ = p2p::CS_CONNECTED;
}

void SocketDispatcher::OnEvent(uint32_t ff, int err) {
    const p2p::LivenessGuard unchanged(m_handleLife);

    if (ff & p2p::DE_READ) {
        enabled_events_ &= ~p2p::DE_READ;
        // Each read that leaves a datagram would queue another FD_READ, and
        // none is needed before the reader is done. Selecting FD_READ again
        // afterwards posts one at once if data is left. Not for a stream
        // socket: selecting again would report its close a second time.
        const bool quiet =
            m_datagram && ss_ && WSAAsyncSelect(s_, ss_->hwnd(), WM_SOCKETEVENT, kAllEvents & ~FD_READ) == 0;
        SignalReadEvent(this);
        if (quiet && unchanged && ss_) WSAAsyncSelect(s_, ss_->hwnd(), WM_SOCKETEVENT, kAllEvents);
    }
    if ((ff & p2p::DE_WRITE) && unchanged) {
        enabled_events_ &= ~p2p::DE_WRITE;
        SignalWriteEvent(this);
    }
    if ((ff & p2p::DE_CONNECT) && unchanged) {
        enabled_events_ &= ~p2p::DE_CONNECT;
        SignalConnectEvent(this);
    }
    if ((ff & p2p::DE_CLOSE) && unchanged) {
        signal_close_ = true;
        signal_err_ = err;
    }
}

bool SocketDispatcher::CheckSignalClose() {
    m_closeCheckPosted = false;
    if (!signal_close_) return false;
    char peeked;
    if (recv(s_, &peeked, 1, MSG_PEEK) > 0) return false;  // data still waiting
    signal_close_ = false;
    SignalCloseEvent(this, signal_err_);
    return true;
}
