#include "p2p/transport/reliablestream.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace p2p {

namespace {

// Maps a 32-bit sequence number to the 64-bit position nearest `ref`.
uint64_t Unwrap(uint32_t wire, uint32_t base, uint64_t ref) {
    int32_t delta = int32_t(wire - uint32_t(base + ref));
    if (delta < 0 && uint64_t(-int64_t(delta)) > ref)
        return 0;
    return uint64_t(int64_t(ref) + delta);
}

}  // namespace

ReliableStream::ReliableStream(StreamPacketSender* sender, StreamClock* clock, StreamTimer* timer,
                               uint32_t localConv, uint32_t remoteConv, size_t sendBuffer, size_t receiveBuffer)
    : m_sender(sender),
      m_clock(clock),
      m_timer(timer),
      m_localConv(localConv),
      m_remoteConv(remoteConv),
      m_packet(kMaxSegmentSize),
      m_alive(std::make_shared<bool>(true)),
      m_sendRing(std::max<size_t>(sendBuffer, 1)),
      m_recv(std::max<size_t>(receiveBuffer, 1)) {
    std::random_device rd;
    m_iss = rd();
    m_rto.SetMaxRto(m_idleTimeoutMs / kRetransmitsPerIdleTimeout);
}

ReliableStream::~ReliableStream() {
    *m_alive = false;
    if (m_state != State::Idle && m_state != State::Closed && m_state != State::TimeWait)
        SendReset();
    m_timer->CancelTimer();
}

void ReliableStream::SetSegmentSize(size_t bytes) {
    m_segmentSize = std::clamp(bytes, kMinSegmentSize, kMaxSegmentSize);
}

void ReliableStream::SetKeepalive(int64_t intervalMs, int64_t idleTimeoutMs) {
    m_keepaliveMs = std::max<int64_t>(intervalMs, 1);
    m_idleTimeoutMs = std::max<int64_t>(idleTimeoutMs, 1);
    m_rto.SetMaxRto(m_idleTimeoutMs / kRetransmitsPerIdleTimeout);
}

uint64_t ReliableStream::RcvNext() const { return 1 + m_recv.NextOffset() + (m_peerFinDone ? 1 : 0); }

// *** Driving ***

void ReliableStream::Start() {
    if (m_state != State::Idle)
        return;
    int64_t now = Now();
    m_startedAt = now;
    m_lastReceive = now;
    // RFC 5681, 3.1: the initial window.
    m_cwnd = std::min(4 * Mss(), std::max<size_t>(2 * Mss(), 4380));
    m_state = State::SynSent;
    SendHandshake();
    m_rtoAt = now + m_rto.Rto();
    m_idleAt = now + m_idleTimeoutMs;
    ArmTimer();
}

void ReliableStream::OnPacket(const uint8_t* data, size_t len) {
    Segment seg;
    if (!ParseSegment(data, len, &seg) || seg.receiver_conv != m_localConv || seg.sender_conv != m_remoteConv ||
        m_state == State::Idle || m_state == State::Closed) {
        ++m_stats.segments_dropped;
        return;
    }
    // Timers first: a flood of datagrams must not starve the time-out.
    ProcessDue();
    if (m_state != State::Closed)
        HandleSegment(seg);
    if (DeliverEvents())
        ArmTimer();
}

void ReliableStream::OnWritable() {
    if (!m_socketBlocked)
        return;
    m_socketBlocked = false;
    ProcessDue();
    TrySend();
    if (m_ackNow)
        SendAck();
    if (DeliverEvents())
        ArmTimer();
}

void ReliableStream::EndReceiveBatch() {
    m_inBatch = false;
    if (!m_ackOwed || m_state == State::Closed)
        return;
    m_ackNow = true;  // left for OnWritable should the socket refuse it
    SendAck();
    ArmTimer();
}

void ReliableStream::OnTimer() {
    m_armedAt = kNever;
    ProcessDue();
    if (DeliverEvents())
        ArmTimer();
}

void ReliableStream::Abort(int error) {
    if (m_state == State::Closed)
        return;
    if (m_state != State::Idle)
        SendReset();
    m_appClosed = true;
    Terminate(error ? error : kErrorAborted, false);
    DeliverEvents();
}

// *** StreamInterface methods ***

StreamState ReliableStream::GetState() const {
    if (m_appClosed || m_closeSignalled || m_state == State::Closed || m_state == State::TimeWait)
        return SS_CLOSED;
    if (m_state == State::Established)
        return SS_OPEN;
    return SS_OPENING;
}

