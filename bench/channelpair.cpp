/*
 * Joins two transport channels in one process by handing each one's candidates straight to the
 * other, then times a one-way transfer between them. The constructor wires the signals, Connect
 * has to make both channels writable, and Run then opens a stream on each, writing on one side and
 * reading on the other through one shared buffer. Progress is made while PumpUntil dispatches the
 * thread's messages, so the calls belong on that thread.
 */
#include "bench/channelpair.h"

#include "bench/benchloop.h"
#include "engine/win32msgsocketserver.h"
#include "tests/common/messagepump.h"

#include <windows.h>

#include <functional>

namespace {

// A stream's events handed to a function.
struct CStreamEvents : p2p::has_slots<> {
    std::function<void()> on;
    void OnEvent(p2p::StreamInterface* /*stream*/, int /*events*/, int /*error*/) { on(); }
};

// The cast is unchecked and relies on this allocator making P2PTransportChannels; the caller takes
// ownership.
p2p::P2PTransportChannel* MakeChannel(p2p::BasicPortAllocator* allocator, bool controlling) {
    return static_cast<p2p::P2PTransportChannel*>(allocator->CreateChannel("bench", controlling));
}

// Dispatches the thread's messages until none of them is a socket notice:
// the milliseconds that took, at most `limitMs`.
double WorkOffSocketNotices(double limitMs) {
    const double start = Seconds();
    MSG msg;
    // This peek removes nothing and only asks whether a notice waits; the peek below takes
    // whatever message is next, so other messages keep their turn.
    while (PeekMessageW(&msg, nullptr, WM_SOCKETEVENT, WM_SOCKETEVENT, PM_NOREMOVE) &&
           (Seconds() - start) * 1000 < limitMs) {
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return (Seconds() - start) * 1000;
}

}  // namespace

CChannelPair::CChannelPair(p2p::NetworkManager* networks, const p2p::SocketAddress& stunServer, size_t maxSegment)
    : m_allocator(networks, stunServer), m_buffer(65536, 0x5A) {
    // Set first, so that the size is in place when the channels are created.
    m_allocator.set_max_segment_size(maxSegment);
    m_a.reset(MakeChannel(&m_allocator, true));
    m_b.reset(MakeChannel(&m_allocator, false));
    for (p2p::P2PTransportChannel* channel : {m_a.get(), m_b.get()}) {
        channel->SignalCandidatesReady.connect(this, &CChannelPair::OnCandidates);
        channel->SignalWritable.connect(this, &CChannelPair::OnWritable);
    }
}

CChannelPair::~CChannelPair() {
    // Drain what the channels leave queued before they go.
    PumpUntil([] { return false; }, 50);
}

void CChannelPair::OnCandidates(p2p::TransportChannel* from, const std::vector<const p2p::XmlElement*>& candidates) {
    (from == m_a.get() ? m_b : m_a)->OnRemoteCandidates(candidates);
}

void CChannelPair::OnWritable(p2p::TransportChannel* /*channel*/) {
    // Connect waits for a count of exactly 2 that is not reset, so it fits one Connect per pair
    // and one signal per channel.
    ++m_writable;
}

double CChannelPair::Connect() {
    const double begin = Seconds();
    m_a->Connect();
    m_b->Connect();
    if (!PumpUntil([&] { return m_writable == 2; }, 30000)) return -1;
    return (Seconds() - begin) * 1000;
}

p2p::SocketAddress CChannelPair::ReceiverAddress() const {
    int socketId = -1;
    p2p::StunAddress remote;
    // Ids from kTcpSocketIdBase up do not index Ports(), so a TCP path gives a nil address too.
    if (!m_b->agent().GetSelectedPair(&socketId, &remote) || socketId >= p2p::P2PTransportChannel::kTcpSocketIdBase)
        return p2p::SocketAddress();
    return m_b->Ports()[socketId].host;
}

CChannelPair::Transfer CChannelPair::Run(uint64_t bytes, double timeoutSeconds) {
    Transfer result;
    p2p::StreamInterface* sa = m_a->CreateStream(1, 2);
    p2p::StreamInterface* sb = m_b->CreateStream(2, 1);
    if (!sa || !sb) return result;
    result.segmentSize = m_a->stream()->SegmentSize();
    uint64_t sent = 0;
    double start = 0, end = 0;
    CStreamEvents ea, eb;
    ea.on = [&] {
        if (start == 0) start = Seconds();
        while (sent < bytes) {
            size_t n = 0;
            // Asks for no more than is left, so exactly `bytes` are written: with 10,000 left,
            // want is 10,000 and not 65,536.
            const size_t want = bytes - sent < m_buffer.size() ? size_t(bytes - sent) : m_buffer.size();
            // A write that does not succeed ends the loop; the next event resumes at `sent`.
            if (sa->Write(m_buffer.data(), want, &n, nullptr) != p2p::SR_SUCCESS) return;
            sent += n;
        }
    };
    eb.on = [&] {
        size_t n = 0;
        while (sb->Read(m_buffer.data(), m_buffer.size(), &n, nullptr) == p2p::SR_SUCCESS) result.received += n;
        if (result.received >= bytes && end == 0) end = Seconds();
    };
    sa->SignalEvent.connect(&ea, &CStreamEvents::OnEvent);
    sb->SignalEvent.connect(&eb, &CStreamEvents::OnEvent);
    const uint64_t before = m_a->TimerWakeups() + m_b->TimerWakeups();
    const uint64_t readBefore = m_a->GetStats().datagramsReceived + m_b->GetStats().datagramsReceived;
    PumpUntil([&] { return end != 0; }, static_cast<DWORD>(timeoutSeconds * 1000));
    // Runs before the counters are read, so they include the work done after the last byte.
    if (end != 0) result.busyAfterMs = WorkOffSocketNotices(60000);
    result.datagramsRead = m_a->GetStats().datagramsReceived + m_b->GetStats().datagramsReceived - readBefore;
    result.senderStats = m_a->stream()->GetStats();
    result.timerWakeups = m_a->TimerWakeups() + m_b->TimerWakeups() - before;
    if (end != 0) result.rate = Rate(result.received, end - start);
    return result;
}
