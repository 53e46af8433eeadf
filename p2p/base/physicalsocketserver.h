// The base of the library's WinSock socket servers.
//
// It starts WinSock for as long as it lives, and it can wait on the
// readiness of the dispatchers added to it (through WSAEventSelect) and on
// a wake-up event that any thread can set. The sockets themselves belong to
// the server class that drives them, so making them (CreateSocket,
// CreateAsyncSocket) is left to that class. A server driven by window
// messages replaces Wait and WakeUp and uses none of the waiting here.
#pragma once

#include "p2p/base/dispatcher.h"
#include "p2p/base/socketserver.h"

#include <map>

namespace p2p {

class PhysicalSocketServer : public SocketServer {
public:
    // At most this many dispatchers are served by one Wait (one event slot
    // goes to the wake-up event).
    static constexpr size_t kMaxDispatchers = WSA_MAXIMUM_WAIT_EVENTS - 1;

    PhysicalSocketServer();
    ~PhysicalSocketServer() override;

    // Waits until WakeUp, until `cms` is up, or (cms 0) just serves what is
    // ready. With `process_io` the added dispatchers' events are delivered
    // meanwhile. False when waiting failed.
    bool Wait(int cms, bool process_io) override;
    void WakeUp() override;

    // Neither owned; a dispatcher must be removed before it goes. Adding one
    // twice keeps one entry. Safe to call from within an event delivery.
    void Add(Dispatcher* pdispatcher);
    void Remove(Dispatcher* pdispatcher);

    // Whether WSAStartup succeeded.
    bool IsWinsockStarted() const { return m_winsockStarted; }

private:
    struct Selection {
        WSAEVENT event = WSA_INVALID_EVENT;
        bool ownEvent = false;                // made here, closed on Remove
        SOCKET selected = INVALID_SOCKET;     // the handle WSAEventSelect saw
    };

    // Selects every event once per handle: WinSock records each event until
    // it is enumerated, so none is lost between two waits.
    bool Select(Dispatcher* pdispatcher, Selection* selection);
    // Delivers what WSAEnumNetworkEvents reports for one dispatcher.
    void Deliver(Dispatcher* pdispatcher, const Selection& selection);

    bool m_winsockStarted = false;
    WSAEVENT m_wakeEvent = WSA_INVALID_EVENT;
    std::map<Dispatcher*, Selection> m_dispatchers;
};

}  // namespace p2p
