#include "p2p/transport/congestioncontrol.h"

#include <algorithm>

namespace p2p {

namespace {

// Draft 4.3.3: ProbeBW's pacing gains, one round trip each.
constexpr double kCycleGains[] = {1.25, 0.75, 1, 1, 1, 1, 1, 1};
constexpr int kCycleLength = 8;
constexpr size_t kMinPipeSegments = 4;  // draft 4.2.3.1, BBRMinPipeCwnd
constexpr double kPacingMargin = 0.99;  // draft 4.2.1: a little under the rate
constexpr double kFullBwGrowth = 1.25;  // draft 4.3.1.2
constexpr int kFullBwRounds = 3;
constexpr double kInflightHiProbeGrowth = 1.25;
// However the samples came out, no window or burst beyond this: a size_t
// of a 32-bit host must hold it, with room to add to it.
constexpr double kMaxWindowBytes = 1 << 28;

size_t Bytes(double bytes) { return size_t(std::clamp(bytes, 0.0, kMaxWindowBytes)); }

}  // namespace

void CongestionControl::RoundMax::Update(uint64_t roundCount, double v) {
    const size_t slot = size_t(roundCount % kBandwidthWindowRounds);
    if (round[slot] != roundCount) {
        round[slot] = roundCount;
        value[slot] = 0;
    }
    value[slot] = std::max(value[slot], v);
}

double CongestionControl::RoundMax::Get(uint64_t roundCount) const {
    double best = 0;
    for (int i = 0; i < kBandwidthWindowRounds; ++i)
        if (round[i] + kBandwidthWindowRounds > roundCount)
            best = std::max(best, value[i]);
    return best;
}

CongestionControl::CongestionControl(size_t mss, uint32_t seed) : m_mss(mss), m_random(seed | 1) {
    m_cwnd = InitialWindow();
    SetPacingRate();
}

// RFC 6928, 2: pacing spreads the first flight, so the larger initial window.
size_t CongestionControl::InitialWindow() const { return std::min(10 * m_mss, std::max<size_t>(2 * m_mss, 14600)); }

size_t CongestionControl::Inflight(double gain) const {
    if (m_maxBw <= 0 || m_minRttUs < 0)
        return InitialWindow();
    return Bytes(gain * m_maxBw * double(m_minRttUs) / 1e6);
}

size_t CongestionControl::SendQuantum() const {
    return std::max<size_t>(2 * m_mss, Bytes(m_pacingRate * double(kPacingBurstUs) / 1e6));
}

void CongestionControl::OnHandshakeRtt(int64_t rttUs) {
    m_handshakeRttUs = std::max<int64_t>(rttUs, 1);
    if (m_maxBw <= 0) {
        m_pacingRate = 0;  // the guess made without a round trip goes
        SetPacingRate();
    }
}

void CongestionControl::OnLoss(size_t bytes) {
    m_roundLost += bytes;
    m_roundLossSegments += (bytes + m_mss - 1) / m_mss;
    m_phaseLoss = true;
}

void CongestionControl::OnRetransmitTimeout() {
    // Draft 4.2.3.4: the window restarts from one segment; the model stays.
    m_inTimeoutRecovery = true;
    m_timeoutCwnd = m_mss;
}

void CongestionControl::EndTimeoutRecovery() { m_inTimeoutRecovery = false; }

void CongestionControl::OnAck(int64_t nowUs, const RateSample& rs, size_t inFlight) {
    m_roundDelivered += rs.newlyDelivered;
    // Draft 4.1.1.3: the round ends once a segment sent in it is delivered.
    m_roundStart = false;
    if (rs.newlyDelivered > 0 && rs.priorDelivered >= m_nextRoundDelivered) {
        m_nextRoundDelivered = rs.totalDelivered;
        StartRound(nowUs);
    }
    // Draft 4.1.1.5: a sample limited by the writer only counts when it
    // shows more than the model already holds; so does one limited by the
    // window a time-out left.
    const bool limited = rs.appLimited || m_inTimeoutRecovery;
    if (rs.Valid() && (rs.BytesPerSecond() >= m_maxBw || !limited)) {
        m_bwFilter.Update(m_roundCount, rs.BytesPerSecond());
        m_maxBw = m_bwFilter.Get(m_roundCount);
    }
    UpdateAckAggregation(nowUs, rs);
    UpdateMinRtt(nowUs, rs);

    if (m_mode == Mode::Startup)
        CheckStartupDone(rs);
    if (m_mode == Mode::Drain && inFlight <= Inflight(1.0))
        EnterProbeBw(nowUs);  // draft 4.3.2
    if (m_mode == Mode::ProbeBW)
        UpdateProbeBw(nowUs, inFlight);
    UpdateProbeRtt(nowUs, inFlight);

    SetPacingRate();
    SetCwnd(rs);
}

void CongestionControl::StartRound(int64_t /*nowUs*/) {
    ++m_roundCount;
    m_roundStart = true;
    // BBRv2's loss rate, per round rather than per sample: the share of
    // the round's bytes that were lost.
    const size_t total = m_roundLost + m_roundDelivered;
    m_lossTooHigh = m_roundLost > 0 && double(m_roundLost) > kLossThreshold * double(total);
    const bool startupLoss = m_lossTooHigh && m_roundLossSegments >= kStartupLossSegments;
    if (m_mode == Mode::Startup && startupLoss) {
        // BBRv3's Startup exit on loss: the queue overflowed at about what
        // the round delivered.
        m_filledPipe = true;
        m_inflightHi = std::max(TargetCwnd(1.0), m_roundDelivered);
        m_mode = Mode::Drain;
        m_pacingGain = kDrainPacingGain;
        m_cwndGain = kStartupCwndGain;
    } else if (m_lossTooHigh && m_mode != Mode::Startup) {
        // BBRv2's response to inflight too high, but never below the
        // window at gain 1: the bound takes away the allowance for a queue,
        // not the BDP, so it cannot starve the rate it is measured from.
        const size_t bound = size_t(kInflightHiBeta * double(std::min(m_inflightHi, m_cwnd)));
        m_inflightHi = std::max(TargetCwnd(1.0), bound);
        m_tooHighSinceProbe = true;
    }
    m_roundLost = 0;
    m_roundDelivered = 0;
    m_roundLossSegments = 0;
}

void CongestionControl::UpdateAckAggregation(int64_t nowUs, const RateSample& rs) {
    // BBRv2 (draft 4.6.4.3, extra_acked): bytes acknowledged beyond what
    // the rate explains, so that bunched acknowledgements don't leave the
    // window short.
    if (rs.newlyDelivered == 0 || m_maxBw <= 0)
        return;
    double expected = m_maxBw * double(nowUs - m_ackEpochStartUs) / 1e6;
    if (double(m_ackEpochDelivered) <= expected) {
        m_ackEpochDelivered = 0;
        m_ackEpochStartUs = nowUs;
        expected = 0;
    }
    m_ackEpochDelivered += rs.newlyDelivered;
    double extra = std::min(double(m_ackEpochDelivered) - expected, double(m_cwnd));
    m_extraAckedFilter.Update(m_roundCount, extra);
}

void CongestionControl::UpdateMinRtt(int64_t nowUs, const RateSample& rs) {
    // Draft 4.1.2.3.
    m_minRttExpired = m_minRttUs >= 0 && nowUs > m_minRttStampUs + kMinRttWindowUs;
    if (rs.rttUs >= 0 && (m_minRttUs < 0 || rs.rttUs <= m_minRttUs || m_minRttExpired)) {
        m_minRttUs = std::max<int64_t>(rs.rttUs, 1);
        m_minRttStampUs = nowUs;
    }
}

void CongestionControl::CheckStartupDone(const RateSample& rs) {
    // Draft 4.3.1.2: three rounds without 25 % more rate fill the pipe.
    if (!m_filledPipe && m_roundStart && !rs.appLimited) {
        if (m_maxBw >= m_fullBw * kFullBwGrowth) {
            m_fullBw = m_maxBw;
            m_fullBwCount = 0;
        } else if (++m_fullBwCount >= kFullBwRounds) {
            m_filledPipe = true;
        }
    }
    if (m_filledPipe) {
        m_mode = Mode::Drain;
        m_pacingGain = kDrainPacingGain;
        m_cwndGain = kStartupCwndGain;
    }
}

void CongestionControl::EnterProbeBw(int64_t nowUs) {
    m_mode = Mode::ProbeBW;
    // Draft 4.3.3.5: start anywhere but the draining phase.
    m_random = m_random * 1103515245u + 12345u;
    int phase = int((m_random >> 16) % (kCycleLength - 1));
    SetPhase(nowUs, phase == 1 ? kCycleLength - 1 : phase);
}

void CongestionControl::SetPhase(int64_t nowUs, int phase) {
    m_phase = phase;
    m_phaseStartUs = nowUs;
    m_phaseLoss = false;
    m_pacingGain = kCycleGains[phase];
    m_cwndGain = kCycleGains[phase] > 1 ? kCwndGain : kCruiseCwndGain;
    if (kCycleGains[phase] > 1) {
        // Probing for more: a bound that loss set earlier may be stale.
        if (!m_tooHighSinceProbe && m_inflightHi != SIZE_MAX) {
            m_inflightHi = Bytes(double(m_inflightHi) * kInflightHiProbeGrowth);
            if (m_inflightHi > Inflight(2 * kCwndGain))
                m_inflightHi = SIZE_MAX;
        }
        m_tooHighSinceProbe = false;
    }
}

void CongestionControl::UpdateProbeBw(int64_t nowUs, size_t inFlight) {
    // Draft 4.3.3.6 (BBRIsNextCyclePhase).
    const bool fullLength = nowUs - m_phaseStartUs > m_minRttUs;
    const double gain = kCycleGains[m_phase];
    bool next = fullLength;
    if (gain > 1) {
        // Probe until the extra is in flight, loss answers, or the window
        // will not let it be.
        const size_t want = std::min(Inflight(gain), m_cwnd);
        next = (fullLength && (m_phaseLoss || inFlight + m_mss >= want)) || (m_roundStart && m_lossTooHigh);
    } else if (gain < 1) {
        next = fullLength || inFlight <= Inflight(1.0);
    }
    if (next)
        SetPhase(nowUs, (m_phase + 1) % kCycleLength);
}

void CongestionControl::UpdateProbeRtt(int64_t nowUs, size_t inFlight) {
    // Draft 4.3.5, with BBRv2's half-BDP window while probing.
    if (m_mode != Mode::ProbeRTT && m_minRttExpired) {
        m_mode = Mode::ProbeRTT;
        m_pacingGain = 1;
        m_cwndGain = 0.5;
        m_priorCwnd = std::max(m_priorCwnd, m_cwnd);
        m_probeRttDoneUs = 0;
        m_minRttExpired = false;
    }
    if (m_mode != Mode::ProbeRTT)
        return;
    const size_t target = std::max(Inflight(0.5), kMinPipeSegments * m_mss);
    if (m_probeRttDoneUs == 0 && inFlight <= target) {
        m_probeRttDoneUs = nowUs + kProbeRttDurationUs;
        m_probeRttRoundDone = false;
    } else if (m_probeRttDoneUs != 0) {
        if (m_roundStart)
            m_probeRttRoundDone = true;
        if (m_probeRttRoundDone && nowUs >= m_probeRttDoneUs) {
            m_minRttStampUs = nowUs;
            m_cwnd = std::max(m_cwnd, m_priorCwnd);
            m_priorCwnd = 0;
            if (m_filledPipe) {
                EnterProbeBw(nowUs);
            } else {
                m_mode = Mode::Startup;
                m_pacingGain = kStartupPacingGain;
                m_cwndGain = kStartupCwndGain;
            }
        }
    }
}

void CongestionControl::SetPacingRate() {
    // Draft 4.2.1: before any sample, the initial window per handshake
    // round trip; in Startup the rate never drops.
    double rate;
    if (m_maxBw > 0) {
        rate = m_pacingGain * m_maxBw * kPacingMargin;
    } else {
        const double rtt = double(m_handshakeRttUs > 0 ? m_handshakeRttUs : 1000);
        rate = kStartupPacingGain * double(InitialWindow()) * 1e6 / rtt;
    }
    if (m_filledPipe || rate > m_pacingRate)
        m_pacingRate = rate;
}

size_t CongestionControl::TargetCwnd(double gain) const {
    // Draft 4.2.3: the gain times the BDP, with room for bunched
    // acknowledgements and for what pacing lets go at once.
    size_t target = Inflight(gain) + 2 * SendQuantum();
    if (m_filledPipe)
        target += Bytes(m_extraAckedFilter.Get(m_roundCount));
    return target;
}

void CongestionControl::SetCwnd(const RateSample& rs) {
    const size_t target = TargetCwnd(m_cwndGain);
    const size_t acked = rs.newlyDelivered;
    if (m_filledPipe)
        m_cwnd = std::min(m_cwnd + acked, target);
    else if (m_cwnd < target || rs.totalDelivered < InitialWindow())
        m_cwnd = Bytes(double(m_cwnd) + double(acked));
    m_cwnd = std::max(m_cwnd, kMinPipeSegments * m_mss);
    // The bound holds outside the probe, which tests whether it still
    // stands: a stream whose share grew nothing while bounded would never
    // win back a share that loss once took.
    const bool probingUp = m_mode == Mode::ProbeBW && kCycleGains[m_phase] > 1;
    if (m_inflightHi != SIZE_MAX && !probingUp)
        m_cwnd = std::min(m_cwnd, std::max(m_inflightHi, kMinPipeSegments * m_mss));
    if (m_mode == Mode::ProbeRTT)
        m_cwnd = std::min(m_cwnd, std::max(Inflight(0.5), kMinPipeSegments * m_mss));
    // RFC 3465, L = 2: an acknowledgement of data that sat out the
    // time-out may cover a window the receiver already had.
    if (m_inTimeoutRecovery)
        m_timeoutCwnd = std::min(m_timeoutCwnd + std::min(acked, 2 * m_mss), m_cwnd);
}

}  // namespace p2p
