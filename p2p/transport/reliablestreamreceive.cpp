// The receiving half of ReliableStream: the handshake, acknowledgements and
// SACK blocks with the rate samples they give, loss detection, the peer's
// data and FIN, the receive ring's growth, and the close once both
// directions are done. The wire format is in
// docs/protocol.md, "Reliable stream"; the rest of the class is in
// reliablestream.cpp and reliablestreamsend.cpp.
#include "p2p/transport/reliablestream.h"

#include <algorithm>
#include <functional>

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
        m_sndWnd = seg.window;
        if (!ackOk) {
            SendHandshake();  // SYN+ACK: both sides starting at once meet here
            return;
        }
    }
    if (m_state == State::SynReceived && ackOk) {
        uint32_t rtt = uint32_t(Now()) - seg.ts_echo;
        if (rtt < uint32_t(RtoEstimator::kMaxRtoMs)) {
            m_rto.Sample(rtt);
            m_cc.OnHandshakeRtt(int64_t(rtt) * 1000);
        }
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
    ReadClockUs();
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
        while (!m_sent.empty() && m_sent.front().pos + m_sent.front().len <= ackPos) {
            Sent& s = m_sent.front();
            if (s.state != SegState::Sacked) {
                NoteDelivered(s.order);
                m_rate.OnDelivered(m_nowUs, s.len, s.rate, s.retransmitted);
            }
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
            if (s.state != SegState::Sacked)
                m_rate.OnDelivered(m_nowUs, cut, s.rate, true);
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

        // RFC 6675, 5.1: the time-out's recovery ends once everything
        // outstanding at the time-out is acknowledged.
        if (ackPos >= m_recoverPoint)
            m_cc.EndTimeoutRecovery();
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
    RateSample rs = m_rate.TakeSample(m_cc.MinRttUs());
    if (rs.newlyDelivered > 0)
        m_cc.OnAck(m_nowUs, rs, m_pipe);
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
            m_rate.OnDelivered(m_nowUs, it->len, it->rate, it->retransmitted);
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
    m_cc.EndTimeoutRecovery();
}

void ReliableStream::DetectLoss() {
    if (m_sent.empty())
        return;
    // RFC 6675, 4 (IsLost), counting segments sent after this one rather
    // than above it; with few segments out and nothing new to send, the
    // early-retransmit threshold of RFC 5827, 3.2.
    // A threshold raised by reordering is capped at half the segments in
    // flight, or a window sized to the path would never reach it and
    // every loss would wait for the time-out.
    size_t thresh = std::min(m_dupThresh, std::max<size_t>(3, m_sent.size() / 2));
    bool moreToSend = m_dataWritten + 1 > m_sndNxt;
    if (!moreToSend && m_sent.size() <= thresh)
        thresh = std::max<size_t>(1, m_sent.size() - 1);
    if (m_delivered.size() < thresh)
        return;
    uint64_t bar = m_delivered[thresh - 1];
    size_t lost = 0;
    for (Sent& s : m_sent) {
        if (s.order >= bar && s.pos >= m_highSacked)
            break;
        if (s.state == SegState::InFlight && s.order < bar) {
            SetState(s, SegState::Lost);
            lost += s.len;
        }
    }
    // The window does not halve: the controller judges whether the loss
    // says the path is overloaded.
    if (lost > 0)
        m_cc.OnLoss(lost);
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
        else
            MeasureReceiveRound(len, seg.ts_echo);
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

void ReliableStream::MeasureReceiveRound(size_t newBytes, uint32_t echo) {
    // The echo on data is the timestamp of the ACK that let it go, so its
    // age is a round trip (RFC 7323, 4.1). The smallest is kept: queueing
    // on the way, or a busy thread here, must not pass for a longer path.
    const int64_t now = m_lastReceive;
    const uint32_t age = uint32_t(now) - echo;
    if (echo != 0 && age < uint32_t(RtoEstimator::kMaxRtoMs) && (m_rcvRttMs < 0 || int64_t(age) < m_rcvRttMs))
        m_rcvRttMs = age;
    m_rcvRoundBytes += newBytes;
    const int64_t rtt = std::max<int64_t>(m_rcvRttMs, 1);
    const int64_t elapsed = now - m_rcvRoundStart;
    if (m_rcvRttMs < 0 || elapsed < rtt)
        return;
    // A peer that sends more than half the buffer per round trip (in
    // order or not) is held back by the window, not the path (dynamic
    // right-sizing, as in Fisk and Feng's receive-buffer tuning): double
    // it, up to the bound. A round that took longer than a round trip
    // counts at its rate.
    const double perRoundTrip = double(m_rcvRoundBytes) * double(rtt) / double(elapsed);
    const size_t capacity = m_recv.Capacity();
    if (2 * perRoundTrip > double(capacity) && capacity < kMaxBuffer)
        m_recv.Grow(std::min(kMaxBuffer, 2 * capacity));
    m_rcvRoundStart = now;
    m_rcvRoundBytes = 0;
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

}  // namespace p2p