StreamResult ReliableStream::Read(void* buffer, size_t buffer_len, size_t* read, int* error) {
    if (error)
        *error = 0;
    if (m_recv.Readable() > 0 && !m_appClosed) {
        size_t n = m_recv.Read(static_cast<uint8_t*>(buffer), buffer_len);
        if (read)
            *read = n;
        // RFC 1122, 4.2.3.3: tell the sender once the window has opened by
        // enough to be worth a segment.
        // While the peer still sees half the buffer open, the next ACK
        // carries the news; an update of its own would double the ACKs.
        uint64_t rcvNxt = RcvNext();
        uint64_t edge = rcvNxt + m_recv.Window();
        size_t half = m_recv.Capacity() / 2;
        bool peerWindowLow = m_advertisedEdge < rcvNxt + half;
        if (m_state == State::Established && peerWindowLow &&
            edge - m_advertisedEdge >= std::min(half, 2 * Mss()))
            SendAck();
        if (m_recv.Readable() == 0 && m_peerFinDone)
            CheckClosed();
        ArmTimer();
        return n ? SR_SUCCESS : SR_BLOCK;
    }
    if (m_peerFinDone && !m_appClosed && (m_pendingEvents & SE_CLOSE)) {
        // The reader sees SE_CLOSE after its last byte and before the end
        // of stream, so that one that closes at the end has still seen it.
        m_readBlocked = true;
        return SR_BLOCK;
    }
    if (m_peerFinDone || m_appClosed)
        return SR_EOS;
    if (m_state == State::Closed && m_error) {
        if (error)
            *error = m_error;
        return SR_ERROR;
    }
    if (m_state == State::Closed)
        return SR_EOS;
    m_readBlocked = true;
    return SR_BLOCK;
}

StreamResult ReliableStream::Write(const void* data, size_t data_len, size_t* written, int* error) {
    if (error)
        *error = 0;
    if (m_appClosed || m_finQueued || m_state == State::Closed || m_state == State::TimeWait) {
        if (error)
            *error = m_state == State::Closed && m_error ? m_error : kErrorShutdown;
        return SR_ERROR;
    }
    if (m_state != State::Established) {
        m_writeBlocked = true;
        return SR_BLOCK;
    }
    size_t n = m_sendRing.Append(static_cast<const uint8_t*>(data), data_len);
    if (n == 0) {
        m_writeBlocked = true;
        return SR_BLOCK;
    }
    m_dataWritten += n;
    if (written)
        *written = n;
    TrySend();
    ArmTimer();
    return SR_SUCCESS;
}

void ReliableStream::Close() {
    if (m_appClosed)
        return;
    m_appClosed = true;
    m_pendingEvents = 0;
    if (m_state == State::Idle || m_state == State::Closed) {
        if (m_state == State::Idle) {
            Terminate(0, false);
            DeliverEvents();
        }
        return;
    }
    // Whatever arrives from now on is taken and dropped, so the peer's
    // own close can finish.
    std::vector<uint8_t> sink(m_recv.Readable());
    m_recv.Read(sink.data(), sink.size());
    m_finQueued = true;
    if (m_state == State::Established)
        TrySend();
    CheckClosed();
    ArmTimer();
}

// *** Incoming segments ***

void ReliableStream::HandleSegment(const Segment& seg) {
    ++m_stats.segments_received;
    if (m_state == State::SynSent || m_state == State::SynReceived)
        HandleHandshake(seg);
    else
        HandleSynchronized(seg);
}

