// The socket server: makes sockets and waits for their events on behalf of
// a message queue, which wakes it whenever a message is posted.
#pragma once

namespace p2p {

class AsyncSocket;
class Socket;

class SocketServer {
public:
    // Wait's time for "until woken".
    static constexpr int kForever = -1;

    virtual ~SocketServer() = default;

    // A new socket of `type` (SOCK_DGRAM or SOCK_STREAM) that the caller
    // owns, or nullptr when none could be made.
    virtual Socket* CreateSocket(int type) = 0;
    virtual AsyncSocket* CreateAsyncSocket(int type) = 0;

    // Waits up to `cms` milliseconds (kForever: until WakeUp), serving socket
    // events meanwhile when `process_io` is set. False means the server
    // cannot wait any more, and the queue's Get gives up.
    virtual bool Wait(int cms, bool process_io) = 0;
    // Ends a Wait in progress, or the next one. Any thread may call it.
    virtual void WakeUp() = 0;
};

}  // namespace p2p
