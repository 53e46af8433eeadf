/*
 * Counts each payload byte of a stream once, however often its segments are resent. OnDatagram
 * turns a 32-bit sequence number into a 64-bit position, and Add cuts away what had already come,
 * using the contiguous point and the map of disjoint runs past it.
 */
#include "bench/deliverycount.h"

#include "p2p/transport/segment.h"

#include <algorithm>

void CDeliveryCount::OnDatagram(const uint8_t* data, size_t len) {
    p2p::Segment seg;
    if (!p2p::ParseSegment(data, len, &seg) || seg.payload_len == 0 || seg.Has(p2p::Segment::SYN))
        return;
    // The sequence number is the position modulo 2^32; the real one lies
    // within a window of the contiguous point.
    uint32_t near = uint32_t(m_iss + m_contiguous);
    // With near = 0xFFFFFFF0 and seq = 0x10 the signed difference is 32, so a position past the
    // wrap still comes out ahead.
    int64_t offset = int32_t(seg.seq - near);
    if (offset < 0 && uint64_t(-offset) > m_contiguous)
        return;
    uint64_t begin = uint64_t(int64_t(m_contiguous) + offset);
    m_bytes += Add(begin, begin + seg.payload_len);
}

uint64_t CDeliveryCount::Add(uint64_t begin, uint64_t end) {
    begin = std::max(begin, m_contiguous);
    if (end <= begin)
        return 0;
    uint64_t fresh = end - begin;
    // Merge every run that overlaps or touches [begin, end).
    auto it = m_beyond.upper_bound(begin);
    if (it != m_beyond.begin()) {
        auto before = std::prev(it);
        if (before->second >= begin) {
            // With [10, 20) held, a new [15, 30) has 15 - 5 = 10 fresh bytes and the run becomes
            // [10, 30).
            fresh -= std::min(before->second, end) - begin;
            begin = before->first;
            end = std::max(end, before->second);
            m_beyond.erase(before);
        }
    }
    while (it != m_beyond.end() && it->first <= end) {
        fresh -= std::min(it->second, end) - it->first;
        end = std::max(end, it->second);
        it = m_beyond.erase(it);
    }
    if (begin <= m_contiguous)
        m_contiguous = end;
    else
        m_beyond[begin] = end;
    return fresh;
}