void ReliableStream::HandleHandshake(const Segment& seg) {
    // RFC 5961, 3: before the peer's sequence is known, the conversation
    // ids are all a reset can be checked against.
    if (seg.Has(Segment::RST)) {
        if (m_state == State::SynSent || uint32_t(seg.seq - m_irs) <= 1) {
            Terminate(kErrorReset, true);
        } else {
            ++m_stats.segments_dropped;
        }
        return;
    }
    bool ackOk = seg.Has(Segment::ACK) && seg.ack == uint32_t(m_iss + 1);
    if (seg.Has(Segment::ACK) && !ackOk) {
        ++m_stats.segments_dropped;
        return;
    }
    if (seg.Has(Segment::SYN)) {
        if (m_state == State::SynSent) {
            m_irs = seg.seq;
            m_tsRecent = seg.ts_value;
            m_state = State::SynReceived;
        } else if (seg.seq != m_irs) {
            ++m_stats.segments_dropped;
            return;
        }
        m_lastReceive = Now();
        m_sndWnd = seg.window;
        if (!ackOk) {
            SendHandshake();  // SYN+ACK: both sides starting at once meet here
            return;
        }
    }
    if (m_state == State::SynReceived && ackOk) {
        m_lastReceive = Now();
        uint32_t rtt = uint32_t(Now()) - seg.ts_echo;
        if (rtt < uint32_t(RtoEstimator::kMaxRtoMs))
            m_rto.Sample(rtt);
        Established();
        if (seg.Has(Segment::SYN))
            SendAck();
        // A segment that completes the handshake may carry data already.
        if (!seg.Has(Segment::SYN))
            HandleSynchronized(seg);
        return;
    }
    ++m_stats.segments_dropped;
}

void ReliableStream::Established() {
    m_state = State::Established;
    m_sndUna = 1;
    m_sndNxt = 1;
    m_wl1 = 0;
    m_wl2 = 1;
    m_rto.ResetBackoff();
    m_rtoAt = kNever;
    m_keepaliveAt = Now() + m_keepaliveMs;
    m_lastAckSent = RcvNext();
    if (!m_appClosed)
        QueueEvent(SE_OPEN | SE_WRITE, 0);
    m_writeBlocked = false;
    TrySend();
}

void ReliableStream::HandleSynchronized(const Segment& seg) {
    uint64_t rcvNxt = RcvNext();
    uint64_t seqPos = Unwrap(seg.seq, m_irs, rcvNxt);
    size_t segLen = seg.payload_len + (seg.Has(Segment::FIN) ? 1 : 0);
    size_t window = m_recv.Window();

    if (seg.Has(Segment::RST)) {
        // RFC 5961, 3.2: only a reset inside the window is taken.
        if (seqPos >= rcvNxt && seqPos <= rcvNxt + window) {
            Terminate(kErrorReset, true);
        } else {
            ++m_stats.segments_dropped;
        }
        return;
    }
    if (seg.Has(Segment::SYN)) {
        // The peer missed our ACK of its SYN: repeat it (RFC 9293, 3.10.7.4).
        if (seg.seq == m_irs)
            m_ackNow = true;
        else
            ++m_stats.segments_dropped;
        if (m_ackNow)
            SendAck();
        return;
    }
    if (!seg.Has(Segment::ACK)) {
        ++m_stats.segments_dropped;
        return;
    }

    // RFC 9293, 3.10.7.4: acceptability of the sequence number.
    if (segLen > 0) {
        if (seqPos + segLen <= rcvNxt) {
            m_ackNow = true;  // an old duplicate: our ACK may have been lost
            SendAck();
            return;
        }
        if (seqPos >= rcvNxt + window && !(window == 0 && seqPos == rcvNxt)) {
            ++m_stats.segments_dropped;
            return;
        }
    } else if (seqPos + m_recv.Capacity() < rcvNxt || seqPos > rcvNxt + window) {
        ++m_stats.segments_dropped;
        return;
    }

    if (!ProcessAck(seg, seqPos, segLen > 0))
        return;
    m_lastReceive = Now();
    if (m_state == State::Closed)
        return;
    ProcessData(seg, seqPos);
    if (seg.Has(Segment::PING)) {
        m_ackNow = true;
        // The peer is there and reaches us: a backed-off retransmission
        // need not wait out its doubled time-out.
        if (m_rto.BackoffCount() > 1 && !m_sent.empty()) {
            m_rto.ResetBackoff();
            m_rtoAt = std::min(m_rtoAt, Now() + m_rto.Rto());
        }
    }

    TrySend();
    if (m_ackNow)
        SendAck();
    CheckClosed();
}

