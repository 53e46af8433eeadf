#include "p2p/transport/deliveryrate.h"

#include <gtest/gtest.h>

#include <vector>

using p2p::DeliveryRate;
using p2p::RateSample;
using p2p::SegmentStamp;

namespace {

const size_t kSegment = 1000;
const int64_t kMs = 1000;

// A sender that sends one segment a millisecond on a 10 ms round trip: each
// acknowledgement's sample must show 1000 bytes per millisecond.
TEST(DeliveryRateTest, MeasuresWhatThePathDelivers) {
    DeliveryRate rate;
    std::vector<SegmentStamp> sent;
    size_t inFlight = 0;
    std::vector<RateSample> samples;
    for (int64_t t = 0; t < 100; ++t) {
        if (t >= 10) {
            rate.OnDelivered(t * kMs, kSegment, sent[size_t(t - 10)], false);
            inFlight -= kSegment;
            samples.push_back(rate.TakeSample(5 * kMs));
        }
        sent.push_back(rate.OnSend(t * kMs, inFlight));
        inFlight += kSegment;
    }
    // From the second round trip on, every sample is the sending rate.
    for (size_t i = 10; i < samples.size(); ++i) {
        ASSERT_TRUE(samples[i].Valid()) << i;
        EXPECT_NEAR(1e6, samples[i].BytesPerSecond(), 1) << i;
        EXPECT_EQ(10 * kMs, samples[i].rttUs) << i;
        EXPECT_EQ(kSegment, samples[i].newlyDelivered);
        EXPECT_FALSE(samples[i].appLimited);
    }
}

TEST(DeliveryRateTest, MarksSamplesWhileTheWriterHadNothingToSend) {
    DeliveryRate rate;
    SegmentStamp a = rate.OnSend(0, 0);
    rate.MarkAppLimited(kSegment);  // the writer ran dry with one segment out
    SegmentStamp b = rate.OnSend(1 * kMs, kSegment);
    rate.OnDelivered(10 * kMs, kSegment, a, false);
    EXPECT_FALSE(rate.TakeSample(0).appLimited);  // sent before the mark
    EXPECT_TRUE(rate.AppLimited());
    SegmentStamp c = rate.OnSend(11 * kMs, kSegment);
    rate.OnDelivered(11 * kMs, kSegment, b, false);
    EXPECT_TRUE(rate.TakeSample(0).appLimited);
    // What was in flight at the mark is delivered: the spell is over.
    EXPECT_FALSE(rate.AppLimited());
    rate.OnDelivered(21 * kMs, kSegment, c, false);
    EXPECT_TRUE(rate.TakeSample(0).appLimited);  // c itself went out inside it
    SegmentStamp d = rate.OnSend(21 * kMs, 0);
    rate.OnDelivered(31 * kMs, kSegment, d, false);
    EXPECT_FALSE(rate.TakeSample(0).appLimited);
}

// Acknowledgements bunched into less than a round trip overstate the rate;
// a retransmitted segment cannot time a round trip (Karn).
TEST(DeliveryRateTest, DropsCompressedIntervalsAndAmbiguousRoundTrips) {
    DeliveryRate rate;
    SegmentStamp a = rate.OnSend(0, 0);
    SegmentStamp b = rate.OnSend(0, kSegment);
    rate.OnDelivered(2 * kMs, kSegment, a, false);
    rate.OnDelivered(2 * kMs, kSegment, b, true);
    RateSample rs = rate.TakeSample(10 * kMs);
    EXPECT_FALSE(rs.Valid());
    EXPECT_EQ(2 * kSegment, rs.newlyDelivered);
    EXPECT_EQ(2 * kMs, rs.rttUs);  // from a, not b
    SegmentStamp c = rate.OnSend(3 * kMs, 0);
    rate.OnDelivered(20 * kMs, kSegment, c, true);
    rs = rate.TakeSample(10 * kMs);
    EXPECT_TRUE(rs.Valid());
    EXPECT_EQ(-1, rs.rttUs);
}

}  // namespace
