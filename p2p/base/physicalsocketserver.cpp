#include "p2p/base/physicalsocketserver.h"

#include <vector>

namespace p2p {

namespace {

constexpr long kAllNetworkEvents = FD_READ | FD_WRITE | FD_ACCEPT | FD_CONNECT | FD_CLOSE;

}  // namespace

PhysicalSocketServer::PhysicalSocketServer() {
    WSADATA data;
    m_winsockStarted = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    m_wakeEvent = WSACreateEvent();
}

PhysicalSocketServer::~PhysicalSocketServer() {
    for (auto& entry : m_dispatchers)
        if (entry.second.ownEvent) WSACloseEvent(entry.second.event);
    if (m_wakeEvent != WSA_INVALID_EVENT) WSACloseEvent(m_wakeEvent);
    if (m_winsockStarted) WSACleanup();
}

void PhysicalSocketServer::WakeUp() {
    if (m_wakeEvent != WSA_INVALID_EVENT) WSASetEvent(m_wakeEvent);
}

void PhysicalSocketServer::Add(Dispatcher* pdispatcher) {
    if (!pdispatcher) return;
    m_dispatchers.emplace(pdispatcher, Selection());
}

void PhysicalSocketServer::Remove(Dispatcher* pdispatcher) {
    auto it = m_dispatchers.find(pdispatcher);
    if (it == m_dispatchers.end()) return;
    if (it->second.ownEvent) WSACloseEvent(it->second.event);
    m_dispatchers.erase(it);
}

bool PhysicalSocketServer::Select(Dispatcher* pdispatcher, Selection* selection) {
    const SOCKET s = pdispatcher->GetSocket();
    if (s == INVALID_SOCKET) return false;
    if (selection->event == WSA_INVALID_EVENT) {
        WSAEVENT event = pdispatcher->GetWSAEvent();
        if (event) {
            selection->event = event;
        } else {
            selection->event = WSACreateEvent();
            if (selection->event == WSA_INVALID_EVENT) return false;
            selection->ownEvent = true;
        }
    }
    if (selection->selected != s) {
        if (WSAEventSelect(s, selection->event, kAllNetworkEvents) != 0) return false;
        selection->selected = s;
    }
    return true;
}

bool PhysicalSocketServer::Wait(int cms, bool process_io) {
    if (m_wakeEvent == WSA_INVALID_EVENT) return false;
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        std::vector<WSAEVENT> events{m_wakeEvent};
        std::vector<Dispatcher*> waiting;
        if (process_io) {
            for (auto& entry : m_dispatchers) {
                if (waiting.size() == kMaxDispatchers) break;
                if (!Select(entry.first, &entry.second)) continue;
                events.push_back(entry.second.event);
                waiting.push_back(entry.first);
            }
        }

        DWORD timeout = WSA_INFINITE;
        if (cms != kForever) {
            const ULONGLONG elapsed = GetTickCount64() - start;
            timeout = elapsed >= static_cast<ULONGLONG>(cms) ? 0 : static_cast<DWORD>(cms - elapsed);
        }
        const DWORD result = WSAWaitForMultipleEvents(static_cast<DWORD>(events.size()), events.data(),
                                                      FALSE, timeout, FALSE);
        if (result == WSA_WAIT_FAILED) return false;
        if (result == WSA_WAIT_TIMEOUT) return true;
        if (result == WSA_WAIT_EVENT_0) {
            WSAResetEvent(m_wakeEvent);
            return true;
        }

        // More than one socket may be ready: look at them all. A delivery
        // may remove or add dispatchers, so each is looked up afresh.
        for (Dispatcher* pdispatcher : waiting) {
            auto it = m_dispatchers.find(pdispatcher);
            if (it != m_dispatchers.end()) Deliver(pdispatcher, it->second);
        }

        // A handler may have posted a message and so woken us.
        if (WSAWaitForMultipleEvents(1, &m_wakeEvent, FALSE, 0, FALSE) == WSA_WAIT_EVENT_0) {
            WSAResetEvent(m_wakeEvent);
            return true;
        }
        if (cms != kForever && GetTickCount64() - start >= static_cast<ULONGLONG>(cms)) return true;
    }
}

void PhysicalSocketServer::Deliver(Dispatcher* pdispatcher, const Selection& selection) {
    WSANETWORKEVENTS happened;
    if (WSAEnumNetworkEvents(selection.selected, selection.event, &happened) != 0) return;

    uint32_t flags = 0;
    int error = 0;
    auto take = [&](long bit, int index, uint32_t flag) {
        if (!(happened.lNetworkEvents & bit)) return;
        flags |= flag;
        if (error == 0) error = happened.iErrorCode[index];
    };
    take(FD_READ, FD_READ_BIT, DE_READ);
    take(FD_ACCEPT, FD_ACCEPT_BIT, DE_READ);
    take(FD_WRITE, FD_WRITE_BIT, DE_WRITE);
    if (happened.lNetworkEvents & FD_CONNECT)
        take(FD_CONNECT, FD_CONNECT_BIT, happened.iErrorCode[FD_CONNECT_BIT] ? DE_CLOSE : DE_CONNECT);
    take(FD_CLOSE, FD_CLOSE_BIT, DE_CLOSE);

    if (flags) {
        pdispatcher->OnPreEvent(flags);
        pdispatcher->OnEvent(flags, error);
    }
    // The delivery may have removed (and deleted) the dispatcher.
    if (m_dispatchers.count(pdispatcher)) pdispatcher->CheckSignalClose();
}

}  // namespace p2p