bool ReliableStream::ProcessAck(const Segment& seg, uint64_t seqPos, bool hasData) {
    uint64_t ackPos = Unwrap(seg.ack, m_iss, m_sndUna);
    if (ackPos > m_sndNxt) {
        // RFC 5961, 5.2: acknowledges what was never sent.
        ++m_stats.segments_dropped;
        return false;
    }
    // RFC 7323, 4.3: the timestamp to echo.
    if (seqPos <= m_lastAckSent)
        m_tsRecent = seg.ts_value;

    // RFC 9293, 3.10.7.4: send window update.
    bool newAck = ackPos > m_sndUna;
    if (newAck || m_wl1 < seqPos || (m_wl1 == seqPos && m_wl2 <= ackPos)) {
        m_sndWnd = seg.window;
        m_wl1 = seqPos;
        m_wl2 = ackPos;
    }
    if (newAck) {
        size_t acked = size_t(ackPos - m_sndUna);
        while (!m_sent.empty() && m_sent.front().pos + m_sent.front().len <= ackPos) {
            Sent& s = m_sent.front();
            if (s.state != SegState::Sacked)
                NoteDelivered(s.order);
            // Only the segment at the left edge set the echoed timestamp.
            if (s.pos == m_sndUna)
                CheckSpurious(s, seg.ts_echo);
            SetState(s, SegState::Sacked);
            m_sent.pop_front();
        }
        if (!m_sent.empty() && m_sent.front().pos < ackPos) {
            Sent& s = m_sent.front();
            uint32_t cut = uint32_t(ackPos - s.pos);
            if (s.state == SegState::InFlight)
                m_pipe -= cut;
            s.pos = ackPos;
            s.len -= cut;
        }
        uint64_t dataEnd = std::min(ackPos, FinPos()) - 1;
        if (dataEnd > m_ringOffset) {
            m_sendRing.Consume(size_t(dataEnd - m_ringOffset));
            m_ringOffset = dataEnd;
        }
        m_sndUna = ackPos;
        if (m_finSent && ackPos > FinPos())
            m_finAcked = true;

        // RFC 7323, 4.1 with RFC 6298: round trip from the echoed timestamp.
        uint32_t rtt = uint32_t(Now()) - seg.ts_echo;
        if (rtt < uint32_t(RtoEstimator::kMaxRtoMs))
            m_rto.Sample(rtt);
        m_rto.ResetBackoff();

        if (m_inRecovery && ackPos >= m_recoverPoint) {
            m_inRecovery = false;  // RFC 6675, 5: the recovery is over
            m_cwnd = std::max(m_ssthresh, Mss());
        } else if (!m_inRecovery) {
            if (m_cwnd < m_ssthresh) {
                // RFC 5681, 3.1 eq. 2 with RFC 3465's byte counting; L is the
                // peer's ACK stride rather than 2, so that ACKs answering a
                // batch still double the window each round trip.
                m_cwnd += std::min(acked, kMaxAckStride * Mss());
            } else {
                m_caBytes += acked;  // RFC 5681, 3.1 eq. 3, counting bytes
                if (m_caBytes >= m_cwnd) {
                    m_caBytes -= m_cwnd;
                    m_cwnd += Mss();
                }
            }
            m_cwnd = std::min(m_cwnd, 2 * (m_sendRing.Capacity() + m_recv.Capacity()));
        }
        // RFC 6298, 5.2 and 5.3.
        m_rtoAt = m_sent.empty() ? kNever : Now() + m_rto.Rto();

        if (m_writeBlocked && !m_appClosed && !m_finQueued && m_sendRing.Free() >= m_sendRing.Capacity() / 4) {
            m_writeBlocked = false;
            QueueEvent(SE_WRITE, 0);
        }
    }
    (void)hasData;
    ProcessSack(seg);
    DetectLoss();
    return true;
}

void ReliableStream::ProcessSack(const Segment& seg) {
    for (size_t i = 0; i < seg.sack_count; ++i) {
        uint64_t left = Unwrap(seg.sack[i].left, m_iss, m_sndUna);
        uint64_t right = Unwrap(seg.sack[i].right, m_iss, m_sndUna);
        // RFC 2018, 3: a block must lie between the cumulative ACK and what was sent.
        if (left <= m_sndUna || right <= left || right > m_sndNxt)
            continue;
        auto it = std::lower_bound(m_sent.begin(), m_sent.end(), left,
                                   [](const Sent& s, uint64_t v) { return s.pos < v; });
        for (; it != m_sent.end() && it->pos + it->len <= right; ++it) {
            if (it->state == SegState::Sacked)
                continue;
            NoteDelivered(it->order);
            SetState(*it, SegState::Sacked);
            m_highSacked = std::max(m_highSacked, it->pos + it->len);
        }
    }
}

void ReliableStream::NoteDelivered(uint64_t order) {
    if (m_delivered.size() >= m_dupThresh && order <= m_delivered.back())
        return;
    auto at = std::upper_bound(m_delivered.begin(), m_delivered.end(), order, std::greater<uint64_t>());
    m_delivered.insert(at, order);
    if (m_delivered.size() > m_dupThresh)
        m_delivered.pop_back();
}

