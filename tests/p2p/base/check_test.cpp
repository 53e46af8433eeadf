// A failed consistency check inside the sidebar host's process answers
// false and lets the process go on.
#include "p2p/base/check.h"

#include <gtest/gtest.h>

TEST(Check, FailedCheckAnswersFalseAndTheProcessGoesOn) {
    int evaluated = 0;
    EXPECT_TRUE(P2P_CHECK(++evaluated == 1));
    EXPECT_FALSE(P2P_CHECK(++evaluated == 3));
    EXPECT_FALSE(P2P_CHECK(static_cast<const void*>(nullptr) != nullptr));
    // The expression is evaluated once per check.
    EXPECT_EQ(2, evaluated);
}
