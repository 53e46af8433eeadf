// An in-memory datagram network on a virtual clock for the connectivity
// checks: sides own sockets bound to addresses; a datagram reaches the
// socket bound to its destination after a delay, unless a filter blocks
// it or seeded random loss takes it. A NAT entry rewrites a private
// source to a public address, and the public address back, so the far
// side sees a peer-reflexive source. Time jumps from event to event.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <random>
#include <vector>

#include "p2p/base/clock.h"
#include "p2p/transport/iceservices.h"

namespace p2ptest {

class FakeIceNetwork;

struct SentDatagram {
    int64_t atMs;
    int socketId;
    p2p::StunAddress to;
    std::vector<uint8_t> bytes;
    uint16_t StunType() const { return bytes.size() >= 2 ? uint16_t(bytes[0] << 8 | bytes[1]) : 0; }
};

// One party's sockets and its one timer.
class FakeSide : public p2p::IcePacketSender, public p2p::StreamTimer {
public:
    p2p::SendResult SendTo(int socketId, const p2p::StunAddress& to, const uint8_t* data, size_t len) override;
    void SetTimer(int64_t atMs) override;
    void CancelTimer() override { ++m_timerGeneration; }

    std::function<void(int socketId, const p2p::StunAddress& from, const std::vector<uint8_t>& bytes)> onPacket;
    std::function<void()> onTimer;
    std::vector<SentDatagram> sent;

private:
    friend class FakeIceNetwork;
    explicit FakeSide(FakeIceNetwork* net) : m_net(net) {}
    FakeIceNetwork* m_net;
    uint64_t m_timerGeneration = 0;
};

class FakeIceNetwork : public p2p::Clock {
public:
    explicit FakeIceNetwork(uint32_t seed = 1) : m_random(seed) {}

    int64_t Milliseconds() override { return m_nowMs; }

    FakeSide* AddSide();
    void Bind(FakeSide* side, int socketId, const p2p::StunAddress& address);
    // Datagrams from `privateAddress` leave as from `publicAddress`, and
    // those to `publicAddress` reach `privateAddress` (a full-cone NAT).
    void AddNat(const p2p::StunAddress& privateAddress, const p2p::StunAddress& publicAddress);
    // Hands a datagram to the socket now, as if it came off the wire.
    void Inject(FakeSide* side, int socketId, const p2p::StunAddress& from, const std::vector<uint8_t>& bytes);
    bool RunUntil(const std::function<bool()>& done, int64_t untilMs);

    double loss = 0;
    int64_t delayMs = 5;
    // Sees the sender's own address and the destination as sent.
    std::function<bool(const p2p::StunAddress& from, const p2p::StunAddress& to)> blocked;

private:
    friend class FakeSide;
    struct Event {
        int64_t atMs;
        uint64_t order;
        std::function<void()> action;
        bool operator>(const Event& o) const { return atMs != o.atMs ? atMs > o.atMs : order > o.order; }
    };
    struct Binding {
        FakeSide* side;
        int socketId;
    };

    void Post(int64_t atMs, std::function<void()> action);
    void Transmit(FakeSide* from, int socketId, const p2p::StunAddress& to, std::vector<uint8_t> bytes);
    static uint64_t Key(const p2p::StunAddress& a) { return uint64_t(a.Ipv4Value()) << 16 | a.port; }

    std::mt19937 m_random;
    int64_t m_nowMs = 0;
    uint64_t m_order = 0;
    std::priority_queue<Event, std::vector<Event>, std::greater<Event>> m_events;
    std::vector<std::unique_ptr<FakeSide>> m_sides;
    std::map<uint64_t, Binding> m_bound;                    // address -> socket
    std::map<std::pair<FakeSide*, int>, p2p::StunAddress> m_addresses;  // socket -> address
    std::map<uint64_t, p2p::StunAddress> m_natOut, m_natIn;
};

// A reproducible stand-in for the system's generator.
p2p::RandomBytesFunction SeededRandom(uint32_t seed);

}  // namespace p2ptest
