// A socket that reports readiness through signals instead of blocking.
#pragma once

#include "p2p/base/sigslot.h"
#include "p2p/base/socket.h"

namespace p2p {

class AsyncSocket : public Socket, public has_slots<> {
public:
    ~AsyncSocket() override = default;

    // An accepted socket is asynchronous too.
    AsyncSocket* Accept(SocketAddress* paddr) override = 0;

    // Data can be read, or (listening) a connection can be accepted.
    signal1<AsyncSocket*> SignalReadEvent;
    // Data can be written again after a call would have blocked.
    signal1<AsyncSocket*> SignalWriteEvent;
    // A connect finished.
    signal1<AsyncSocket*> SignalConnectEvent;
    // The connection ended: 0 for a graceful close, else the socket error.
    signal2<AsyncSocket*, int> SignalCloseEvent;

protected:
    AsyncSocket() = default;
};

}  // namespace p2p
