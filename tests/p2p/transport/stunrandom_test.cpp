// Transaction ids come from the system's generator: they differ.
#include <gtest/gtest.h>

#include <set>

#include "p2p/transport/stunrandom.h"

namespace p2p {
namespace {

TEST(StunRandomTest, TransactionIdsAreFreshEachTime) {
    std::set<StunTransactionId> seen;
    for (int i = 0; i < 64; ++i) {
        StunTransactionId id;
        ASSERT_TRUE(NewStunTransactionId(&id));
        EXPECT_TRUE(seen.insert(id).second);
    }
    EXPECT_FALSE(NewStunTransactionId(nullptr));
    EXPECT_FALSE(StunRandomBytes(nullptr, 4));
}

}  // namespace
}  // namespace p2p
