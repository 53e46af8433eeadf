#include "tests/p2p/transport/virtualpipe.h"

#include <algorithm>
#include <memory>

namespace p2ptest {

p2p::SendResult VirtualEndpoint::SendPacket(const uint8_t* data, size_t len) {
    if (wouldBlock)
        return p2p::SendResult::WouldBlock;
    if (recordSends)
        sendTimes.push_back(m_net->Milliseconds());
    m_net->Transmit(m_side, data, len);
    return p2p::SendResult::Sent;
}

void VirtualEndpoint::SetTimer(int64_t atMs) {
    uint64_t generation = ++m_timerGeneration;
    m_net->Post(std::max(atMs * 1000, m_net->NowUs()), [this, generation] {
        if (generation != m_timerGeneration)
            return;
        ++timerFires;
        if (onTimer)
            onTimer();
    });
}

void VirtualEndpoint::CancelTimer() { ++m_timerGeneration; }

VirtualNet::VirtualNet(uint32_t seed) : m_random(seed) { AddPair(); }

int VirtualNet::AddPair() {
    int first = int(m_ends.size());
    for (int side = first; side < first + 2; ++side) {
        m_ends.emplace_back(this, side);
        m_links.emplace_back();
    }
    return first;
}

void VirtualNet::Post(int64_t atUs, std::function<void()> action) {
    m_events.push(Event{atUs, ++m_order, std::move(action)});
}

void VirtualNet::Transmit(int from, const uint8_t* data, size_t len) {
    LinkConfig& link = m_links[from];
    VirtualEndpoint& sender = m_ends[from];
    if (link.blackhole)
        return;
    // The bottleneck: a queue drained at the link's rate, dropping at the tail.
    const LinkConfig& shape = m_links[sender.m_bottleneck];
    int64_t& queueFreeUs = m_ends[sender.m_bottleneck].m_queueFreeUs;
    double wireLen = double(len + shape.overheadBytes);
    int64_t start = std::max(m_nowUs, queueFreeUs);
    double queuedBytes = double(start - m_nowUs) * shape.bytesPerSecond / 1e6;
    if (queuedBytes + wireLen > double(shape.queueBytes)) {
        ++sender.queueDrops;
        return;
    }
    int64_t done = start + int64_t(wireLen * 1e6 / shape.bytesPerSecond);
    queueFreeUs = done;
    if (sender.onQueued)
        sender.onQueued(start - m_nowUs, len);
    if (Chance() < link.loss)
        return;
    auto packet = std::make_shared<std::vector<uint8_t>>(data, data + len);
    int to = from ^ 1;
    int copies = Chance() < link.duplicate ? 2 : 1;
    for (int i = 0; i < copies; ++i) {
        int64_t at = done + link.delayUs;
        if (i > 0 || Chance() < link.reorder)
            at += int64_t(Chance() * double(link.reorderUs));
        Post(at, [this, to, packet] {
            if (m_ends[to].onPacket)
                m_ends[to].onPacket(packet->data(), packet->size());
        });
    }
}

void VirtualNet::Inject(int side, const std::vector<uint8_t>& datagram) {
    if (m_ends[side].onPacket)
        m_ends[side].onPacket(datagram.data(), datagram.size());
}

bool VirtualNet::RunUntil(const std::function<bool()>& done, int64_t untilMs) {
    while (!done()) {
        if (m_events.empty() || m_events.top().atUs > untilMs * 1000) {
            m_nowUs = std::max(m_nowUs, untilMs * 1000);
            return done();
        }
        Event e = m_events.top();
        m_events.pop();
        m_nowUs = std::max(m_nowUs, e.atUs);
        e.action();
    }
    return true;
}

}  // namespace p2ptest
