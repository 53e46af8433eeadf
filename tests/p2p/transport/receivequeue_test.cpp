#include "p2p/transport/receivequeue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using p2p::ReceiveQueue;

namespace {

bool Put(ReceiveQueue& q, uint64_t offset, const std::string& text) {
    return q.Insert(offset, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string Take(ReceiveQueue& q) {
    std::vector<uint8_t> out(q.Readable());
    q.Read(out.data(), out.size());
    return std::string(out.begin(), out.end());
}

}  // namespace

TEST(ReceiveQueueTest, ReassemblesOutOfOrderAcrossTheRingEdge) {
    ReceiveQueue q(8);
    ASSERT_TRUE(Put(q, 0, "abcde"));
    EXPECT_EQ("abcde", Take(q));
    // Offsets 5..12 wrap around the 8-byte ring.
    ASSERT_TRUE(Put(q, 9, "jkl"));
    ASSERT_TRUE(Put(q, 7, "hi"));
    EXPECT_EQ(0u, q.Readable());
    ReceiveQueue::Range r[4];
    ASSERT_EQ(1u, q.SackRanges(r, 4));
    EXPECT_EQ(7u, r[0].begin);
    EXPECT_EQ(12u, r[0].end);
    ASSERT_TRUE(Put(q, 5, "fg"));
    EXPECT_FALSE(q.HasGaps());
    EXPECT_EQ(12u, q.NextOffset());
    EXPECT_EQ("fghijkl", Take(q));
}

// A window that grows while bytes wrap the ring and a hole waits: what was
// held, in order and beyond the hole, stays where it was.
TEST(ReceiveQueueTest, GrowsWithoutLosingOutOfOrderBytes) {
    ReceiveQueue q(8);
    ASSERT_TRUE(Put(q, 0, "abcdef"));
    EXPECT_EQ("abcdef", Take(q));
    ASSERT_TRUE(Put(q, 6, "gh"));
    ASSERT_TRUE(Put(q, 11, "lmn"));  // wraps; 9..10 missing
    q.Grow(16);
    EXPECT_EQ(16u, q.Capacity());
    EXPECT_EQ(16u - 2, q.Window());
    ASSERT_TRUE(Put(q, 14, "opqrstuv"));  // room the old ring had not
    ASSERT_TRUE(Put(q, 8, "ijk"));
    EXPECT_FALSE(q.HasGaps());
    EXPECT_EQ("ghijklmnopqrstuv", Take(q));
    q.Grow(4);  // never shrinks
    EXPECT_EQ(16u, q.Capacity());
}

TEST(ReceiveQueueTest, TrimsToTheWindowAndRefusesDuplicates) {
    ReceiveQueue q(4);
    EXPECT_TRUE(Put(q, 0, "abcdef"));  // only "abcd" fits
    EXPECT_EQ(0u, q.Window());
    EXPECT_FALSE(Put(q, 4, "e"));       // beyond the window
    EXPECT_FALSE(Put(q, 1, "bc"));      // already held
    EXPECT_EQ("abcd", Take(q));
    EXPECT_TRUE(Put(q, 2, "cdef"));     // the old half is cut off
    EXPECT_EQ("ef", Take(q));
    ASSERT_TRUE(Put(q, 8, "i"));
    EXPECT_FALSE(Put(q, 8, "i"));
}

TEST(ReceiveQueueTest, CapsTheNumberOfHoles) {
    ReceiveQueue q(4 * ReceiveQueue::kMaxRanges + 16);
    for (size_t i = 0; i < ReceiveQueue::kMaxRanges; ++i)
        ASSERT_TRUE(Put(q, 2 + 2 * i, "x"));
    EXPECT_FALSE(Put(q, 2 + 2 * ReceiveQueue::kMaxRanges, "x"));  // one range too many
    EXPECT_TRUE(Put(q, 3, "x"));   // joining two ranges is always fine
    EXPECT_TRUE(Put(q, 0, "ab"));  // and so is the next in-order byte
    EXPECT_EQ(5u, q.Readable());  // "ab", then the ranges at 2, 3 and 4
}

TEST(ReceiveQueueTest, ReportsTheNewestRangeFirst) {
    ReceiveQueue q(64);
    Put(q, 10, "a");
    Put(q, 20, "b");
    Put(q, 30, "c");
    Put(q, 11, "a");  // grows the first range last
    ReceiveQueue::Range r[2];
    ASSERT_EQ(2u, q.SackRanges(r, 2));
    EXPECT_EQ(10u, r[0].begin);
    EXPECT_EQ(12u, r[0].end);
    EXPECT_EQ(30u, r[1].begin);
}

// Reading nothing needs no buffer: the stream drains an empty queue with
// an empty vector's null data() on Close.
TEST(ReceiveQueueTest, ReadsNothingIntoNoBuffer) {
    ReceiveQueue q(8);
    EXPECT_EQ(0u, q.Read(nullptr, 0));
    ASSERT_TRUE(Put(q, 0, "ab"));
    EXPECT_EQ(0u, q.Read(nullptr, 0));
    EXPECT_EQ("ab", Take(q));
}
