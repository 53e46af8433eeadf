// A ring of bytes whose capacity only grows, on request. Positions count
// from the oldest byte held; bytes can be written ahead of the end
// (reassembly) and taken into the ring later with Extend.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace p2p {

class ByteRing {
public:
    explicit ByteRing(size_t capacity);

    size_t Capacity() const { return m_buffer.size(); }
    size_t Size() const { return m_size; }
    size_t Free() const { return m_buffer.size() - m_size; }

    // Appends what fits; answers how much that was.
    size_t Append(const uint8_t* data, size_t len);
    // Writes at `pos` (counted from the oldest byte), which with `len` must
    // stay within the capacity; the size does not change. Here and in
    // CopyOut a length of 0 does nothing, and the pointer may be null.
    void WriteAt(size_t pos, const uint8_t* data, size_t len);
    // Counts `len` more bytes, already written past the end, as held.
    void Extend(size_t len);
    // Copies `len` held bytes from `pos` out.
    void CopyOut(size_t pos, uint8_t* out, size_t len) const;
    // Drops the `len` oldest bytes.
    void Consume(size_t len);
    // A larger capacity, keeping every position's byte, also those written
    // ahead of the end. A smaller one is ignored.
    void Grow(size_t capacity);

private:
    std::vector<uint8_t> m_buffer;
    size_t m_head = 0;
    size_t m_size = 0;
};

}  // namespace p2p
