// ReliableStream: construction, settings, driving, the StreamInterface
// methods, timers, events and termination. The wire format is in
// docs/protocol.md, "Reliable stream"; incoming segments are handled in
// reliablestreamreceive.cpp, outgoing ones in reliablestreamsend.cpp.
#include "p2p/transport/reliablestream.h"

#include <algorithm>
#include <random>

namespace p2p {

ReliableStream::ReliableStream(StreamPacketSender* sender, StreamClock* clock, StreamTimer* timer,
                               uint32_t localConv, uint32_t remoteConv, size_t sendBuffer, size_t receiveBuffer)
    : m_sender(sender),
      m_clock(clock),
      m_timer(timer),
      m_localConv(localConv),
      m_remoteConv(remoteConv),
      m_packet(kMaxSegmentSize),
      m_sendRing(std::max<size_t>(sendBuffer, 1)),
      m_recv(std::max<size_t>(receiveBuffer, 1)) {
    std::random_device rd;
    m_iss = rd();
    m_rto.SetMaxRto(m_idleTimeoutMs / kRetransmitsPerIdleTimeout);
}

ReliableStream::~ReliableStream() {
    m_liveness.End();
    if (m_state != State::Idle && m_state != State::Closed && m_state != State::TimeWait)
        SendReset();
    m_timer->CancelTimer();
}

void ReliableStream::SetSegmentSize(size_t bytes) {
    m_segmentSize = std::clamp(bytes, kMinSegmentSize, kMaxSegmentSize);
    m_cc.SetMss(Mss());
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
    m_cc = CongestionControl(Mss(), m_iss);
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
    // Whatever the peer sends shows it is there, also a duplicate of what we
    // have or a segment outside the window (RFC 1122, 4.2.3.5 counts from
    // the last datagram heard). The ids prove it comes from the signalling.
    m_lastReceive = Now();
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
    if (m_sendRing.Free() < data_len)
        GrowSendRing();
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
    if (m_paceAt <= now) {
        m_paceAt = kNever;
        TrySend();
    }
    if (m_eventAt <= now)
        m_eventAt = kNever;
}

void ReliableStream::ArmTimer() {
    if (m_state == State::Closed)
        return;
    int64_t at = std::min({m_rtoAt, m_ackAt, m_keepaliveAt, m_idleAt, m_timeWaitAt, m_eventAt, m_paceAt});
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
    const LivenessGuard alive(m_liveness);
    m_eventAt = kNever;
    if (m_pendingEvents && (!m_appClosed || m_flushFailed)) {
        int events = m_pendingEvents;
        int error = m_pendingError;
        m_pendingEvents = 0;
        m_pendingError = 0;
        SignalEvent(this, events, error);
        if (!alive)
            return false;
    }
    if (m_appClosed)
        m_pendingEvents = 0;
    m_flushFailed = false;
    if (m_terminatedPending) {
        m_terminatedPending = false;
        if (m_onTerminated) {
            m_onTerminated(m_error);
            if (!alive)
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
    m_rtoAt = m_ackAt = m_keepaliveAt = m_idleAt = m_timeWaitAt = m_eventAt = m_paceAt = kNever;
    m_armedAt = kNever;
    m_timer->CancelTimer();
    if (tellReader && !m_closeSignalled) {
        // A holder that closed hears of nothing but a close that could not
        // finish: what it wrote may not have reached the peer.
        const bool flushFailed = m_appClosed && error != 0 && !m_finAcked;
        if (!m_appClosed || flushFailed) {
            m_closeSignalled = true;
            m_flushFailed = flushFailed;
            m_pendingEvents = (flushFailed ? 0 : m_pendingEvents) | SE_CLOSE;
            m_pendingError = error;
        }
    }
    m_terminatedPending = true;
}

}  // namespace p2p
