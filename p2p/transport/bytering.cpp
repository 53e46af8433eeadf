#include "p2p/transport/bytering.h"

#include <algorithm>
#include <cstring>

namespace p2p {

ByteRing::ByteRing(size_t capacity) : m_buffer(capacity) {}

size_t ByteRing::Append(const uint8_t* data, size_t len) {
    len = std::min(len, Free());
    WriteAt(m_size, data, len);
    m_size += len;
    return len;
}

void ByteRing::WriteAt(size_t pos, const uint8_t* data, size_t len) {
    if (len == 0)
        return;  // data may then be null, which memcpy must never see
    size_t start = (m_head + pos) % m_buffer.size();
    size_t first = std::min(len, m_buffer.size() - start);
    std::memcpy(&m_buffer[start], data, first);
    if (len > first)
        std::memcpy(&m_buffer[0], data + first, len - first);
}

void ByteRing::Extend(size_t len) { m_size = std::min(m_size + len, m_buffer.size()); }

void ByteRing::CopyOut(size_t pos, uint8_t* out, size_t len) const {
    if (len == 0)
        return;
    size_t start = (m_head + pos) % m_buffer.size();
    size_t first = std::min(len, m_buffer.size() - start);
    std::memcpy(out, &m_buffer[start], first);
    if (len > first)
        std::memcpy(out + first, &m_buffer[0], len - first);
}

void ByteRing::Grow(size_t capacity) {
    if (capacity <= m_buffer.size())
        return;
    std::vector<uint8_t> bigger(capacity);
    const size_t tail = m_buffer.size() - m_head;
    std::memcpy(bigger.data(), &m_buffer[m_head], tail);
    std::memcpy(bigger.data() + tail, m_buffer.data(), m_head);
    m_buffer.swap(bigger);
    m_head = 0;
}

void ByteRing::Consume(size_t len) {
    len = std::min(len, m_size);
    m_head = (m_head + len) % m_buffer.size();
    m_size -= len;
}

}  // namespace p2p
