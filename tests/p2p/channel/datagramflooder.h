// A stranger on the network: sends random datagrams to one address from a
// thread of its own. A quarter of them look like segments of the stream
// under test, a quarter like STUN messages, the rest are garbage.
//
// The flood is as heavy as the receiver can take: at most `window` of them
// wait unread at any time, going by the count the receiver's thread hands
// over with Taken(). A flood beyond the receiving thread's speed would only
// measure how fast Wine reads datagrams.
#pragma once

#include "p2p/base/socketaddress.h"

#include <atomic>
#include <cstdint>
#include <thread>

class CDatagramFlooder {
public:
    // `segmentIds` are the eight id bytes a forged segment carries.
    CDatagramFlooder(const p2p::SocketAddress& target, const uint8_t (&segmentIds)[8], uint64_t window);
    // Stops and joins the thread.
    ~CDatagramFlooder();
    CDatagramFlooder(const CDatagramFlooder&) = delete;
    CDatagramFlooder& operator=(const CDatagramFlooder&) = delete;

    // False when the socket could not be made.
    bool Start();
    void Stop();
    // How many datagrams the receiver has read so far, its own included.
    void Taken(uint64_t datagrams) { m_taken = datagrams; }
    uint64_t Sent() const { return m_sent; }

private:
    void Run(uintptr_t socket);

    p2p::SocketAddress m_target;
    uint8_t m_ids[8];
    uint64_t m_window;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_sent{0};
    std::atomic<uint64_t> m_taken{0};
    std::thread m_thread;
};