void ReliableStream::CheckSpurious(const Sent& s, uint32_t echo) {
    // RFC 3522: the acknowledgement echoes a timestamp older than the
    // retransmission, so the original arrived; it was late, not lost.
    // Undo the reduction (RFC 4015) and demand more evidence next time.
    if (!s.retransmitted || int32_t(echo - s.rtxStamp) >= 0)
        return;
    m_dupThresh = std::min(m_dupThresh * 2, kMaxDupThresh);
    if (m_inRecovery || m_cwnd < m_priorCwnd) {
        m_inRecovery = false;
        m_cwnd = std::max(m_cwnd, m_priorCwnd);
        m_ssthresh = std::max(m_ssthresh, m_priorSsthresh);
        m_recoverPoint = m_sndUna;
    }
}

void ReliableStream::DetectLoss() {
    if (m_sent.empty())
        return;
    // RFC 6675, 4 (IsLost), counting segments sent after this one rather
    // than above it; with few segments out and nothing new to send, the
    // early-retransmit threshold of RFC 5827, 3.2.
    size_t thresh = m_dupThresh;
    bool moreToSend = m_dataWritten + 1 > m_sndNxt;
    if (!moreToSend && m_sent.size() <= thresh)
        thresh = std::max<size_t>(1, m_sent.size() - 1);
    if (m_delivered.size() < thresh)
        return;
    uint64_t bar = m_delivered[thresh - 1];
    bool newLoss = false;
    for (Sent& s : m_sent) {
        if (s.order >= bar && s.pos >= m_highSacked)
            break;
        if (s.state == SegState::InFlight && s.order < bar) {
            SetState(s, SegState::Lost);
            newLoss = true;
        }
    }
    if (newLoss && !m_inRecovery && m_sndUna >= m_recoverPoint)
        EnterRecovery();
}

void ReliableStream::EnterRecovery() {
    // RFC 5681, 3.2 eq. 4 and RFC 6675, 5.
    size_t flight = size_t(m_sndNxt - m_sndUna);
    m_priorCwnd = m_cwnd;
    m_priorSsthresh = m_ssthresh;
    m_ssthresh = std::max(flight / 2, 2 * Mss());
    m_cwnd = m_ssthresh;
    m_caBytes = 0;
    m_inRecovery = true;
    m_recoverPoint = m_sndNxt;
}

void ReliableStream::ProcessData(const Segment& seg, uint64_t seqPos) {
    if (seg.payload_len == 0 && !seg.Has(Segment::FIN))
        return;
    uint64_t before = m_recv.NextOffset();
    bool gapsBefore = m_recv.HasGaps();
    if (seg.payload_len > 0) {
        m_largestSegment = std::max(m_largestSegment, seg.payload_len);
        // Nothing is taken past the peer's FIN: bytes there come from a
        // forgery or a broken peer, and would reach the reader after SE_CLOSE.
        size_t len = seg.payload_len;
        if (m_peerFinPos != 0 && seqPos + len > m_peerFinPos)
            len = m_peerFinPos > seqPos ? size_t(m_peerFinPos - seqPos) : 0;
        if (len == 0 || !m_recv.Insert(seqPos - 1, seg.payload, len))
            m_ackNow = true;  // nothing new: a duplicate, or no room for it
    }
    if (seg.Has(Segment::FIN)) {
        uint64_t finPos = seqPos + seg.payload_len;
        // A second FIN elsewhere is a forgery or a broken peer: keep the
        // first. Nor can a FIN come before bytes already taken in order.
        if (m_peerFinPos == 0 && finPos >= 1 + m_recv.NextOffset() &&
            finPos <= 1 + m_recv.ReadOffset() + m_recv.Capacity())
            m_peerFinPos = finPos;
        m_ackNow = true;
    }
    uint64_t after = m_recv.NextOffset();
    if (m_peerFinPos && !m_peerFinDone && 1 + after >= m_peerFinPos) {
        m_peerFinDone = true;
        m_ackNow = true;
    }
    if (m_appClosed) {
        std::vector<uint8_t> sink(m_recv.Readable());
        m_recv.Read(sink.data(), sink.size());
    }
    if (after > before) {
        if (m_readBlocked && !m_appClosed) {
            m_readBlocked = false;
            QueueEvent(SE_READ, 0);
        }
        m_unackedBytes += size_t(after - before);
        // RFC 5681, 4.2: at least every second full segment, and at once
        // when a hole is being filled. Segments that were all waiting in
        // the socket are answered together at the end of their batch: an
        // ACK costs the receiver as much as a segment.
        size_t stride = std::min(kMaxAckStride * m_largestSegment, std::max(m_recv.Capacity() / 8, 2 * m_largestSegment));
        if (gapsBefore || m_recv.HasGaps())
            m_ackNow = true;
        else if (m_unackedBytes >= (m_inBatch ? stride : 2 * m_largestSegment))
            m_ackNow = true;
        else if (m_inBatch && m_unackedBytes >= 2 * m_largestSegment)
            m_ackOwed = true;
        if (!m_ackNow && m_ackAt == kNever)
            m_ackAt = Now() + kDelayedAckMs;
    } else {
        m_ackNow = true;  // out of order: a duplicate ACK at once
    }
}

