#include "fakeicenetwork.h"

#include <algorithm>

namespace p2ptest {

p2p::SendResult FakeSide::SendTo(int socketId, const p2p::StunAddress& to, const uint8_t* data, size_t len) {
    sent.push_back(SentDatagram{m_net->Milliseconds(), socketId, to, std::vector<uint8_t>(data, data + len)});
    m_net->Transmit(this, socketId, to, std::vector<uint8_t>(data, data + len));
    return p2p::SendResult::Sent;
}

void FakeSide::SetTimer(int64_t atMs) {
    const uint64_t generation = ++m_timerGeneration;
    m_net->Post(atMs, [this, generation] {
        if (generation == m_timerGeneration && onTimer) onTimer();
    });
}

FakeSide* FakeIceNetwork::AddSide() {
    m_sides.push_back(std::unique_ptr<FakeSide>(new FakeSide(this)));
    return m_sides.back().get();
}

void FakeIceNetwork::Bind(FakeSide* side, int socketId, const p2p::StunAddress& address) {
    m_bound[Key(address)] = Binding{side, socketId};
    m_addresses[{side, socketId}] = address;
}

void FakeIceNetwork::AddNat(const p2p::StunAddress& privateAddress, const p2p::StunAddress& publicAddress) {
    m_natOut[Key(privateAddress)] = publicAddress;
    m_natIn[Key(publicAddress)] = privateAddress;
}

void FakeIceNetwork::Inject(FakeSide* side, int socketId, const p2p::StunAddress& from,
                            const std::vector<uint8_t>& bytes) {
    if (side->onPacket) side->onPacket(socketId, from, bytes);
}

void FakeIceNetwork::Post(int64_t atMs, std::function<void()> action) {
    m_events.push(Event{std::max(atMs, m_nowMs), m_order++, std::move(action)});
}

void FakeIceNetwork::Transmit(FakeSide* from, int socketId, const p2p::StunAddress& to, std::vector<uint8_t> bytes) {
    auto own = m_addresses.find({from, socketId});
    if (own == m_addresses.end()) return;
    if (blocked && blocked(own->second, to)) return;
    if (loss > 0 && std::uniform_real_distribution<double>(0, 1)(m_random) < loss) return;
    p2p::StunAddress source = own->second;
    auto out = m_natOut.find(Key(source));
    if (out != m_natOut.end()) source = out->second;
    p2p::StunAddress destination = to;
    auto in = m_natIn.find(Key(to));
    if (in != m_natIn.end()) destination = in->second;
    auto target = m_bound.find(Key(destination));
    if (target == m_bound.end()) return;
    const Binding binding = target->second;
    Post(m_nowMs + delayMs, [binding, source, bytes] {
        if (binding.side->onPacket) binding.side->onPacket(binding.socketId, source, bytes);
    });
}

bool FakeIceNetwork::RunUntil(const std::function<bool()>& done, int64_t untilMs) {
    while (!done()) {
        if (m_events.empty() || m_events.top().atMs > untilMs) {
            m_nowMs = std::max(m_nowMs, untilMs);
            return done();
        }
        Event event = m_events.top();
        m_events.pop();
        m_nowMs = event.atMs;
        event.action();
    }
    return true;
}

p2p::RandomBytesFunction SeededRandom(uint32_t seed) {
    auto engine = std::make_shared<std::mt19937>(seed);
    return [engine](uint8_t* buffer, size_t size) {
        for (size_t i = 0; i < size; ++i) buffer[i] = static_cast<uint8_t>((*engine)());
        return true;
    };
}

}  // namespace p2ptest
