#include "p2p/transport/receivequeue.h"

#include <algorithm>

namespace p2p {

ReceiveQueue::ReceiveQueue(size_t capacity) : m_ring(capacity) {}

bool ReceiveQueue::Insert(uint64_t offset, const uint8_t* data, size_t len) {
    uint64_t next = NextOffset();
    uint64_t limit = m_readOffset + m_ring.Capacity();
    uint64_t begin = std::max(offset, next);
    uint64_t end = std::min(offset + len, limit);
    if (begin >= end)
        return false;

    // Find where the new bytes go among the ranges; refuse a new separate
    // range when the table is full.
    auto first = std::lower_bound(m_ranges.begin(), m_ranges.end(), begin,
                                  [](const Range& r, uint64_t v) { return r.end < v; });
    auto last = first;
    while (last != m_ranges.end() && last->begin <= end)
        ++last;
    bool touchesNext = begin == next;
    if (first == last && !touchesNext && m_ranges.size() >= kMaxRanges)
        return false;
    if (first != last && first->begin <= begin && last[-1].end >= end && first + 1 == last)
        return false;  // a duplicate of what is held

    m_ring.WriteAt(size_t(begin - m_readOffset), data + (begin - offset), size_t(end - begin));
    ++m_stamp;
    Range merged{begin, end, m_stamp};
    if (first != last) {
        merged.begin = std::min(merged.begin, first->begin);
        merged.end = std::max(merged.end, last[-1].end);
    }
    first = m_ranges.erase(first, last);
    m_ranges.insert(first, merged);

    // The lowest range joins the in-order bytes once it reaches them.
    if (m_ranges.front().begin == next) {
        m_ring.Extend(size_t(m_ranges.front().end - next));
        m_ranges.erase(m_ranges.begin());
    }
    return true;
}

size_t ReceiveQueue::Read(uint8_t* out, size_t len) {
    len = std::min(len, m_ring.Size());
    m_ring.CopyOut(0, out, len);
    m_ring.Consume(len);
    m_readOffset += len;
    return len;
}

size_t ReceiveQueue::SackRanges(Range* out, size_t max) const {
    std::vector<Range> sorted(m_ranges);
    std::sort(sorted.begin(), sorted.end(), [](const Range& a, const Range& b) { return a.stamp > b.stamp; });
    size_t n = std::min(max, sorted.size());
    std::copy(sorted.begin(), sorted.begin() + n, out);
    return n;
}

}  // namespace p2p
