// A reliable, ordered byte stream over one datagram path (docs/protocol.md,
// "Reliable stream").
//
// The stream is a state machine without threads or blocking: datagrams come
// in through OnPacket, a writable socket through OnWritable, the wake-up of
// its one timer through OnTimer; everything it sends goes through the
// StreamPacketSender. Both sides call Start: the handshake is symmetric, so
// it works whoever starts first and when both start at once.
//
// Sending keeps the unacknowledged bytes in one ring and a scoreboard of the
// segments in flight (SACK, RFC 2018 and RFC 6675). Loss is decided by
// transmission order: a segment is lost once three segments sent after it
// have arrived, which also finds a lost retransmission without waiting for
// the time-out. Congestion control models the path's rate and round trip
// (CongestionControl, fed by DeliveryRate) and sends leave paced at the
// modelled rate; the time-out is RFC 6298 with round trips taken from
// timestamp echoes (RFC 7323), so retransmissions never spoil a sample.
//
// Receiving keeps the bytes in one ring as large as the advertised window,
// with a capped table of out-of-order ranges; segments outside the window
// are dropped. Both rings start at a megabyte and grow towards the path's
// bandwidth-delay product: the send ring while the window the stream could
// use is more than half of it, the receive ring while the peer sends
// more than half of it in a round trip. Neither grows past kMaxBuffer,
// whatever the peer sends.
//
// Events to the reader (SE_OPEN, SE_READ, SE_WRITE, SE_CLOSE) are raised only
// from OnPacket, OnTimer and OnWritable, never from inside Read, Write or
// Close, and the handler may delete the stream. After Close the holder hears
// only of a close that could not finish (the peer went silent or reset
// before it acknowledged everything): SE_CLOSE with that error.
//
// The idle time-out counts from the last datagram heard from the peer
// (its two conversation ids), whatever the stream made of it.
#pragma once

#include "p2p/transport/congestioncontrol.h"
#include "p2p/transport/deliveryrate.h"
#include "p2p/transport/receivequeue.h"
#include "p2p/transport/rtoestimator.h"
#include "p2p/transport/segment.h"
#include "p2p/base/liveness.h"
#include "p2p/base/stream.h"
#include "p2p/transport/streamservices.h"
#include "p2p/transport/bytering.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace p2p {

class ReliableStream : public StreamInterface {
public:
    static constexpr size_t kDefaultSegmentSize = 1200;
    static constexpr size_t kMinSegmentSize = 256;
    static constexpr size_t kMaxSegmentSize = 65507;  // the largest UDP payload
    static constexpr size_t kDefaultSendBuffer = 1024 * 1024;
    static constexpr size_t kDefaultReceiveBuffer = 1024 * 1024;
    // What either ring may grow to: a 32-bit host holds a few tunnels.
    static constexpr size_t kMaxBuffer = 8 * 1024 * 1024;
    static constexpr int64_t kDelayedAckMs = 40;
    // In a receive batch, in-order data is acknowledged at least every this
    // many full segments (and every eighth of the receive buffer).
    static constexpr size_t kMaxAckStride = 16;
    static constexpr size_t kInitialDupThresh = 3;  // RFC 6675, 2
    static constexpr size_t kMaxDupThresh = 64;
    static constexpr int64_t kDefaultKeepaliveMs = 10000;
    static constexpr int64_t kDefaultIdleTimeoutMs = 30000;
    static constexpr int kRetransmitsPerIdleTimeout = 4;

    struct Stats {
        uint64_t segments_sent = 0;
        uint64_t retransmissions = 0;
        uint64_t timeouts = 0;
        uint64_t segments_received = 0;
        uint64_t segments_dropped = 0;  // not ours, malformed or outside the window
    };

    // The three services must outlive the stream. `localConv` is the id this
    // side chose, `remoteConv` the peer's, both from the signalling.
    ReliableStream(StreamPacketSender* sender, StreamClock* clock, StreamTimer* timer,
                   uint32_t localConv, uint32_t remoteConv,
                   size_t sendBuffer = kDefaultSendBuffer, size_t receiveBuffer = kDefaultReceiveBuffer);
    // An open connection is reset; keep the stream until it terminates to
    // let a graceful close finish.
    ~ReliableStream() override;

