#include "p2p/transport/segment.h"

#include <gtest/gtest.h>

#include <vector>

using p2p::Segment;

namespace {

// A FIN+ACK with one SACK block and a three-byte payload, byte by byte.
const std::vector<uint8_t> kFinAck = {
    0x81,                    // marker, version 1
    0x06,                    // flags: ACK | FIN
    0x01,                    // one SACK block
    0x00,                    // reserved
    0x11, 0x22, 0x33, 0x44,  // receiver's conversation id
    0x55, 0x66, 0x77, 0x88,  // sender's conversation id
    0x00, 0x00, 0x10, 0x00,  // sequence 4096
    0xFF, 0xFF, 0xFF, 0xFE,  // acknowledgement 2^32 - 2
    0x00, 0x04, 0x00, 0x00,  // window 256 KB
    0x00, 0x00, 0x03, 0xE8,  // timestamp 1000
    0x00, 0x00, 0x00, 0x07,  // echo 7
    0x00, 0x00, 0x00, 0x05,  // SACK left 5
    0x00, 0x00, 0x00, 0x09,  // SACK right 9
    'a', 'b', 'c',           // payload
};

}  // namespace

TEST(SegmentTest, ParsesAnnotatedBytes) {
    Segment seg;
    ASSERT_TRUE(p2p::ParseSegment(kFinAck.data(), kFinAck.size(), &seg));
    EXPECT_EQ(Segment::ACK | Segment::FIN, seg.flags);
    EXPECT_EQ(0x11223344u, seg.receiver_conv);
    EXPECT_EQ(0x55667788u, seg.sender_conv);
    EXPECT_EQ(4096u, seg.seq);
    EXPECT_EQ(0xFFFFFFFEu, seg.ack);
    EXPECT_EQ(256u * 1024, seg.window);
    EXPECT_EQ(1000u, seg.ts_value);
    EXPECT_EQ(7u, seg.ts_echo);
    ASSERT_EQ(1u, seg.sack_count);
    EXPECT_EQ(5u, seg.sack[0].left);
    EXPECT_EQ(9u, seg.sack[0].right);
    ASSERT_EQ(3u, seg.payload_len);
    EXPECT_EQ('a', seg.payload[0]);
}

TEST(SegmentTest, WritesTheSameBytes) {
    Segment seg;
    ASSERT_TRUE(p2p::ParseSegment(kFinAck.data(), kFinAck.size(), &seg));
    std::vector<uint8_t> out(seg.HeaderSize());
    ASSERT_EQ(out.size(), p2p::WriteSegmentHeader(seg, out.data()));
    out.insert(out.end(), seg.payload, seg.payload + seg.payload_len);
    EXPECT_EQ(kFinAck, out);
}

TEST(SegmentTest, RejectsMalformed) {
    struct Case {
        const char* what;
        size_t len;
        int byte;
        uint8_t value;
    } cases[] = {
        {"shorter than the header", 31, -1, 0},
        {"SACK blocks cut off", 39, -1, 0},
        {"STUN first byte", kFinAck.size(), 0, 0x00},
        {"other version", kFinAck.size(), 0, 0x82},
        {"five SACK blocks", kFinAck.size(), 2, 5},
        {"SACK blocks past the end", kFinAck.size(), 2, 2},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(kFinAck.begin(), kFinAck.begin() + c.len);
        if (c.byte >= 0)
            bytes[c.byte] = c.value;
        Segment seg;
        EXPECT_FALSE(p2p::ParseSegment(bytes.data(), bytes.size(), &seg)) << c.what;
    }
    EXPECT_FALSE(p2p::ParseSegment(nullptr, 0, nullptr));
}

TEST(SegmentTest, MarkerRangeExcludesStun) {
    EXPECT_TRUE(p2p::IsSegmentMarker(0x80));
    EXPECT_TRUE(p2p::IsSegmentMarker(0xBF));
    EXPECT_FALSE(p2p::IsSegmentMarker(0x00));  // STUN binding request
    EXPECT_FALSE(p2p::IsSegmentMarker(0x01));  // STUN success response
    EXPECT_FALSE(p2p::IsSegmentMarker(0xC0));
}
