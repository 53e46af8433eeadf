#include "p2p/transport/congestioncontrol.h"

#include <gtest/gtest.h>

#include <algorithm>

using p2p::CongestionControl;
using p2p::RateSample;
using Mode = p2p::CongestionControl::Mode;

namespace {

const size_t kMss = 1200;
const double kRate = 12.5e6;  // 100 Mbit/s
const int64_t kRttUs = 20000;
const size_t kBdp = size_t(kRate * kRttUs / 1e6);

// A path of one rate and round trip, as the controller sees it: each round
// trip the window and the pacing rate let out what the path can carry,
// and it comes back as ACKs of two segments, `loss` of its bytes lost.
class FluidPath {
public:
    FluidPath() : cc(kMss, 1) { cc.OnHandshakeRtt(kRttUs); }

    void Run(int rounds, double loss = 0, int64_t rttUs = kRttUs) {
        for (int r = 0; r < rounds; ++r) {
            const double sendRate = std::min(cc.PacingRate(), kRate);
            const size_t flight = std::max(kMss, std::min(cc.Cwnd(), size_t(sendRate * double(rttUs) / 1e6)));
            const size_t acks = std::max<size_t>(1, flight / (2 * kMss));
            const size_t each = flight / acks;
            for (size_t a = 0; a < acks; ++a) {
                m_nowUs += rttUs / int64_t(acks);
                m_lost += loss * double(each);
                while (m_lost >= double(kMss)) {
                    cc.OnLoss(kMss);
                    m_lost -= double(kMss);
                }
                RateSample rs;
                m_delivered += each;
                rs.newlyDelivered = each;
                rs.totalDelivered = m_delivered;
                rs.priorDelivered = m_delivered > flight ? m_delivered - flight : 0;
                rs.delivered = flight;
                rs.intervalUs = rttUs;
                rs.rttUs = rttUs;
                cc.OnAck(m_nowUs, rs, flight - each * (a + 1) + each);
            }
        }
    }
    int64_t NowUs() const { return m_nowUs; }

    CongestionControl cc;

private:
    int64_t m_nowUs = 0;
    uint64_t m_delivered = 0;
    double m_lost = 0;
};

TEST(CongestionControlTest, StartupFindsTheRateThenKeepsAboutABdpInFlight) {
    FluidPath path;
    CongestionControl& cc = path.cc;
    // Startup doubles what it delivers each round trip.
    path.Run(2);
    const double early = cc.BottleneckRate();
    path.Run(1);
    EXPECT_GE(cc.BottleneckRate(), 1.9 * early);
    path.Run(40);
    EXPECT_EQ(Mode::ProbeBW, cc.GetMode());
    EXPECT_NEAR(kRate, cc.BottleneckRate(), kRate * 0.02);
    EXPECT_EQ(kRttUs, cc.MinRttUs());
    EXPECT_GE(cc.Cwnd(), kBdp);
    EXPECT_LE(cc.Cwnd(), 2 * kBdp + 2 * cc.SendQuantum() + 10 * kMss);  // and ACK bunching
    EXPECT_GE(cc.PacingRate(), 0.7 * kRate);
    EXPECT_LE(cc.PacingRate(), 1.3 * kRate);
    // The burst pacing allows is a few milliseconds at the rate.
    EXPECT_NEAR(cc.PacingRate() * CongestionControl::kPacingBurstUs / 1e6, double(cc.SendQuantum()), kMss);
}

// Random loss below the threshold changes nothing, from the first round
// on; loss above it ends Startup and bounds the data in flight, though
// never below the modelled BDP. (At 20 % Startup ends within a few rounds,
// far below the rate; ProbeBW raises it a quarter per cycle from there.)
TEST(CongestionControlTest, OnlyLossAboveTheThresholdBoundsInflight) {
    const struct {
        double loss;
        bool bounded;
    } cases[] = {{0, false}, {0.01, false}, {0.05, true}, {0.20, true}};
    for (const auto& c : cases) {
        FluidPath path;
        CongestionControl& cc = path.cc;
        path.Run(40, c.loss);
        EXPECT_NE(Mode::Startup, cc.GetMode()) << c.loss;
        if (c.loss < 0.1) {
            EXPECT_NEAR(kRate, cc.BottleneckRate(), kRate * 0.02) << c.loss;
        }
        EXPECT_EQ(c.bounded, cc.InflightHi() != SIZE_MAX) << c.loss;
        EXPECT_GE(cc.Cwnd(), cc.Bdp()) << c.loss;
        if (c.bounded) {
            EXPECT_LT(cc.InflightHi(), 2 * cc.Bdp()) << c.loss;
        }
    }
}

// Ten seconds without a smaller round trip: the window drops to half a
// BDP for 200 ms and a round trip, then the gain cycle resumes.
TEST(CongestionControlTest, ProbesTheRoundTripAfterTenSeconds) {
    FluidPath path;
    CongestionControl& cc = path.cc;
    path.Run(40);
    const int64_t start = path.NowUs();
    int64_t probeAt = -1, probeEnd = -1;
    size_t probeCwnd = SIZE_MAX;
    while (path.NowUs() - start < 12000000 && probeEnd < 0) {
        path.Run(1, 0, kRttUs + 5000);  // a queue that never drains
        if (cc.GetMode() == Mode::ProbeRTT) {
            if (probeAt < 0)
                probeAt = path.NowUs();
            probeCwnd = std::min(probeCwnd, cc.Cwnd());
        } else if (probeAt >= 0) {
            probeEnd = path.NowUs();
        }
    }
    ASSERT_GE(probeAt, 0);
    EXPECT_NEAR(double(CongestionControl::kMinRttWindowUs), double(probeAt - start), 2.0 * kRttUs);
    EXPECT_LE(probeCwnd, std::max(cc.Bdp() / 2, 4 * kMss) + kMss);
    ASSERT_GE(probeEnd, 0);
    EXPECT_GE(probeEnd - probeAt, CongestionControl::kProbeRttDurationUs - kRttUs);
    EXPECT_LE(probeEnd - probeAt, CongestionControl::kProbeRttDurationUs + 3 * (kRttUs + 5000));
    EXPECT_EQ(Mode::ProbeBW, cc.GetMode());
    EXPECT_GE(cc.Cwnd(), kBdp);
}

TEST(CongestionControlTest, ATimeoutRestartsTheWindowAndKeepsTheModel) {
    FluidPath path;
    CongestionControl& cc = path.cc;
    path.Run(40);
    const size_t before = cc.Cwnd();
    cc.OnRetransmitTimeout();
    EXPECT_EQ(kMss, cc.Cwnd());
    // An ACK of a whole window that sat out the time-out: two segments more.
    RateSample rs;
    rs.newlyDelivered = 100 * kMss;
    rs.totalDelivered = 1u << 30;
    cc.OnAck(path.NowUs() + 1000, rs, 0);
    EXPECT_EQ(3 * kMss, cc.Cwnd());
    cc.EndTimeoutRecovery();
    EXPECT_GE(cc.Cwnd(), before - 2 * kMss);
    EXPECT_NEAR(kRate, cc.BottleneckRate(), kRate * 0.02);
}

}  // namespace