    // *** Settings, before Start ***
    // The largest datagram sent, header included (the path MTU minus IP
    // and UDP headers). May also change later; in-flight data is split.
    void SetSegmentSize(size_t bytes);
    size_t SegmentSize() const { return m_segmentSize; }
    // A random number from the caller's generator.
    void SetInitialSequence(uint32_t iss) { m_iss = iss; }
    // A peer silent for `idleTimeoutMs` is given up. Both sides use the same
    // time-out, so retransmissions are never further apart than a quarter
    // of it: a back-off beyond that would outlast the peer's patience.
    void SetKeepalive(int64_t intervalMs, int64_t idleTimeoutMs);
    // Told once, when the connection has fully ended (0 after a graceful
    // close both ways); the handler may delete the stream.
    void SetTerminatedHandler(std::function<void(int)> handler) { m_onTerminated = std::move(handler); }

    // *** Driving ***
    void Start();
    void OnPacket(const uint8_t* data, size_t len);
    void OnWritable();
    void OnTimer();
    // Around datagrams read in one go from a socket: ACKs owed for in-order
    // data wait for the end of the batch, so one ACK answers what the
    // socket held (up to kMaxAckStride segments). Gaps, duplicates, FINs and
    // PINGs are still answered at once.
    void BeginReceiveBatch() { m_inBatch = true; }
    void EndReceiveBatch();
    // Resets the connection: the peer sees SE_CLOSE with an error.
    void Abort(int error = kErrorAborted);

    // *** StreamInterface methods ***
    StreamState GetState() const override;
    StreamResult Read(void* buffer, size_t buffer_len, size_t* read, int* error) override;
    StreamResult Write(const void* data, size_t data_len, size_t* written, int* error) override;
    void Close() override;

    bool IsTerminated() const { return m_state == State::Closed; }
    int Error() const { return m_error; }
    const Stats& GetStats() const { return m_stats; }
    const RtoEstimator& Rto() const { return m_rto; }
    size_t CongestionWindow() const { return m_cc.Cwnd(); }
    const CongestionControl& Congestion() const { return m_cc; }
    size_t BufferedSendBytes() const { return m_sendRing.Size(); }
    size_t SendBufferSize() const { return m_sendRing.Capacity(); }
    size_t ReceiveBufferSize() const { return m_recv.Capacity(); }
    size_t ReceiveWindow() const { return m_recv.Window(); }
    size_t ReadableBytes() const { return m_recv.Readable(); }
    size_t SegmentsInFlight() const { return m_sent.size(); }
    // Segments sent later that must arrive before one counts as lost.
    size_t ReorderThreshold() const { return m_dupThresh; }

private:
    enum class State { Idle, SynSent, SynReceived, Established, TimeWait, Closed };
    enum class SegState : uint8_t { InFlight, Lost, Sacked };

    // One transmitted segment, in sequence order.
    struct Sent {
        uint64_t pos;    // first sequence position
        uint32_t len;    // positions taken: data, plus one for FIN
        bool fin;
        SegState state;
        uint64_t order;  // transmission count when last sent
        bool retransmitted;
        uint32_t rtxStamp;  // timestamp of its last retransmission
        SegmentStamp rate;  // the delivery state when last sent
    };

    static constexpr int64_t kNever = INT64_MAX;

    int64_t Now() { return m_clock->Milliseconds(); }
    // The microsecond clock, read once per burst of work: under Wine a
    // read costs about as much as the rest of a segment's bookkeeping.
    int64_t ReadClockUs() { return m_nowUs = m_clock->Microseconds(); }
    size_t Mss() const { return m_segmentSize - Segment::kHeaderSize; }
    uint64_t RcvNext() const;
    uint64_t FinPos() const { return 1 + m_dataWritten; }

    void HandleSegment(const Segment& seg);
    void HandleHandshake(const Segment& seg);
    void HandleSynchronized(const Segment& seg);
    bool ProcessAck(const Segment& seg, uint64_t seqPos, bool hasData);
    void ProcessSack(const Segment& seg);
    void DetectLoss();
    void ProcessData(const Segment& seg, uint64_t seqPos);
    void Established();
    void CheckClosed();

    void TrySend();
    bool SendNewSegment(bool ignoreWindow);
    bool Retransmit(size_t index);
    SendResult Transmit(uint8_t flags, uint64_t pos, size_t dataLen, size_t sackRoom);
    void SendAck(uint8_t extraFlags = 0);
    void SendHandshake();
    void SendReset();
    void SetState(Sent& s, SegState state);
    void NoteDelivered(uint64_t order);
    void CheckSpurious(const Sent& s, uint32_t echo);
    // Pacing: whether a segment may leave now; if not, the wake-up is set.
    bool PacingAllows();
    void Paced(size_t bytes);
    void GrowSendRing();
    void MeasureReceiveRound(size_t newBytes, uint32_t echo);

