// CTalkRelayServer: the talk relay (docs/hostrelay.md). It listens on
// 127.0.0.1, learns from each connection's hello which address it speaks
// for, and passes every send on to the connection of its "to" address as a
// deliver frame, answering the sender with the result.
//
// One thread does everything: a select loop over the listening socket, a
// wake-up socket and every connection, all non-blocking. Each connection
// has its own frame reader and its own queue of bytes not yet written, so a
// receiver that reads slowly never holds up the others; one that lets more
// than kMaxQueued pile up is closed. Frames of one connection are handled
// in arrival order and queued in that order, which keeps each sender's
// messages in order at every receiver.
//
// Run serves on the calling thread (the talkrelay program); Start runs it on
// a thread of the server's own (tests, or a host that wants one in-process).
// Stop may come from any thread; it wakes the loop through the wake-up
// socket, a UDP socket on loopback that Stop sends one byte to.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/relay/relayframe.h"

class CTalkRelayServer {
public:
    // More connections than select can watch beside the two of its own are
    // closed at once.
    static constexpr size_t kMaxConnections = 60;
    // Bytes queued for one connection beyond which it is closed.
    static constexpr size_t kMaxQueued = 8 * 1024 * 1024;

    CTalkRelayServer() noexcept;
    ~CTalkRelayServer();
    CTalkRelayServer(const CTalkRelayServer&) = delete;
    CTalkRelayServer& operator=(const CTalkRelayServer&) = delete;

    // Binds 127.0.0.1:port and listens; port 0 takes a free one. Once only.
    HRESULT Listen(USHORT port) noexcept;
    // The port listened on, 0 before Listen.
    USHORT GetPort() const noexcept { return m_port; }

    // Serves until Stop; S_OK then, or the failure that ended the loop.
    HRESULT Run();
    // Listen, then Run on the server's own thread.
    HRESULT Start(USHORT port);
    // Ends Run soon and closes every connection; joins the server's own
    // thread when Start made one. Any thread but the serving one.
    void Stop() noexcept;

private:
    struct Connection;

    void Accept();
    void ReadFrom(Connection& connection);
    void Handle(Connection& connection, relay::CRelayFrame& frame);
    void HandleHello(Connection& connection, const relay::CRelayFrame& frame);
    uint32_t Forward(const Connection& sender, const relay::CRelayFrame& frame);
    // Queues a frame and writes what the socket takes now; false when the
    // connection was closed for it.
    bool Queue(Connection& connection, const relay::CRelayFrame& frame);
    void WriteTo(Connection& connection);
    void Drop(Connection& connection) noexcept;
    void Sweep() noexcept;
    void CloseAll() noexcept;

    bool m_wsaStarted = false;
    SOCKET m_listen = INVALID_SOCKET;
    SOCKET m_wake = INVALID_SOCKET;
    sockaddr_in m_wakeAddress = {};
    USHORT m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<std::unique_ptr<Connection>> m_connections;
    // Who speaks for each address; only welcomed, live connections.
    std::map<std::string, Connection*> m_addresses;
};
