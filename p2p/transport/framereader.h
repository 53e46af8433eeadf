// FrameReader: the datagrams of one TCP connection (docs/protocol.md,
// "TCP"; RFC 4571 §2): each is a 16-bit length, then that many bytes.
//
// Bytes go in as they arrive, split anywhere; each whole frame comes out
// once. A frame of length 0 or longer than the reader's limit ends the
// connection: the reader then fails and takes nothing more, so a peer
// cannot make it hold more than one frame's worth of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace p2p {

class FrameReader {
public:
    static constexpr size_t kHeaderSize = 2;
    static constexpr size_t kMaxFrameSize = 65535;

    // Takes one frame's content; false when the connection was closed
    // because of it: Feed then returns at once, touching nothing, so the
    // handler may have deleted the reader.
    using FrameHandler = std::function<bool(const uint8_t* data, size_t len)>;

    explicit FrameReader(size_t maxFrameSize = kMaxFrameSize);

    // False once the stream of bytes is invalid (now or before) or when a
    // handler returned false; the caller closes the connection then.
    bool Feed(const uint8_t* data, size_t len, const FrameHandler& onFrame);

    bool failed() const { return m_failed; }
    // Bytes held of a frame not yet whole, its header included.
    size_t Buffered() const { return m_headerHave + m_frame.size(); }

    // Appends the frame for `data` to *out; false for 0 or more than 65535 bytes.
    static bool AppendFrame(const uint8_t* data, size_t len, std::vector<uint8_t>* out);

private:
    size_t m_maxFrameSize;
    uint8_t m_header[kHeaderSize] = {};
    size_t m_headerHave = 0;
    size_t m_need = 0;  // content bytes of the current frame, once its header is in
    std::vector<uint8_t> m_frame;
    bool m_failed = false;
};

}  // namespace p2p
