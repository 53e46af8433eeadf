// Two transport channels on the current library thread, linked the way two
// sessions would link them, and a one-way transfer through their streams:
// what the channel and flood benchmarks share. Everything runs from the
// thread's window messages, as in the product.
#pragma once

#include "p2p/base/sigslot.h"
#include "p2p/transport/basicportallocator.h"
#include "p2p/transport/p2ptransportchannel.h"

#include <cstdint>
#include <memory>
#include <vector>

class CChannelPair : public p2p::has_slots<> {
public:
    struct Transfer {
        double rate = 0;  // MB/s from the first write to the last byte read; 0 if not all came
        uint64_t received = 0;
        size_t segmentSize = 0;
        p2p::ReliableStream::Stats senderStats;
        uint64_t timerWakeups = 0;  // of both channels, during the transfer
        uint64_t datagramsRead = 0;  // by both channels, during the transfer
        // From the last byte read until no socket notice waits in the
        // thread's queue any more.
        double busyAfterMs = 0;
    };

    // `networks` outlives the pair; `maxSegment` 0 sizes segments to the
    // path MTU.
    CChannelPair(p2p::NetworkManager* networks, const p2p::SocketAddress& stunServer, size_t maxSegment);
    ~CChannelPair();
    CChannelPair(const CChannelPair&) = delete;
    CChannelPair& operator=(const CChannelPair&) = delete;

    // Gathers and checks on both sides until both are writable: the
    // milliseconds that took, or -1 after 30 s.
    double Connect();
    // The receiving side's socket on the selected path (nil before).
    p2p::SocketAddress ReceiverAddress() const;
    // `bytes` written at the first channel's stream and read at the other's,
    // for at most `timeoutSeconds`.
    Transfer Run(uint64_t bytes, double timeoutSeconds);

    p2p::P2PTransportChannel* sender() const { return m_a.get(); }
    p2p::P2PTransportChannel* receiver() const { return m_b.get(); }

private:
    void OnCandidates(p2p::TransportChannel* from, const std::vector<const p2p::XmlElement*>& candidates);
    void OnWritable(p2p::TransportChannel* channel);

    p2p::BasicPortAllocator m_allocator;
    std::unique_ptr<p2p::P2PTransportChannel> m_a, m_b;
    int m_writable = 0;
    std::vector<uint8_t> m_buffer;
};
