#include "tests/p2p/transport/virtualpipe.h"

#include <gtest/gtest.h>

#include <vector>

using p2ptest::VirtualNet;

// Two pairs behind one bottleneck: their datagrams wait in one queue at the
// owner's rate and size (header overhead included), each arrives at its own
// partner, and a full queue drops at the tail.
TEST(VirtualPipeTest, PairsSharingABottleneckQueueBehindEachOther) {
    VirtualNet net(1);
    int second = net.AddPair();
    ASSERT_EQ(2, second);
    net.Link(0).bytesPerSecond = 1e6;  // a byte a microsecond
    net.Link(0).delayUs = 10000;
    net.Link(0).overheadBytes = 28;
    net.Link(0).queueBytes = 3 * 1028;
    net.Link(second).bytesPerSecond = 1e9;  // not used: the owner's rate counts
    net.Link(second).delayUs = 20000;
    net.ShareBottleneck(second, 0);

    std::vector<int64_t> waits;
    std::vector<int64_t> arrivals[4];
    for (int side : {0, second}) {
        net.End(side).onQueued = [&](int64_t waitUs, size_t len) {
            EXPECT_EQ(1000u, len);
            waits.push_back(waitUs);
        };
    }
    for (int side : {1, second + 1})
        net.End(side).onPacket = [&, side](const uint8_t*, size_t len) {
            EXPECT_EQ(1000u, len);
            arrivals[side].push_back(net.NowUs());
        };
    std::vector<uint8_t> datagram(1000);
    for (int side : {0, second, 0, second})
        EXPECT_EQ(p2p::SendResult::Sent, net.End(side).SendPacket(datagram.data(), datagram.size()));

    net.RunUntil([] { return false; }, 1000);
    EXPECT_EQ((std::vector<int64_t>{0, 1028, 2056}), waits);
    EXPECT_EQ(0u, net.End(0).queueDrops);
    EXPECT_EQ(1u, net.End(second).queueDrops);
    EXPECT_EQ((std::vector<int64_t>{1028 + 10000, 3 * 1028 + 10000}), arrivals[1]);
    EXPECT_EQ((std::vector<int64_t>{2 * 1028 + 20000}), arrivals[second + 1]);
}
