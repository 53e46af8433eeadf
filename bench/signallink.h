// CSignalLink: one TCP connection between two benchmark processes that
// carries framed messages both ways, in place of the talk service that
// carries session stanzas between two hosts.
//
// A frame is one kind byte, a 4-byte payload length in network order and
// the payload; a frame longer than kMaxFrameBytes ends the link. Sends
// come from any thread (one at a time, under a lock) and block until the
// socket took the frame. A reader thread, started by Start, hands each
// frame to the handler and calls the end handler once when the peer closed
// or the connection failed. Nagle's algorithm is off: stanzas are small and
// follow each other, and set-up time is measured across the link.
//
// Lifetime: Close (or the destructor) shuts the socket and joins the
// reader, so the handlers are never called after it returns. Call it from
// a thread other than the reader's.
#pragma once

#include <winsock2.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class CSignalLink {
public:
    static constexpr uint32_t kMaxFrameBytes = 1024 * 1024;

    using FrameHandler = std::function<void(char kind, const std::string& payload)>;

    CSignalLink() = default;
    CSignalLink(const CSignalLink&) = delete;
    CSignalLink& operator=(const CSignalLink&) = delete;
    ~CSignalLink() { Close(); }

    // Waits up to `timeoutMs` for one connection on `port` of every local
    // address; false when none came or the port could not be listened on.
    bool Accept(uint16_t port, DWORD timeoutMs);
    // Connects to `address` (dotted IPv4), trying again until `timeoutMs`
    // has passed, since the other side may not listen yet.
    bool Connect(const std::string& address, uint16_t port, DWORD timeoutMs);

    void Start(FrameHandler onFrame, std::function<void()> onEnd);
    // False when the link is closed or the send failed.
    bool Send(char kind, const std::string& payload);
    void Close();

private:
    // The reader's own copy of the socket, which Close shuts under it.
    static void ReadLoop(SOCKET s, FrameHandler onFrame, std::function<void()> onEnd);
    static bool ReadExactly(SOCKET s, char* buffer, size_t length);
    void TakeConnected(SOCKET s);

    SOCKET m_socket = INVALID_SOCKET;
    std::mutex m_sendLock;
    std::thread m_reader;
};