void ReliableStream::CheckClosed() {
    if (m_state != State::Established)
        return;
    if (m_peerFinDone && m_recv.Readable() == 0 && !m_closeSignalled && !m_appClosed) {
        // The reader has everything: the stream ends, and ours closes too.
        m_closeSignalled = true;
        QueueEvent(SE_CLOSE, 0);
        m_finQueued = true;
        TrySend();
    }
    if (m_finAcked && m_peerFinDone) {
        // RFC 9293, 3.6: linger to answer a repeated FIN, then end.
        m_state = State::TimeWait;
        m_rtoAt = kNever;
        m_keepaliveAt = kNever;
        m_idleAt = kNever;
        m_timeWaitAt = Now() + std::max<int64_t>(2 * m_rto.Rto(), 1000);
    }
}

// *** Outgoing segments ***

void ReliableStream::TrySend() {
    if (m_state != State::Established)
        return;
    while (!m_socketBlocked) {
        if (m_lostCount > 0 && (m_pipe == 0 || m_pipe + Mss() <= m_cwnd)) {
            size_t i = 0;
            while (m_sent[i].state != SegState::Lost)
                ++i;
            if (!Retransmit(i))
                return;
            continue;
        }
        if (m_pipe != 0 && m_pipe + Mss() > m_cwnd)
            return;
        if (!SendNewSegment(false))
            break;
    }
    // Data waits on the peer's window with nothing in flight: the timer
    // doubles as the persist timer.
    if (m_sent.empty() && m_dataWritten + 1 > m_sndNxt && m_rtoAt == kNever)
        m_rtoAt = Now() + m_rto.Rto();
}

bool ReliableStream::SendNewSegment(bool ignoreWindow) {
    // Once the FIN is out, SND.NXT is past the last data byte.
    uint64_t unsent = m_sndNxt < FinPos() ? FinPos() - m_sndNxt : 0;
    bool finToSend = m_finQueued && !m_finSent;
    if (unsent == 0 && !finToSend)
        return false;
    uint64_t edge = m_sndUna + m_sndWnd;
    uint64_t usable = edge > m_sndNxt ? edge - m_sndNxt : 0;
    if (ignoreWindow)
        usable = std::max<uint64_t>(usable, 1);
    size_t len = size_t(std::min<uint64_t>({unsent, usable, Mss()}));
    // RFC 1122, 4.2.3.4: no small segments while a full one is coming.
    if (len < unsent && len < Mss() && m_pipe > 0)
        return false;
    if (len == 0 && unsent > 0)
        return false;
    bool fin = finToSend && len == unsent;
    SendResult r = Transmit(uint8_t(Segment::ACK | (fin ? Segment::FIN : 0)), m_sndNxt, len, 0);
    if (r == SendResult::WouldBlock)
        return false;
    Sent s{m_sndNxt, uint32_t(len + (fin ? 1 : 0)), fin, SegState::InFlight, ++m_order, false, 0};
    m_pipe += s.len;
    m_sndNxt += s.len;
    if (fin)
        m_finSent = true;
    m_sent.push_back(s);
    if (m_rtoAt == kNever)
        m_rtoAt = Now() + m_rto.Rto();  // RFC 6298, 5.1
    return true;
}

