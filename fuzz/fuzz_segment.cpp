// ParseSegment on anything: it takes exactly the well-formed segments, and
// what it takes writes back as the same header (the reserved byte as 0)
// and parses again to the same fields.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "p2p/transport/segment.h"

using p2p::Segment;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool WellFormed(const uint8_t* data, size_t size) {
    return size >= Segment::kHeaderSize && data[0] == Segment::kMarker && data[2] <= Segment::kMaxSackBlocks &&
           size >= Segment::kHeaderSize + data[2] * Segment::kSackBlockSize;
}

bool SameFields(const Segment& a, const Segment& b) {
    if (a.flags != b.flags || a.receiver_conv != b.receiver_conv || a.sender_conv != b.sender_conv ||
        a.seq != b.seq || a.ack != b.ack || a.window != b.window || a.ts_value != b.ts_value ||
        a.ts_echo != b.ts_echo || a.sack_count != b.sack_count || a.payload_len != b.payload_len)
        return false;
    for (size_t i = 0; i < a.sack_count; ++i)
        if (a.sack[i].left != b.sack[i].left || a.sack[i].right != b.sack[i].right) return false;
    return std::memcmp(a.payload, b.payload, a.payload_len) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of its own, so that reading past the input is caught.
    const std::vector<uint8_t> input(data, data + size);
    Segment seg;
    seg.seq = 0x5EED;
    const bool parsed = p2p::ParseSegment(input.data(), input.size(), &seg);
    Check(parsed == WellFormed(input.data(), input.size()));
    if (!parsed) {
        Check(seg.seq == 0x5EED);  // a refusal leaves the output alone
        return 0;
    }
    Check(p2p::IsSegmentMarker(input[0]));
    Check(seg.sack_count <= Segment::kMaxSackBlocks);
    Check(seg.payload == input.data() + seg.HeaderSize());
    Check(seg.HeaderSize() + seg.payload_len == input.size());

    std::vector<uint8_t> written(seg.HeaderSize() + seg.payload_len);
    Check(p2p::WriteSegmentHeader(seg, written.data()) == seg.HeaderSize());
    if (seg.payload_len) std::memcpy(written.data() + seg.HeaderSize(), seg.payload, seg.payload_len);
    std::vector<uint8_t> expected = input;
    expected[3] = 0;
    Check(written == expected);

    Segment again;
    Check(p2p::ParseSegment(written.data(), written.size(), &again));
    Check(SameFields(seg, again));

    // The writer never emits more SACK blocks than a segment can carry.
    Segment overfull = seg;
    overfull.sack_count = Segment::kMaxSackBlocks + 1 + input[1] % 8;
    std::vector<uint8_t> capped(Segment::kHeaderSize + Segment::kMaxSackBlocks * Segment::kSackBlockSize);
    Check(p2p::WriteSegmentHeader(overfull, capped.data()) == capped.size());
    Check(p2p::ParseSegment(capped.data(), capped.size(), &again) && again.sack_count == Segment::kMaxSackBlocks);
    return 0;
}
