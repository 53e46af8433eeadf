// A simulated datagram path between two streams on a virtual clock: each
// direction has a rate, a delay, a bounded queue, and seeded random loss,
// duplication and reordering. Time jumps from one event to the next, so a
// transfer of megabytes takes milliseconds of real time.
//
// Endpoints come in pairs (0 and 1, then 2 and 3 from AddPair, ...); each
// talks only to its partner. Pairs can be made to share a bottleneck, so
// that their datagrams wait in one queue drained at one rate, as flows do
// behind a home router.
#pragma once

#include "p2p/transport/streamservices.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <queue>
#include <random>
#include <vector>

namespace p2ptest {

struct LinkConfig {
    double loss = 0;            // chance a datagram is dropped
    double duplicate = 0;       // chance a second copy arrives
    double reorder = 0;         // chance a datagram is held back
    int64_t delayUs = 1000;     // one-way delay
    int64_t reorderUs = 3000;   // up to this much extra for a held-back one
    double bytesPerSecond = 6.0e6;
    size_t queueBytes = 256 * 1024;  // drop-tail beyond this
    // What the link carries per datagram beyond it (IP and UDP headers):
    // takes rate and queue room, is not handed to the receiver.
    size_t overheadBytes = 0;
    bool blackhole = false;     // drops everything
};

class VirtualNet;

// One side's socket and timer.
class VirtualEndpoint : public p2p::StreamPacketSender, public p2p::StreamTimer {
public:
    VirtualEndpoint(VirtualNet* net, int side) : m_net(net), m_side(side), m_bottleneck(side) {}

    p2p::SendResult SendPacket(const uint8_t* data, size_t len) override;
    void SetTimer(int64_t atMs) override;
    void CancelTimer() override;

    // Where arriving datagrams and timer wake-ups go.
    std::function<void(const uint8_t*, size_t)> onPacket;
    std::function<void()> onTimer;
    // Seen by tests: when each datagram was sent (virtual ms), and wake-ups.
    std::vector<int64_t> sendTimes;
    size_t timerFires = 0;
    bool recordSends = false;
    bool wouldBlock = false;  // the socket refuses datagrams for now
    // Seen by benchmarks: each datagram the bottleneck takes, with how long
    // it waits there before its first byte goes out; and the ones it drops
    // because its queue is full.
    std::function<void(int64_t waitUs, size_t len)> onQueued;
    size_t queueDrops = 0;

private:
    friend class VirtualNet;
    VirtualNet* m_net;
    int m_side;
    int m_bottleneck;  // whose queue and link rate its datagrams take
    uint64_t m_timerGeneration = 0;
    int64_t m_queueFreeUs = 0;
};

class VirtualNet : public p2p::StreamClock {
public:
    explicit VirtualNet(uint32_t seed);

    int64_t Milliseconds() override { return m_nowUs / 1000; }
    int64_t Microseconds() override { return m_nowUs; }
    int64_t NowUs() const { return m_nowUs; }

    VirtualEndpoint& End(int side) { return m_ends[side]; }
    // The direction from `side` to its partner.
    LinkConfig& Link(int side) { return m_links[side]; }
    // Two more endpoints, talking to each other; answers the first one's
    // number (the second is one more). References stay valid.
    int AddPair();
    // From now on datagrams from `side` wait in the queue of those from
    // `owner`, at the rate and queue size of Link(owner); loss, delay,
    // duplication and reordering stay those of Link(side).
    void ShareBottleneck(int side, int owner) { m_ends[side].m_bottleneck = m_ends[owner].m_bottleneck; }

    // Hands a datagram to `side` as if it came off the wire, now.
    void Inject(int side, const std::vector<uint8_t>& datagram);
    // Runs events until `done` holds or virtual time passes `untilMs`;
    // answers whether `done` held.
    bool RunUntil(const std::function<bool()>& done, int64_t untilMs);
    uint32_t Random() { return m_random(); }

private:
    friend class VirtualEndpoint;
    struct Event {
        int64_t atUs;
        uint64_t order;
        std::function<void()> action;
        bool operator>(const Event& o) const { return atUs != o.atUs ? atUs > o.atUs : order > o.order; }
    };

    void Post(int64_t atUs, std::function<void()> action);
    void Transmit(int from, const uint8_t* data, size_t len);
    double Chance() { return std::uniform_real_distribution<double>(0, 1)(m_random); }

    std::mt19937 m_random;
    int64_t m_nowUs = 0;
    uint64_t m_order = 0;
    std::priority_queue<Event, std::vector<Event>, std::greater<Event>> m_events;
    std::deque<VirtualEndpoint> m_ends;
    std::deque<LinkConfig> m_links;
};

}  // namespace p2ptest
