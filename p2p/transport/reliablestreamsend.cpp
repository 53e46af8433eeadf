// The sending half of ReliableStream: new segments within the congestion
// and peer windows, retransmission of lost ones, the segment on the wire
// with its ACK and SACK fields, and the reaction to a retransmission
// time-out. The wire format is in docs/protocol.md, "Reliable stream"; the
// rest of the class is in reliablestream.cpp and reliablestreamreceive.cpp.
#include "p2p/transport/reliablestream.h"

#include <algorithm>

namespace p2p {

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
    // Read before the send, never after: the clock may tick while the
    // datagram goes out, and a stamp later than the timestamp it carries
    // would make its own acknowledgement look older, as if the original
    // had arrived (RFC 3522), and undo the reduction of a real loss.
    const uint32_t stamp = uint32_t(Now());
    SendResult r = Transmit(uint8_t(Segment::ACK | (seg.fin ? Segment::FIN : 0)), seg.pos, dataLen, 0);
    if (r == SendResult::WouldBlock)
        return false;
    ++m_stats.retransmissions;
    seg.order = ++m_order;
    seg.retransmitted = true;
    seg.rtxStamp = stamp;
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

// *** Retransmission time-out ***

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

}  // namespace p2p