    void ProcessDue();
    void OnRetransmitTimeout();
    void ArmTimer();
    void QueueEvent(int events, int error);
    // Raises queued events; false when the handler deleted the stream.
    bool DeliverEvents();
    void Terminate(int error, bool tellReader);

    StreamPacketSender* m_sender;
    StreamClock* m_clock;
    StreamTimer* m_timer;
    uint32_t m_localConv;
    uint32_t m_remoteConv;
    size_t m_segmentSize = kDefaultSegmentSize;
    std::vector<uint8_t> m_packet;
    Stats m_stats;
    LivenessToken m_liveness;
    std::function<void(int)> m_onTerminated;

    State m_state = State::Idle;
    int m_error = 0;
    bool m_socketBlocked = false;
    int64_t m_startedAt = 0;
    int64_t m_lastReceive = 0;
    int64_t m_keepaliveMs = kDefaultKeepaliveMs;
    int64_t m_idleTimeoutMs = kDefaultIdleTimeoutMs;

    // Sending. Positions: 0 is the SYN, 1 + k data byte k, then the FIN.
    uint32_t m_iss = 0;
    uint64_t m_sndUna = 0;
    uint64_t m_sndNxt = 0;
    uint64_t m_sndWnd = 0;
    uint64_t m_wl1 = 0, m_wl2 = 0;
    ByteRing m_sendRing;
    uint64_t m_ringOffset = 0;   // data offset of the ring's oldest byte
    uint64_t m_dataWritten = 0;  // data bytes ever accepted by Write
    bool m_finQueued = false;
    bool m_finSent = false;
    bool m_finAcked = false;
    std::deque<Sent> m_sent;
    uint64_t m_order = 0;
    // The highest transmission orders known delivered, highest first, as
    // many as the reordering threshold.
    std::vector<uint64_t> m_delivered;
    size_t m_dupThresh = kInitialDupThresh;  // grows when reordering fooled it
    uint64_t m_highSacked = 0;
    size_t m_pipe = 0;
    size_t m_lostCount = 0;

    // Congestion control and pacing.
    CongestionControl m_cc;
    DeliveryRate m_rate;
    uint64_t m_recoverPoint = 0;  // SND.NXT at the last time-out
    int64_t m_paceAtUs = INT64_MIN;  // when the next segment may leave
    int64_t m_nowUs = 0;             // the last ReadClockUs
    RtoEstimator m_rto;

    // Receiving. Positions: 0 is the peer's SYN, 1 + k data byte k.
    uint32_t m_irs = 0;
    ReceiveQueue m_recv;
    uint64_t m_peerFinPos = 0;  // 0 while no FIN has been seen
    bool m_peerFinDone = false;
    uint32_t m_tsRecent = 0;
    uint64_t m_lastAckSent = 0;
    uint64_t m_advertisedEdge = 0;
    size_t m_unackedBytes = 0;
    bool m_ackNow = false;
    bool m_inBatch = false;
    bool m_ackOwed = false;  // due at the end of the receive batch
    size_t m_largestSegment = 0;
    // The round trip as the receiver sees it, from the echoes on data
    // (RFC 7323, 4.1), and what arrived in order in the current one.
    int64_t m_rcvRttMs = -1;
    int64_t m_rcvRoundStart = 0;
    size_t m_rcvRoundBytes = 0;

    // The reader's side.
    bool m_appClosed = false;
    bool m_readBlocked = true;
    bool m_writeBlocked = true;
    bool m_closeSignalled = false;
    bool m_flushFailed = false;  // SE_CLOSE with an error is due after Close
    int m_pendingEvents = 0;
    int m_pendingError = 0;
    bool m_terminatedPending = false;

    // Deadlines; kNever when not set.
    int64_t m_rtoAt = kNever;
    int64_t m_ackAt = kNever;
    int64_t m_keepaliveAt = kNever;
    int64_t m_idleAt = kNever;
    int64_t m_timeWaitAt = kNever;
    int64_t m_eventAt = kNever;
    int64_t m_paceAt = kNever;
    int64_t m_armedAt = kNever;
};

}  // namespace p2p
