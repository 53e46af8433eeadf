// One bulk transfer between two reliable streams on a simulated path
// (tests/p2p/transport/virtualpipe.h), for the path benchmark: the stream on
// endpoint `first` always has data to send, the one on `first + 1` reads
// everything as soon as it can. Between BeginWindow and EndWindow the flow
// counts the data bytes that reach the receiver for the first time, the
// sender's retransmissions and time-outs, the datagrams the bottleneck
// dropped and how long each data datagram waited in the bottleneck's queue.
//
// The flow lives on the net's virtual clock only: it must outlive every
// event it started there, so keep it until the net's run is over.
#pragma once

#include "bench/deliverycount.h"
#include "p2p/base/sigslot.h"
#include "p2p/transport/reliablestream.h"
#include "tests/p2p/transport/virtualpipe.h"

#include <cstdint>
#include <memory>
#include <vector>

class CPathFlow : public p2p::has_slots<> {
public:
    // 0 leaves a buffer at the stream's own size.
    struct Buffers {
        size_t send = 0;
        size_t receive = 0;
    };

    struct Window {
        double seconds = 0;
        uint64_t bytes = 0;  // reaching the receiver for the first time
        p2p::ReliableStream::Stats senderStats;  // what happened in the window
        size_t queueDrops = 0;  // of data datagrams, at the bottleneck
        std::vector<int64_t> queueWaitsUs;  // one per data datagram taken
        int64_t smoothedRttMs = 0;  // the sender's, at the end
    };

    // `net` outlives the flow; endpoints `first` and `first + 1` are its.
    CPathFlow(p2ptest::VirtualNet* net, int first, size_t segmentSize, const Buffers& buffers);
    CPathFlow(const CPathFlow&) = delete;
    CPathFlow& operator=(const CPathFlow&) = delete;

    void Start();
    void BeginWindow();
    void EndWindow();
    const Window& Measured() const { return m_window; }

private:
    void OnSenderEvent(p2p::StreamInterface* stream, int events, int error);
    void OnReceiverEvent(p2p::StreamInterface* stream, int events, int error);

    p2ptest::VirtualNet* m_net;
    int m_first;
    std::unique_ptr<p2p::ReliableStream> m_streams[2];
    std::vector<uint8_t> m_chunk;
    std::unique_ptr<CDeliveryCount> m_delivered;
    uint64_t m_deliveredAtStart = 0;
    bool m_inWindow = false;
    int64_t m_windowStartUs = 0;
    size_t m_dropsAtStart = 0;
    p2p::ReliableStream::Stats m_statsAtStart;
    Window m_window;
};
