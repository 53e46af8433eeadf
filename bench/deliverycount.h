// Counts the data bytes of one stream direction that reach the receiver for
// the first time, from the datagrams as they arrive. A rate over a window of
// time then shows what the path delivered in it: a repaired hole counts when
// its retransmission arrives, not when it releases the bytes held behind it,
// which may have come in before the window began.
//
// Memory: one entry per run of bytes held beyond a hole, so at most what
// the receive window admits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

class CDeliveryCount {
public:
    // `iss`: the sender's initial sequence number (its SYN's).
    explicit CDeliveryCount(uint32_t iss) : m_iss(iss) {}

    void OnDatagram(const uint8_t* data, size_t len);
    uint64_t Bytes() const { return m_bytes; }

private:
    // Marks positions [begin, end) as arrived; answers how many were new.
    uint64_t Add(uint64_t begin, uint64_t end);

    uint32_t m_iss;
    uint64_t m_bytes = 0;
    uint64_t m_contiguous = 1;  // every position before it has arrived (0 is the SYN)
    std::map<uint64_t, uint64_t> m_beyond;  // arrived runs past a hole: begin to end
};
