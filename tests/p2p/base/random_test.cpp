#include "p2p/base/random.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

using namespace p2p;

TEST(Random, InitRandomFindsTheSystemGenerator) {
    EXPECT_TRUE(InitRandom());
    const char seed[] = "seed bytes";
    EXPECT_TRUE(InitRandom(seed, sizeof(seed)));
}

TEST(Random, StringsHaveTheLengthAndAlphabetAsked) {
    for (size_t len : {0u, 1u, 16u, 100u, 1000u}) {
        std::string text = CreateRandomString(len);
        ASSERT_EQ(len, text.size());
        EXPECT_EQ(std::string::npos, text.find_first_not_of(kRandomAlphabet)) << text;
    }
    std::string digits;
    ASSERT_TRUE(CreateRandomString(500, "0123456789", &digits));
    EXPECT_EQ(500u, digits.size());
    EXPECT_EQ(std::string::npos, digits.find_first_not_of("0123456789"));

    std::string one;
    ASSERT_TRUE(CreateRandomString(10, "z", &one));
    EXPECT_EQ("zzzzzzzzzz", one);
}

TEST(Random, BadAlphabetIsRefused) {
    std::string out = "old";
    EXPECT_FALSE(CreateRandomString(5, "", &out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(CreateRandomString(5, std::string(257, 'a'), &out));
}

TEST(Random, StringsAndIdsAreDistinct) {
    std::set<std::string> strings;
    std::set<uint64_t> ids;
    for (int i = 0; i < 1000; ++i) {
        strings.insert(CreateRandomString(16));
        ids.insert(CreateRandomId64());
        EXPECT_NE(0u, CreateRandomNonZeroId());
    }
    EXPECT_EQ(1000u, strings.size());
    EXPECT_EQ(1000u, ids.size());
}

TEST(Random, EveryCharacterOfAnOddAlphabetTurnsUp) {
    // Three letters do not divide 256: all must still appear, none heavily
    // favoured (a loose bound, 30000 draws: each expects 10000).
    std::string text;
    ASSERT_TRUE(CreateRandomString(30000, "abc", &text));
    std::map<char, int> counts;
    for (char c : text) ++counts[c];
    ASSERT_EQ(3u, counts.size());
    for (const auto& entry : counts) {
        EXPECT_GT(entry.second, 9000) << entry.first;
        EXPECT_LT(entry.second, 11000) << entry.first;
    }
}
