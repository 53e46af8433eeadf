#include "bench/pathflow.h"

#include "p2p/transport/segment.h"

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr uint32_t kConversationBase = 0x50A70000;
constexpr size_t kLargestHeader = p2p::Segment::kHeaderSize + p2p::Segment::kMaxSackBlocks * p2p::Segment::kSackBlockSize;

}  // namespace

CPathFlow::CPathFlow(p2ptest::VirtualNet* net, int first, size_t segmentSize, const Buffers& buffers)
    : m_net(net), m_first(first), m_chunk(kChunk, 0x5A) {
    for (int side = 0; side < 2; ++side) {
        p2ptest::VirtualEndpoint* end = &net->End(first + side);
        uint32_t local = kConversationBase + uint32_t(first + side);
        uint32_t remote = kConversationBase + uint32_t(first + 1 - side);
        // Unset buffers stay the stream's defaults, whatever they become.
        if (buffers.send == 0 && buffers.receive == 0) {
            m_streams[side] = std::make_unique<p2p::ReliableStream>(end, net, end, local, remote);
        } else {
            size_t send = buffers.send ? buffers.send : p2p::ReliableStream::kDefaultSendBuffer;
            size_t receive = buffers.receive ? buffers.receive : p2p::ReliableStream::kDefaultReceiveBuffer;
            m_streams[side] = std::make_unique<p2p::ReliableStream>(end, net, end, local, remote, send, receive);
        }
        p2p::ReliableStream* stream = m_streams[side].get();
        stream->SetSegmentSize(segmentSize);
        uint32_t iss = net->Random();
        stream->SetInitialSequence(iss);
        if (side == 0)
            m_delivered = std::make_unique<CDeliveryCount>(iss);
        end->onTimer = [stream] { stream->OnTimer(); };
    }
    net->End(first).onPacket = [this](const uint8_t* data, size_t len) { m_streams[0]->OnPacket(data, len); };
    net->End(first + 1).onPacket = [this](const uint8_t* data, size_t len) {
        m_delivered->OnDatagram(data, len);
        m_streams[1]->OnPacket(data, len);
    };
    m_streams[0]->SignalEvent.connect(this, &CPathFlow::OnSenderEvent);
    m_streams[1]->SignalEvent.connect(this, &CPathFlow::OnReceiverEvent);
    net->End(first).onQueued = [this](int64_t waitUs, size_t len) {
        // Only data counts: anything longer than the largest header.
        if (m_inWindow && len > kLargestHeader)
            m_window.queueWaitsUs.push_back(waitUs);
    };
}

void CPathFlow::Start() {
    m_streams[0]->Start();
    m_streams[1]->Start();
}

void CPathFlow::BeginWindow() {
    m_inWindow = true;
    m_window = Window();
    m_windowStartUs = m_net->NowUs();
    m_deliveredAtStart = m_delivered->Bytes();
    m_dropsAtStart = m_net->End(m_first).queueDrops;
    m_statsAtStart = m_streams[0]->GetStats();
}

void CPathFlow::EndWindow() {
    m_inWindow = false;
    m_window.seconds = double(m_net->NowUs() - m_windowStartUs) / 1e6;
    m_window.bytes = m_delivered->Bytes() - m_deliveredAtStart;
    m_window.queueDrops = m_net->End(m_first).queueDrops - m_dropsAtStart;
    const p2p::ReliableStream::Stats& now = m_streams[0]->GetStats();
    p2p::ReliableStream::Stats& d = m_window.senderStats;
    d.segments_sent = now.segments_sent - m_statsAtStart.segments_sent;
    d.retransmissions = now.retransmissions - m_statsAtStart.retransmissions;
    d.timeouts = now.timeouts - m_statsAtStart.timeouts;
    d.segments_received = now.segments_received - m_statsAtStart.segments_received;
    d.segments_dropped = now.segments_dropped - m_statsAtStart.segments_dropped;
    m_window.smoothedRttMs = m_streams[0]->Rto().Srtt();
}

void CPathFlow::OnSenderEvent(p2p::StreamInterface* stream, int events, int /*error*/) {
    if (!(events & (p2p::SE_OPEN | p2p::SE_WRITE)))
        return;
    for (;;) {
        size_t written = 0;
        if (stream->Write(m_chunk.data(), m_chunk.size(), &written, nullptr) != p2p::SR_SUCCESS)
            return;
    }
}

void CPathFlow::OnReceiverEvent(p2p::StreamInterface* stream, int events, int /*error*/) {
    if (!(events & p2p::SE_READ))
        return;
    for (;;) {
        size_t read = 0;
        if (stream->Read(m_chunk.data(), m_chunk.size(), &read, nullptr) != p2p::SR_SUCCESS)
            return;
    }
}
