// The reliable stream's segment header: codec only, no state.
//
// Layout (docs/protocol.md, "Reliable stream"), network byte order:
//   0  marker 0x81      (0x80..0xBF marks a segment; STUN starts 0x00..0x3F)
//   1  flags            SYN ACK FIN RST PING
//   2  SACK block count (0..4)
//   3  reserved, 0
//   4  receiver's conversation id
//   8  sender's conversation id
//  12  sequence number
//  16  acknowledgement number
//  20  receive window in bytes
//  24  timestamp value, 28 timestamp echo reply
//  32  SACK blocks (left, right), then the payload
#pragma once

#include <cstddef>
#include <cstdint>

namespace p2p {

struct SackBlock {
    uint32_t left;   // first sequence number held
    uint32_t right;  // one past the last
};

struct Segment {
    static constexpr uint8_t kMarker = 0x81;
    static constexpr size_t kHeaderSize = 32;
    static constexpr size_t kMaxSackBlocks = 4;
    static constexpr size_t kSackBlockSize = 8;

    enum Flags : uint8_t { SYN = 0x01, ACK = 0x02, FIN = 0x04, RST = 0x08, PING = 0x10 };

    uint8_t flags = 0;
    uint32_t receiver_conv = 0;
    uint32_t sender_conv = 0;
    uint32_t seq = 0;
    uint32_t ack = 0;
    uint32_t window = 0;
    uint32_t ts_value = 0;
    uint32_t ts_echo = 0;
    size_t sack_count = 0;
    SackBlock sack[kMaxSackBlocks] = {};
    const uint8_t* payload = nullptr;  // points into the parsed datagram
    size_t payload_len = 0;

    bool Has(uint8_t flag) const { return (flags & flag) != 0; }
    size_t HeaderSize() const { return kHeaderSize + sack_count * kSackBlockSize; }
};

// True when the first byte of a datagram says it is a stream segment.
inline bool IsSegmentMarker(uint8_t first) { return (first & 0xC0) == 0x80; }

// Parses a whole datagram; false for anything that is not a well-formed
// segment of this version. `out->payload` points into `data`.
bool ParseSegment(const uint8_t* data, size_t len, Segment* out);

// Writes the header (with its SACK blocks) of `seg` into `out`, which has
// room for seg.HeaderSize() bytes; the payload is not copied.
size_t WriteSegmentHeader(const Segment& seg, uint8_t* out);

}  // namespace p2p