bool ReliableStream::Retransmit(size_t index) {
    Sent& s = m_sent[index];
    size_t dataLen = s.len - (s.fin ? 1 : 0);
    if (dataLen > Mss()) {
        // The segment size shrank since this went out: split it.
        Sent rest = s;
        rest.pos = s.pos + Mss();
        rest.len = uint32_t(s.len - Mss());
        s.len = uint32_t(Mss());
        s.fin = false;
        m_sent.insert(m_sent.begin() + index + 1, rest);
        ++m_lostCount;
        dataLen = Mss();
    }
    Sent& seg = m_sent[index];
    SendResult r = Transmit(uint8_t(Segment::ACK | (seg.fin ? Segment::FIN : 0)), seg.pos, dataLen, 0);
    if (r == SendResult::WouldBlock)
        return false;
    ++m_stats.retransmissions;
    seg.order = ++m_order;
    seg.retransmitted = true;
    seg.rtxStamp = uint32_t(Now());
    SetState(seg, SegState::InFlight);
    if (m_rtoAt == kNever)
        m_rtoAt = Now() + m_rto.Rto();
    return true;
}

void ReliableStream::SetState(Sent& s, SegState state) {
    if (s.state == state)
        return;
    if (s.state == SegState::InFlight)
        m_pipe -= s.len;
    if (s.state == SegState::Lost)
        --m_lostCount;
    if (state == SegState::InFlight)
        m_pipe += s.len;
    if (state == SegState::Lost)
        ++m_lostCount;
    s.state = state;
}

SendResult ReliableStream::Transmit(uint8_t flags, uint64_t pos, size_t dataLen, size_t /*sackRoom*/) {
    Segment seg;
    seg.flags = flags;
    seg.receiver_conv = m_remoteConv;
    seg.sender_conv = m_localConv;
    seg.seq = uint32_t(m_iss + pos);
    bool synchronized = m_state == State::Established || m_state == State::TimeWait;
    uint64_t rcvNxt = RcvNext();
    if (synchronized || (flags & Segment::ACK)) {
        seg.ack = uint32_t(m_irs + rcvNxt);
        seg.window = uint32_t(std::min<size_t>(m_recv.Window(), UINT32_MAX));
    } else {
        seg.window = uint32_t(std::min<size_t>(m_recv.Window(), UINT32_MAX));
    }
    seg.ts_value = uint32_t(Now());
    seg.ts_echo = m_tsRecent;
    if (synchronized && m_recv.HasGaps()) {
        // SACK blocks in the room the payload leaves.
        size_t room = (m_segmentSize - Segment::kHeaderSize - dataLen) / Segment::kSackBlockSize;
        ReceiveQueue::Range ranges[Segment::kMaxSackBlocks];
        size_t n = m_recv.SackRanges(ranges, std::min(room, Segment::kMaxSackBlocks));
        for (size_t i = 0; i < n; ++i) {
            seg.sack[i].left = uint32_t(m_irs + 1 + ranges[i].begin);
            seg.sack[i].right = uint32_t(m_irs + 1 + ranges[i].end);
        }
        seg.sack_count = n;
    }
    size_t header = WriteSegmentHeader(seg, m_packet.data());
    if (dataLen > 0)
        m_sendRing.CopyOut(size_t(pos - 1 - m_ringOffset), m_packet.data() + header, dataLen);
    SendResult r = m_sender->SendPacket(m_packet.data(), header + dataLen);
    if (r == SendResult::WouldBlock) {
        m_socketBlocked = true;
        return r;
    }
    ++m_stats.segments_sent;
    if (flags & Segment::ACK) {
        m_lastAckSent = rcvNxt;
        m_advertisedEdge = rcvNxt + m_recv.Window();
        m_ackNow = false;
        m_ackOwed = false;
        m_ackAt = kNever;
        m_unackedBytes = 0;
    }
    return r;
}

void ReliableStream::SendAck(uint8_t extraFlags) {
    if (m_state != State::Established && m_state != State::TimeWait)
        return;
    Transmit(uint8_t(Segment::ACK | extraFlags), m_sndNxt, 0, 0);
}

void ReliableStream::SendHandshake() {
    uint8_t flags = Segment::SYN;
    if (m_state == State::SynReceived)
        flags |= Segment::ACK;
    Transmit(flags, 0, 0, 0);
}

void ReliableStream::SendReset() {
    Transmit(uint8_t(Segment::RST | (m_state == State::SynSent ? 0 : Segment::ACK)), m_sndNxt, 0, 0);
}

// *** Timers and events ***

