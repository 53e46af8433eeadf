// The path MTUs kept per peer address, on a clock the test steps.
#include <gtest/gtest.h>

#include "p2p/transport/pathmtucache.h"

namespace p2p {
namespace {

class CStepClock : public Clock {
public:
    int64_t Milliseconds() override { return nowMs; }
    int64_t nowMs = 5000;
};

constexpr uint32_t kPeer = 0x0A000002;   // 10.0.0.2
constexpr uint32_t kOther = 0x0A000003;  // 10.0.0.3

TEST(PathMtuCacheTest, AMeasurementServesItsAddressForItsMaximumAge) {
    CStepClock clock;
    PathMtuCache cache(&clock);
    uint16_t mtu = 0;
    EXPECT_FALSE(cache.Find(kPeer, &mtu));
    cache.Note(kPeer, 1500);
    ASSERT_TRUE(cache.Find(kPeer, &mtu));
    EXPECT_EQ(1500, mtu);
    EXPECT_FALSE(cache.Find(kOther, &mtu));

    clock.nowMs += PathMtuCache::kMaxAgeMs - 1;
    EXPECT_TRUE(cache.Find(kPeer, &mtu));
    // A new measurement replaces the old one and its age.
    cache.Note(kPeer, 1400);
    clock.nowMs += 2;
    ASSERT_TRUE(cache.Find(kPeer, &mtu));
    EXPECT_EQ(1400, mtu);
    clock.nowMs += PathMtuCache::kMaxAgeMs;
    EXPECT_FALSE(cache.Find(kPeer, &mtu));

    cache.Note(kOther, 9000);
    cache.Forget();
    EXPECT_FALSE(cache.Find(kOther, &mtu));
}

// Addresses come from peers: the table stays bounded, the oldest going first.
TEST(PathMtuCacheTest, HoldsAtMostItsEntriesAndDropsTheOldest) {
    CStepClock clock;
    PathMtuCache cache(&clock);
    for (uint32_t i = 0; i <= PathMtuCache::kMaxEntries; ++i) {
        cache.Note(kPeer + i, static_cast<uint16_t>(1000 + i));
        clock.nowMs += 1;
    }
    uint16_t mtu = 0;
    EXPECT_FALSE(cache.Find(kPeer, &mtu));
    for (uint32_t i = 1; i <= PathMtuCache::kMaxEntries; ++i) {
        ASSERT_TRUE(cache.Find(kPeer + i, &mtu)) << i;
        EXPECT_EQ(1000 + i, mtu);
    }
}

}  // namespace
}  // namespace p2p
