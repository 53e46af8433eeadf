#include "p2p/transport/rtoestimator.h"

#include <gtest/gtest.h>

using p2p::RtoEstimator;

TEST(RtoEstimatorTest, FollowsRfc6298) {
    RtoEstimator rto(1000);
    EXPECT_EQ(1000, rto.Rto());  // 2.1: before any sample
    rto.Sample(400);             // 2.2: SRTT 400, RTTVAR 200
    EXPECT_EQ(400, rto.Srtt());
    EXPECT_EQ(200, rto.RttVar());
    EXPECT_EQ(1200, rto.Rto());
    rto.Sample(800);             // 2.3: RTTVAR 3/4*200 + 1/4*400, SRTT 7/8*400 + 1/8*800
    EXPECT_EQ(250, rto.RttVar());
    EXPECT_EQ(450, rto.Srtt());
    EXPECT_EQ(1450, rto.Rto());
}

TEST(RtoEstimatorTest, BacksOffToTheCeiling) {
    RtoEstimator rto;
    const int64_t expected[] = {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
    for (int64_t value : expected) {
        EXPECT_EQ(value, rto.Rto());
        rto.Backoff();
    }
    rto.ResetBackoff();
    EXPECT_EQ(1000, rto.Rto());
}

TEST(RtoEstimatorTest, BacksOffToALowerCeilingWhenSet) {
    RtoEstimator rto;
    rto.SetMaxRto(7500);
    const int64_t expected[] = {1000, 2000, 4000, 7500, 7500};
    for (int64_t value : expected) {
        EXPECT_EQ(value, rto.Rto());
        rto.Backoff();
    }
    // A measured path slower than the ceiling is held to it too; the floor
    // wins over a ceiling below it.
    rto.Sample(20000);
    EXPECT_EQ(7500, rto.Rto());
    rto.SetMaxRto(10);
    EXPECT_EQ(RtoEstimator::kDefaultMinRtoMs, rto.Rto());
}

TEST(RtoEstimatorTest, KeepsTheFloor) {
    RtoEstimator rto;
    rto.Sample(2);
    EXPECT_EQ(RtoEstimator::kDefaultMinRtoMs, rto.Rto());
}