void ReliableStream::ProcessDue() {
    int64_t now = Now();
    if (m_state == State::Closed)
        return;
    if (m_timeWaitAt <= now) {
        m_timeWaitAt = kNever;
        Terminate(0, false);
        return;
    }
    if (m_idleAt != kNever && now >= std::max(m_idleAt, m_lastReceive + m_idleTimeoutMs)) {
        // RFC 1122, 4.2.3.5: the peer has been silent too long.
        SendReset();
        Terminate(kErrorTimedOut, true);
        return;
    }
    if (m_idleAt != kNever)
        m_idleAt = m_lastReceive + m_idleTimeoutMs;
    if (m_rtoAt <= now)
        OnRetransmitTimeout();
    if (m_ackAt <= now || m_ackNow) {
        if (m_socketBlocked) {
            // The ACK goes out from OnWritable; a deadline left in the
            // past would wake the timer again at once, over and over.
            m_ackNow = true;
            m_ackAt = kNever;
        } else {
            SendAck();
        }
    }
    if (m_keepaliveAt <= now && m_state == State::Established) {
        if (now - m_lastReceive >= m_keepaliveMs && m_sent.empty())
            SendAck(Segment::PING);
        m_keepaliveAt = std::max(now, m_lastReceive) + m_keepaliveMs;
    }
    if (m_eventAt <= now)
        m_eventAt = kNever;
}

void ReliableStream::OnRetransmitTimeout() {
    m_rtoAt = kNever;
    ++m_stats.timeouts;
    m_socketBlocked = false;  // try the socket again even without a writable notice
    if (m_state == State::SynSent || m_state == State::SynReceived) {
        m_rto.Backoff();
        SendHandshake();
        m_rtoAt = Now() + m_rto.Rto();
        return;
    }
    if (m_state != State::Established)
        return;
    if (m_sent.empty()) {
        // A closed window: probe it with one byte (RFC 9293, 3.8.6.1).
        if (m_dataWritten + 1 > m_sndNxt) {
            m_rto.Backoff();
            SendNewSegment(true);
            m_rtoAt = Now() + m_rto.Rto();
        }
        return;
    }
    // RFC 6298, 5.4 to 5.6; RFC 5681, 3.1 eq. 4; RFC 6675, 5.1.
    if (m_rto.BackoffCount() == 0)
        m_ssthresh = std::max(size_t(m_sndNxt - m_sndUna) / 2, 2 * Mss());
    m_cwnd = Mss();
    m_caBytes = 0;
    m_inRecovery = false;
    m_recoverPoint = m_sndNxt;
    for (Sent& s : m_sent)
        if (s.state == SegState::InFlight)
            SetState(s, SegState::Lost);
    m_rto.Backoff();
    TrySend();
    m_rtoAt = Now() + m_rto.Rto();
}

void ReliableStream::ArmTimer() {
    if (m_state == State::Closed)
        return;
    int64_t at = std::min({m_rtoAt, m_ackAt, m_keepaliveAt, m_idleAt, m_timeWaitAt, m_eventAt});
    if (at == kNever || at >= m_armedAt)
        return;
    m_armedAt = at;
    m_timer->SetTimer(at);
}

void ReliableStream::QueueEvent(int events, int error) {
    m_pendingEvents |= events;
    if (error)
        m_pendingError = error;
    m_eventAt = Now();
}

bool ReliableStream::DeliverEvents() {
    std::shared_ptr<bool> alive = m_alive;
    m_eventAt = kNever;
    if (m_pendingEvents && !m_appClosed) {
        int events = m_pendingEvents;
        int error = m_pendingError;
        m_pendingEvents = 0;
        m_pendingError = 0;
        SignalEvent(this, events, error);
        if (!*alive)
            return false;
    }
    if (m_appClosed)
        m_pendingEvents = 0;
    if (m_terminatedPending) {
        m_terminatedPending = false;
        if (m_onTerminated) {
            m_onTerminated(m_error);
            if (!*alive)
                return false;
        }
    }
    return true;
}

void ReliableStream::Terminate(int error, bool tellReader) {
    if (m_state == State::Closed)
        return;
    m_state = State::Closed;
    m_error = error;
    m_rtoAt = m_ackAt = m_keepaliveAt = m_idleAt = m_timeWaitAt = m_eventAt = kNever;
    m_armedAt = kNever;
    m_timer->CancelTimer();
    if (tellReader && !m_appClosed && !m_closeSignalled) {
        m_closeSignalled = true;
        m_pendingEvents |= SE_CLOSE;
        m_pendingError = error;
    }
    m_terminatedPending = true;
}

}  // namespace p2p
