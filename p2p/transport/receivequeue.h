// The receive side of the stream: bytes in order for the reader, and the
// out-of-order ranges above them, all in one ring as large as the window.
//
// Offsets are 64-bit stream offsets (byte 0 is the first data byte), so no
// sequence wrap-around reaches this class. The number of separate
// out-of-order ranges is capped: a peer (or an attacker inside the window)
// cannot make the bookkeeping grow.
#pragma once

#include "p2p/transport/bytering.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace p2p {

class ReceiveQueue {
public:
    static constexpr size_t kMaxRanges = 64;

    struct Range {
        uint64_t begin;
        uint64_t end;
        uint64_t stamp;  // when it last grew; the newest is reported first
    };

    explicit ReceiveQueue(size_t capacity);

    // Stores what of [offset, offset+len) falls inside the window. Answers
    // false when nothing new was stored.
    bool Insert(uint64_t offset, const uint8_t* data, size_t len);
    // Takes up to `len` bytes in order.
    size_t Read(uint8_t* out, size_t len);

    uint64_t ReadOffset() const { return m_readOffset; }
    // The first offset not yet received in order (what is acknowledged).
    uint64_t NextOffset() const { return m_readOffset + m_ring.Size(); }
    size_t Readable() const { return m_ring.Size(); }
    // Bytes the peer may still send beyond NextOffset.
    size_t Window() const { return m_ring.Free(); }
    size_t Capacity() const { return m_ring.Capacity(); }
    // A larger window; the out-of-order ranges held stay where they are.
    void Grow(size_t capacity) { m_ring.Grow(capacity); }
    bool HasGaps() const { return !m_ranges.empty(); }
    // Out-of-order ranges, the most recently grown first (RFC 2018, 4).
    size_t SackRanges(Range* out, size_t max) const;

private:
    ByteRing m_ring;
    uint64_t m_readOffset = 0;
    std::vector<Range> m_ranges;  // sorted, disjoint, above NextOffset
    uint64_t m_stamp = 0;
};

}  // namespace p2p
