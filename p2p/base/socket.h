// The library's socket interface, after the BSD calls: results and errors
// are WinSock's (-1 on failure, the code in GetError).
#pragma once

#include "p2p/base/socketaddress.h"

#include <cstddef>
#include <cstdint>

namespace p2p {

enum ConnState {
    CS_CLOSED = 0,
    CS_CONNECTING = 1,  // connecting, or listening
    CS_CONNECTED = 2,
};

class Socket {
public:
    enum Option {
        OPT_DONTFRAGMENT,  // IP_DONTFRAGMENT: 1 on, 0 off
        OPT_RCVBUF,        // SO_RCVBUF in bytes
        OPT_SNDBUF,        // SO_SNDBUF in bytes
    };

    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    virtual ~Socket() = default;

    virtual SocketAddress GetLocalAddress() const = 0;
    virtual SocketAddress GetRemoteAddress() const = 0;
    virtual int Bind(const SocketAddress& addr) = 0;
    virtual int Connect(const SocketAddress& addr) = 0;
    virtual int Send(const void* pv, size_t cb) = 0;
    virtual int SendTo(const void* pv, size_t cb, const SocketAddress& addr) = 0;
    virtual int Recv(void* pv, size_t cb) = 0;
    // `paddr` may be nullptr.
    virtual int RecvFrom(void* pv, size_t cb, SocketAddress* paddr) = 0;
    virtual int Listen(int backlog) = 0;
    // A new connected socket that the caller owns, or nullptr. `paddr` may
    // be nullptr.
    virtual Socket* Accept(SocketAddress* paddr) = 0;
    virtual int Close() = 0;
    virtual int GetError() const = 0;
    virtual void SetError(int error) = 0;
    virtual ConnState GetState() const = 0;
    // The path MTU towards the remote address, in bytes: 0 with `mtu` set,
    // or -1 with the error in GetError.
    virtual int EstimateMTU(uint16_t* mtu) = 0;
    virtual int GetOption(Option opt, int* value) = 0;
    virtual int SetOption(Option opt, int value) = 0;

protected:
    Socket() = default;
};

}  // namespace p2p
