// The machine's networks as the system lists them (under Wine: lo with
// 127.0.0.1 and eth0).
#include <gtest/gtest.h>

#include <winsock2.h>
#include <iphlpapi.h>

#include <set>

#include "p2p/transport/networkmanager.h"

namespace p2p {
namespace {

// Checks which addresses the network manager hands out, how labels follow their networks, and when
// the adapters are read again. Two tests run on the real adapters, so they mostly compare one
// result with another, and their counts rely on exactly one loopback address. The filter rule is
// checked apart, through a static call on made-up values.
TEST(NetworkManagerTest, LoopbackOnlyWhenAllowed) {
    NetworkManager manager;
    std::vector<Network> without, with, again;
    ASSERT_TRUE(manager.GetNetworks(&without));
    ASSERT_FALSE(without.empty());  // eth0
    for (const Network& n : without) {
        EXPECT_FALSE(n.loopback);
        EXPECT_FALSE(n.address.IsLoopbackIP()) << n.address.ToString();
        // The address is in host order, so the shift leaves its first two octets: 0xA9FE is
        // 169.254, the link-local range.
        EXPECT_NE(n.address.ip() >> 16, 0xA9FEu);
    }
    manager.set_allow_loopback(true);
    ASSERT_TRUE(manager.GetNetworks(&with));
    bool sawLoopback = false;
    std::set<std::string> labels;
    for (const Network& n : with) {
        if (n.address.ip() == 0x7F000001) sawLoopback = n.loopback;
        EXPECT_EQ(n.label, "net" + std::to_string(n.index));
        labels.insert(n.label);
    }
    EXPECT_TRUE(sawLoopback);
    // The set drops duplicates, so equal sizes mean no two networks share a label.
    EXPECT_EQ(labels.size(), with.size());
    EXPECT_EQ(with.size(), without.size() + 1);

    // Labels stay with their network across calls.
    ASSERT_TRUE(manager.GetNetworks(&again));
    // Must stop the test on a mismatch, since the loop indexes both lists by one size.
    ASSERT_EQ(again.size(), with.size());
    for (size_t i = 0; i < with.size(); ++i) {
        EXPECT_EQ(again[i].label, with[i].label);
        EXPECT_EQ(again[i].address, with[i].address);
    }
    for (const Network& n : without) {
        bool same = false;
        // Matches by content, not position; address and label must agree in the same entry, so
        // allowing loopback may not relabel the others.
        for (const Network& m : with) same = same || (m.address == n.address && m.label == n.label);
        EXPECT_TRUE(same) << n.label;
    }
}

// Time moves only when the test changes nowMs, which makes the age limits exact to the
// millisecond.
class CSteppedClock : public Clock {
public:
    int64_t Milliseconds() override { return nowMs; }
    int64_t nowMs = 1000;
};

// One read of the adapters serves the sessions of the next ten seconds,
// loopback allowed or not; after that, or once forgotten, they are read again.
TEST(NetworkManagerTest, KeepsTheAdapterListForItsMaximumAge) {
    CSteppedClock clock;
    NetworkManager manager(&clock);
    std::vector<Network> first, later;
    ASSERT_TRUE(manager.GetNetworks(&first));
    EXPECT_EQ(1u, manager.SystemReads());

    clock.nowMs += NetworkManager::kListMaxAgeMs - 1;
    ASSERT_TRUE(manager.GetNetworks(&later));
    EXPECT_EQ(1u, manager.SystemReads());
    ASSERT_EQ(first.size(), later.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].address, later[i].address);
        EXPECT_EQ(first[i].label, later[i].label);
    }
    // The list is still cached, so loopback has to appear without another system read.
    manager.set_allow_loopback(true);
    ASSERT_TRUE(manager.GetNetworks(&later));
    EXPECT_EQ(1u, manager.SystemReads());
    EXPECT_EQ(first.size() + 1, later.size());

    // Age runs from the first read at 1000, not from the last use: it now equals kListMaxAgeMs
    // exactly, which is already too old.
    clock.nowMs += 1;
    ASSERT_TRUE(manager.GetNetworks(&later));
    EXPECT_EQ(2u, manager.SystemReads());
    EXPECT_EQ(first.size() + 1, later.size());

    // The clock stands still here, so only the forgetting can cause the third read.
    manager.ForgetList();
    ASSERT_TRUE(manager.GetNetworks(&later));
    EXPECT_EQ(3u, manager.SystemReads());
}

TEST(NetworkManagerTest, OnlyUsableAddressesAndAdapters) {
    struct Case {
        uint32_t ip;
        unsigned long type;
        bool allowLoopback, usable;
    } cases[] = {
        {0xC0A80102, IF_TYPE_ETHERNET_CSMACD, false, true},
        {0xC0A80102, IF_TYPE_IEEE80211, false, true},
        {0xC0A80102, IF_TYPE_PPP, false, true},
        {0xC0A80102, IF_TYPE_TUNNEL, false, false},
        {0xC0A80102, IF_TYPE_OTHER, false, false},
        {0xA9FE0101, IF_TYPE_ETHERNET_CSMACD, false, false},  // link-local
        {0x7F000001, IF_TYPE_SOFTWARE_LOOPBACK, false, false},
        {0x7F000001, IF_TYPE_SOFTWARE_LOOPBACK, true, true},
        {0x7F000001, IF_TYPE_ETHERNET_CSMACD, false, false},
        {0x0A000001, IF_TYPE_SOFTWARE_LOOPBACK, true, false},
        {0, IF_TYPE_ETHERNET_CSMACD, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NetworkManager::IsUsable(c.ip, c.type, c.allowLoopback), c.usable)
            << std::hex << c.ip << " type " << std::dec << c.type;
}

}  // namespace
}  // namespace p2p
