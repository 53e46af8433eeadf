// Congestion control that models the path instead of reading every loss
// as congestion, in the manner of BBR (draft-cardwell-iccrg-bbr-
// congestion-control, "the draft" below; docs/protocol.md, "Congestion
// control", says it in prose).
//
// The model is two numbers: the bottleneck rate (the largest delivery rate
// sampled over the last ten round trips) and the round-trip propagation
// time (the smallest round trip of the last ten seconds). Their product is
// the path's bandwidth-delay product (BDP). Sends are paced at a gain times
// the rate, and the window is a gain times the BDP, so the path is kept
// full with at most about one BDP queued.
//
// States (draft, 4.3): Startup doubles the sending rate each round trip
// until the rate stops growing, or the loss in a round says the queue
// overflowed; Drain empties the queue Startup built; ProbeBW cycles its
// pacing gain (1.25, 0.75, then six rounds at 1) to find more rate and give
// back the queue; ProbeRTT drains to half a BDP for 200 ms when the round
// trip has not been measured for ten seconds.
//
// Loss changes the window only when a round trip's loss rate exceeds
// kLossThreshold (as BBRv2 does): that bounds the data in flight
// (InflightHi) but never below the BDP, and ends Startup. Random loss below
// it leaves the window alone. A retransmission time-out restarts the
// window from one segment, growing by at most two per acknowledgement
// until what was outstanding is acknowledged.
//
// The stream calls OnAck with each acknowledgement's rate sample, OnLoss
// for segments newly found lost, and the time-out calls; it reads Cwnd and
// PacingRate. Nothing here reads a clock: times come in as microseconds.
#pragma once

#include "p2p/transport/deliveryrate.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace p2p {

class CongestionControl {
public:
    enum class Mode { Startup, Drain, ProbeBW, ProbeRTT };

    static constexpr double kStartupPacingGain = 2.77;  // 4 ln 2, draft 4.3.1
    static constexpr double kStartupCwndGain = 2.0;
    static constexpr double kDrainPacingGain = 1 / kStartupPacingGain;
    static constexpr double kCwndGain = 2.0;            // draft 4.3.3, while probing up
    // The other phases keep less queue: with 2 there, streams sharing a
    // deep queue each hold a BDP in it and keep whatever shares they have.
    static constexpr double kCruiseCwndGain = 1.25;
    static constexpr double kLossThreshold = 0.02;      // BBRv2's BBRLossThresh
    // Loss events in one Startup round before its loss ends Startup
    // (BBRv3's BBRStartupFullLossCnt): one unlucky round of random loss
    // must not end it early.
    static constexpr size_t kStartupLossSegments = 6;
    static constexpr double kInflightHiBeta = 0.7;      // BBRv2's BBRBeta
    static constexpr int kBandwidthWindowRounds = 10;   // draft 4.1.1
    static constexpr int64_t kMinRttWindowUs = 10000000;  // draft 4.1.2
    static constexpr int64_t kProbeRttDurationUs = 200000;  // draft 4.3.5
    // Sends may bunch up this much: a wake-up that comes this late, or a
    // timer this coarse, still keeps up with the rate.
    static constexpr int64_t kPacingBurstUs = 4000;

    CongestionControl() : CongestionControl(1200, 0) {}
    // `seed` picks where ProbeBW starts its cycle, so that streams sharing
    // a path do not probe in step.
    CongestionControl(size_t mss, uint32_t seed);

    void SetMss(size_t mss) { m_mss = mss; }
    // The handshake's round trip, for the pacing rate before any sample.
    void OnHandshakeRtt(int64_t rttUs);
    // Each acknowledgement that covered new data, with what is in flight
    // after it.
    void OnAck(int64_t nowUs, const RateSample& rs, size_t inFlight);
    // Bytes newly marked lost (not after a time-out).
    void OnLoss(size_t bytes);
    void OnRetransmitTimeout();
    // Everything outstanding at the time-out is acknowledged, or the
    // time-out proved spurious.
    void EndTimeoutRecovery();

    size_t Cwnd() const { return m_inTimeoutRecovery ? std::min(m_cwnd, m_timeoutCwnd) : m_cwnd; }
    // Bytes per second.
    double PacingRate() const { return m_pacingRate; }
    // What pacing lets go at once.
    size_t SendQuantum() const;

    Mode GetMode() const { return m_mode; }
    double BottleneckRate() const { return m_maxBw; }
    int64_t MinRttUs() const { return m_minRttUs; }
    size_t Bdp() const { return Inflight(1.0); }
    // SIZE_MAX until loss has bounded it.
    size_t InflightHi() const { return m_inflightHi; }
    bool InTimeoutRecovery() const { return m_inTimeoutRecovery; }

private:
    // A maximum over the last kBandwidthWindowRounds rounds.
    struct RoundMax {
        double value[kBandwidthWindowRounds] = {};
        uint64_t round[kBandwidthWindowRounds] = {};
        void Update(uint64_t roundCount, double v);
        double Get(uint64_t roundCount) const;
    };

    size_t Inflight(double gain) const;
    size_t TargetCwnd(double gain) const;
    size_t InitialWindow() const;
    void StartRound(int64_t nowUs);
    void UpdateAckAggregation(int64_t nowUs, const RateSample& rs);
    void UpdateMinRtt(int64_t nowUs, const RateSample& rs);
    void CheckStartupDone(const RateSample& rs);
    void UpdateProbeBw(int64_t nowUs, size_t inFlight);
    void EnterProbeBw(int64_t nowUs);
    void SetPhase(int64_t nowUs, int phase);
    void UpdateProbeRtt(int64_t nowUs, size_t inFlight);
    void SetPacingRate();
    void SetCwnd(const RateSample& rs);

    size_t m_mss;
    uint32_t m_random;
    Mode m_mode = Mode::Startup;
    double m_pacingGain = kStartupPacingGain;
    double m_cwndGain = kStartupCwndGain;
    size_t m_cwnd;
    double m_pacingRate = 0;
    int64_t m_handshakeRttUs = 0;

    // Rounds (draft 4.1.1.3): a round ends when a segment sent after it
    // began is acknowledged.
    uint64_t m_roundCount = 0;
    uint64_t m_nextRoundDelivered = 0;
    bool m_roundStart = false;
    size_t m_roundLost = 0;
    size_t m_roundDelivered = 0;
    size_t m_roundLossSegments = 0;
    bool m_lossTooHigh = false;  // the round that just ended

    RoundMax m_bwFilter;
    double m_maxBw = 0;
    int64_t m_minRttUs = -1;
    int64_t m_minRttStampUs = 0;
    bool m_minRttExpired = false;

    // Ack aggregation (BBRv2's extra_acked).
    RoundMax m_extraAckedFilter;
    int64_t m_ackEpochStartUs = 0;
    uint64_t m_ackEpochDelivered = 0;

    // Startup's end (draft 4.3.1.2).
    bool m_filledPipe = false;
    double m_fullBw = 0;
    int m_fullBwCount = 0;

    // ProbeBW's gain cycle.
    int m_phase = 0;
    int64_t m_phaseStartUs = 0;
    bool m_phaseLoss = false;
    bool m_tooHighSinceProbe = false;
    size_t m_inflightHi = SIZE_MAX;

    // ProbeRTT.
    int64_t m_probeRttDoneUs = 0;
    bool m_probeRttRoundDone = false;
    size_t m_priorCwnd = 0;

    bool m_inTimeoutRecovery = false;
    size_t m_timeoutCwnd = 0;
};

}  // namespace p2p
