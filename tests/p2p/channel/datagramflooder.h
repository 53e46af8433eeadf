// A stranger on the network: sends random datagrams to one address from a
// thread of its own, at a steady rate. A quarter of them look like segments
// of the stream under test, a quarter like STUN messages, the rest are
// garbage.
//
// The rate is kept on average: a thread that falls behind (Wine's sendto
// costs 55-75 us) catches up as fast as it can, one that is ahead sleeps
// a millisecond. Sent() tells what it managed.
#pragma once

#include "p2p/base/socketaddress.h"

#include <atomic>
#include <cstdint>
#include <thread>

class CDatagramFlooder {
public:
    // `segmentIds` are the eight id bytes a forged segment carries.
    CDatagramFlooder(const p2p::SocketAddress& target, const uint8_t (&segmentIds)[8], uint32_t perSecond);
    // Stops and joins the thread.
    ~CDatagramFlooder();
    CDatagramFlooder(const CDatagramFlooder&) = delete;
    CDatagramFlooder& operator=(const CDatagramFlooder&) = delete;

    // False when the socket could not be made.
    bool Start();
    void Stop();
    uint64_t Sent() const { return m_sent; }

private:
    void Run(uintptr_t socket);

    p2p::SocketAddress m_target;
    uint8_t m_ids[8];
    uint32_t m_perSecond;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_sent{0};
    std::thread m_thread;
};
