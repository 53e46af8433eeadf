#include "engine/win32msgsocketserver.h"

#include "engine/socketdispatcher.h"

#include <vector>

namespace {

const wchar_t kWindowClass[] = L"Dummy";

// The module that holds this code (Dromlet.dll, or a test program). The
// class is registered under it, so that another "Dummy" in the host's
// process cannot stand in for ours.
HINSTANCE CodeModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&CodeModule), &module);
    return module;
}

// Registered by the first server; unregistered when the module unloads, so
// that a reload registers the class with its own window procedure again.
class CWindowClassRegistration {
public:
    ~CWindowClassRegistration() {
        if (m_registered) UnregisterClassW(kWindowClass, CodeModule());
    }
    void Register(WNDPROC wndProc) {
        if (m_registered) return;
        WNDCLASSW wc = {};
        wc.lpfnWndProc = wndProc;
        wc.hInstance = CodeModule();
        wc.lpszClassName = kWindowClass;
        RegisterClassW(&wc);  // an existing class of ours will do as well
        m_registered = true;
    }

private:
    bool m_registered = false;
};

CWindowClassRegistration g_windowClass;

}  // namespace

Win32MsgSocketServer::Win32MsgSocketServer(p2p::MessageQueue* queue) : queue_(queue) {
    CreateMessageWindow();
}

Win32MsgSocketServer::~Win32MsgSocketServer() {
    if (hwnd_) {
        KillTimer(hwnd_, IDT_DISPATCH);
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
        hwnd_ = nullptr;
    }
    // Their owners close them; they must not reach back into a dead server.
    for (auto& entry : socket_map_) entry.second->DetachFromServer();
    socket_map_.clear();
}

void Win32MsgSocketServer::CreateMessageWindow() {
    g_windowClass.Register(&Win32MsgSocketServer::WndProc);
    hwnd_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, nullptr, nullptr, CodeModule(), nullptr);
    if (hwnd_) SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

p2p::Socket* Win32MsgSocketServer::CreateSocket(int type) {
    auto* socket = new PhysicalSocket(this);
    if (socket->Create(type)) return socket;
    delete socket;
    return nullptr;
}

p2p::AsyncSocket* Win32MsgSocketServer::CreateAsyncSocket(int type) {
    auto* socket = new SocketDispatcher(this);
    if (socket->Create(type)) return socket;
    delete socket;
    return nullptr;
}

bool Win32MsgSocketServer::Wait(int cms, bool /*process_io*/) {
    if (cms == kForever) {
        // Only our own wake-up: a WM_USER of another window is not ours.
        if (!hwnd_) return false;
        MSG msg;
        if (GetMessageW(&msg, hwnd_, WM_WAKEUP, WM_WAKEUP) == 0)
            PostQuitMessage(static_cast<int>(msg.wParam));  // leave WM_QUIT to the host's loop
        m_wakeUpPending = false;
    } else if (cms > 0) {
        Sleep(static_cast<DWORD>(cms));
    }
    return true;
}

void Win32MsgSocketServer::WakeUp() {
    if (!hwnd_) return;
    // One wake-up pending is enough: its pass takes every ready message.
    if (m_wakeUpPending.exchange(true)) return;
    if (!PostMessageW(hwnd_, WM_WAKEUP, 0, 0)) {
        // The thread's queue is full; the timer still comes round (this
        // works on the window's own thread, which is where posts happen).
        m_wakeUpPending = false;
        SetTimer(hwnd_, IDT_DISPATCH, 0, nullptr);
    }
}

LRESULT CALLBACK Win32MsgSocketServer::WndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto* server = reinterpret_cast<Win32MsgSocketServer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (server && server->HandleMessage(uMsg, wParam, lParam)) return 0;
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

bool Win32MsgSocketServer::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_WAKEUP:
        PumpMessages();
        return true;
    case WM_TIMER:
        if (wParam != IDT_DISPATCH) return false;
        PumpMessages();
        return true;
    case WM_SOCKETEVENT: {
        const p2p::LivenessGuard alive(m_liveness);
        const SOCKET s = static_cast<SOCKET>(wParam);
        const int error = WSAGETSELECTERROR(lParam);
        const int event = WithoutStaleRead(s, WSAGETSELECTEVENT(lParam), error);
        if (event != 0) OnSocketMessage(s, event, error);
        if (alive && SweepReadsIfDue()) PumpIfDue();
        return true;
    }
    case WM_READFENCE:
        OnReadFence(static_cast<SOCKET>(wParam), static_cast<uint32_t>(lParam));
        return true;
    case WM_CHECKCLOSE:
        OnCheckClose(static_cast<SOCKET>(wParam));
        return true;
    case WM_SOCKETCLOSED: {
        auto it = m_closedHandles.find(static_cast<SOCKET>(wParam));
        if (it != m_closedHandles.end() && --it->second == 0) m_closedHandles.erase(it);
        return true;
    }
    default:
        return false;
    }
}

