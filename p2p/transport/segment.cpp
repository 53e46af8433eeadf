#include "p2p/transport/segment.h"

namespace p2p {

namespace {

uint32_t Get32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void Put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

}  // namespace

bool ParseSegment(const uint8_t* data, size_t len, Segment* out) {
    if (!data || len < Segment::kHeaderSize || data[0] != Segment::kMarker)
        return false;
    size_t sacks = data[2];
    if (sacks > Segment::kMaxSackBlocks || len < Segment::kHeaderSize + sacks * Segment::kSackBlockSize)
        return false;
    Segment seg;
    seg.flags = data[1];
    seg.receiver_conv = Get32(data + 4);
    seg.sender_conv = Get32(data + 8);
    seg.seq = Get32(data + 12);
    seg.ack = Get32(data + 16);
    seg.window = Get32(data + 20);
    seg.ts_value = Get32(data + 24);
    seg.ts_echo = Get32(data + 28);
    seg.sack_count = sacks;
    for (size_t i = 0; i < sacks; ++i) {
        seg.sack[i].left = Get32(data + Segment::kHeaderSize + i * Segment::kSackBlockSize);
        seg.sack[i].right = Get32(data + Segment::kHeaderSize + i * Segment::kSackBlockSize + 4);
    }
    size_t header = seg.HeaderSize();
    seg.payload = data + header;
    seg.payload_len = len - header;
    *out = seg;
    return true;
}

size_t WriteSegmentHeader(const Segment& seg, uint8_t* out) {
    size_t sacks = seg.sack_count > Segment::kMaxSackBlocks ? Segment::kMaxSackBlocks : seg.sack_count;
    out[0] = Segment::kMarker;
    out[1] = seg.flags;
    out[2] = uint8_t(sacks);
    out[3] = 0;
    Put32(out + 4, seg.receiver_conv);
    Put32(out + 8, seg.sender_conv);
    Put32(out + 12, seg.seq);
    Put32(out + 16, seg.ack);
    Put32(out + 20, seg.window);
    Put32(out + 24, seg.ts_value);
    Put32(out + 28, seg.ts_echo);
    for (size_t i = 0; i < sacks; ++i) {
        Put32(out + Segment::kHeaderSize + i * Segment::kSackBlockSize, seg.sack[i].left);
        Put32(out + Segment::kHeaderSize + i * Segment::kSackBlockSize + 4, seg.sack[i].right);
    }
    return Segment::kHeaderSize + sacks * Segment::kSackBlockSize;
}

}  // namespace p2p
