// A socket as a socket server drives it: which events it wants, and the
// delivery of those that happened.
#pragma once

#include <winsock2.h>

#include <cstdint>

namespace p2p {

// The bits of GetRequestedEvents and of OnPreEvent/OnEvent. An accept
// counts as read; a failed connect as close.
enum DispatcherEvent {
    DE_READ = 1,
    DE_WRITE = 2,
    DE_CONNECT = 4,
    DE_CLOSE = 8,
};

class Dispatcher {
public:
    virtual ~Dispatcher() = default;

    virtual uint32_t GetRequestedEvents() = 0;
    // Called first for every delivery, so the socket's state is right
    // before any signal runs.
    virtual void OnPreEvent(uint32_t ff) = 0;
    // `err` is the socket error that came with the events, 0 for none.
    virtual void OnEvent(uint32_t ff, int err) = 0;
    // The event object that a server waiting on events may use, or nullptr
    // to let the server make its own.
    virtual WSAEVENT GetWSAEvent() = 0;
    virtual SOCKET GetSocket() = 0;
    // Raises a close that was held back while data was still unread;
    // answers whether it did.
    virtual bool CheckSignalClose() = 0;
};

}  // namespace p2p