void Win32MsgSocketServer::PumpMessages() {
    m_wakeUpPending = false;
    if (queue_) {
        const p2p::LivenessGuard alive(m_liveness);
        p2p::Message msg;
        while (queue_->Get(&msg, 0)) {
            queue_->Dispatch(&msg);
            if (!alive) return;
        }
    }
    const int delay = queue_ ? queue_->GetDelay() : -1;
    if (delay == -1) {
        KillTimer(hwnd_, IDT_DISPATCH);
        m_timerArmed = false;
    } else {
        // Replaces the timer already armed; 0 fires after the shortest period.
        SetTimer(hwnd_, IDT_DISPATCH, static_cast<UINT>(delay), nullptr);
        m_timerArmed = true;
    }
}

void Win32MsgSocketServer::PumpIfDue() {
    if (m_timerArmed && queue_ && queue_->GetDelay() == 0) PumpMessages();
}

bool Win32MsgSocketServer::IsStaleHandle(SOCKET s) const {
    return !m_closedHandles.empty() && m_closedHandles.count(s) != 0;
}

void Win32MsgSocketServer::OnSocketMessage(SOCKET s, int event, int error) {
    if (IsStaleHandle(s)) return;  // posted for a socket closed since
    auto it = socket_map_.find(s);
    if (it == socket_map_.end()) return;

    uint32_t flags = 0;
    if (event & (FD_READ | FD_ACCEPT)) flags |= p2p::DE_READ;
    if (event & FD_WRITE) flags |= p2p::DE_WRITE;
    if (event & FD_CONNECT) flags |= error == 0 ? p2p::DE_CONNECT : p2p::DE_CLOSE;
    if (event & FD_CLOSE) flags |= p2p::DE_CLOSE;
    if (flags == 0) return;

    SocketDispatcher* dispatcher = it->second;
    const p2p::LivenessGuard alive(m_liveness), registered(dispatcher->m_handleLife);
    dispatcher->OnPreEvent(flags);
    dispatcher->OnEvent(flags, error);
    if (!alive || !registered) return;
    // A close that came with nothing left to read is signalled now; one
    // that waits for data follows the read that takes the last byte.
    dispatcher->CheckSignalClose();
}

int Win32MsgSocketServer::WithoutStaleRead(SOCKET s, int event, int error) {
    // An error is news, whenever it was queued.
    if (!(event & FD_READ) || error != 0 || IsStaleHandle(s)) return event;
    auto it = socket_map_.find(s);
    if (it == socket_map_.end() || !it->second->m_readFenced) return event;
    it->second->m_readDroppedSinceFence = true;
    ++m_staleReadNotices;
    return event & ~FD_READ;
}

void Win32MsgSocketServer::OnReadFence(SOCKET s, uint32_t drain) {
    if (IsStaleHandle(s)) return;
    auto it = socket_map_.find(s);
    // A later drain's fence is still queued: it ends the dropping.
    if (it == socket_map_.end() || it->second->m_drain != drain) return;
    SocketDispatcher* dispatcher = it->second;
    dispatcher->m_readFenced = false;
    if (!dispatcher->m_readDroppedSinceFence) return;
    dispatcher->m_readDroppedSinceFence = false;
    // A notice dropped here may have been for data that came after the
    // drain; WinSock sends no other until the socket is read.
    u_long waiting = 0;
    if (ioctlsocket(s, FIONREAD, &waiting) == 0 && waiting != 0) OnSocketMessage(s, FD_READ, 0);
}

bool Win32MsgSocketServer::SweepReadsIfDue() {
    const ULONGLONG now = GetTickCount64();
    if (now - m_lastReadSweep < kReadSweepMs) return true;
    m_lastReadSweep = now;
    // Handles, not dispatchers: a reader may close or delete any socket.
    std::vector<SOCKET> handles;
    handles.reserve(socket_map_.size());
    for (const auto& entry : socket_map_) handles.push_back(entry.first);
    const p2p::LivenessGuard alive(m_liveness);
    for (SOCKET s : handles) {
        u_long waiting = 0;
        if (socket_map_.count(s) == 0 || ioctlsocket(s, FIONREAD, &waiting) != 0 || waiting == 0) continue;
        OnSocketMessage(s, FD_READ, 0);
        if (!alive) return false;
    }
    return true;
}

void Win32MsgSocketServer::OnCheckClose(SOCKET s) {
    if (IsStaleHandle(s)) return;
    auto it = socket_map_.find(s);
    if (it != socket_map_.end()) it->second->CheckSignalClose();
}

void Win32MsgSocketServer::AddDispatcher(SOCKET s, SocketDispatcher* dispatcher) {
    socket_map_[s] = dispatcher;
}

void Win32MsgSocketServer::RemoveDispatcher(SOCKET s) {
    socket_map_.erase(s);
}

void Win32MsgSocketServer::FenceClosedHandle(SOCKET s) {
    // Without the marker in the queue nothing would ever clear the handle,
    // so a failed post leaves it unfenced.
    if (hwnd_ && PostMessageW(hwnd_, WM_SOCKETCLOSED, static_cast<WPARAM>(s), 0)) ++m_closedHandles[s];
}

bool Win32MsgSocketServer::PostCloseCheck(SOCKET s) {
    return hwnd_ && PostMessageW(hwnd_, WM_CHECKCLOSE, static_cast<WPARAM>(s), 0);
}

bool Win32MsgSocketServer::PostReadFence(SOCKET s, uint32_t drain) {
    ++m_emptyReads;
    return hwnd_ && PostMessageW(hwnd_, WM_READFENCE, static_cast<WPARAM>(s), static_cast<LPARAM>(drain));
}
