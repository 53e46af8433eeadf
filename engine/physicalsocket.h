// A plain WinSock socket behind the library's socket interface. Results and
// errors are WinSock's: -1 on failure with the code in GetError. The
// requested events (GetRequestedEvents of SocketDispatcher) follow the
// library's rule: a call that would block asks for the event that ends the
// wait.
#pragma once

#include "p2p/base/asyncsocket.h"

#include <winsock2.h>

#include <cstdint>
#include <functional>

class Win32MsgSocketServer;

class PhysicalSocket : public p2p::AsyncSocket {
public:
    // No handle yet: Create or Connect makes one. `ss` is not owned.
    explicit PhysicalSocket(Win32MsgSocketServer* ss);
    // Closes a handle still open.
    ~PhysicalSocket() override;

    // *** Socket methods ***
    p2p::SocketAddress GetLocalAddress() const override;
    // The empty address while not connected.
    p2p::SocketAddress GetRemoteAddress() const override;
    int Bind(const p2p::SocketAddress& addr) override;
    // Makes a stream socket first when there is no handle; a host name is
    // looked up (blocking) before connecting.
    int Connect(const p2p::SocketAddress& addr) override;
    int Send(const void* pv, size_t cb) override;
    int SendTo(const void* pv, size_t cb, const p2p::SocketAddress& addr) override;
    // A graceful close read here answers -1 with WSAEWOULDBLOCK: the close
    // itself comes as a close event.
    int Recv(void* pv, size_t cb) override;
    int RecvFrom(void* pv, size_t cb, p2p::SocketAddress* paddr) override;
    int Listen(int backlog) override;
    // The accepted socket is a SocketDispatcher on the same server, already
    // getting its events; the caller owns it.
    p2p::AsyncSocket* Accept(p2p::SocketAddress* paddr) override;
    int Close() override;
    int GetError() const override { return error_; }
    void SetError(int error) override { error_ = error; }
    p2p::ConnState GetState() const override { return state_; }
    // The first RFC 1191 plateau that an unfragmentable echo to the remote
    // address does not report too large.
    int EstimateMTU(uint16_t* mtu) override;
    int GetOption(Option opt, int* value) override;
    int SetOption(Option opt, int value) override;

    // Closes any handle first, then makes a socket of `type` (SOCK_DGRAM,
    // SOCK_STREAM). False, with the error in GetError, when socket() fails.
    virtual bool Create(int type);

    // The RFC 1191 plateaus from 65535 down to 296, largest first, until
    // one is not `tooLarge`; 68, the datagram every IPv4 link carries
    // (RFC 791), when all are.
    static uint16_t FirstFittingPlateau(const std::function<bool(uint16_t plateau)>& tooLarge);

protected:
    // An accepted handle (connected, asking for read and write), or
    // INVALID_SOCKET.
    PhysicalSocket(Win32MsgSocketServer* ss, SOCKET s);

    static bool IsBlockingError(int error);

    Win32MsgSocketServer* ss_;  // nullptr once the server is gone
    SOCKET s_;
    uint32_t enabled_events_;
    int error_;
    p2p::ConnState state_;
};
