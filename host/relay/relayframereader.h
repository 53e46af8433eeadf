// Cuts a byte stream from one connection into relay frames. Bytes go in as
// they arrive; whole frames come out in order. A length word of 0 or above
// the maximum, or a body that is not a frame, makes the reader bad for good:
// the connection must then be closed, since nothing after it can be trusted
// to start at a frame boundary. Free of windows.h.
#pragma once

#include <cstddef>
#include <string>

#include "host/relay/relayframe.h"

namespace relay {

class CRelayFrameReader {
public:
    enum Status { kFrame, kNeedMore, kBad };

    void Append(const char* data, size_t size);
    // The next whole frame into `out`, kNeedMore until one is complete, or
    // kBad from the first broken frame on.
    Status Next(CRelayFrame& out);

    bool IsBad() const noexcept { return m_bad; }
    // Bytes held that are not yet part of a returned frame.
    size_t Pending() const noexcept { return m_buffer.size() - m_start; }

private:
    std::string m_buffer;
    size_t m_start = 0;  // where the next frame begins in m_buffer
    bool m_bad = false;
};

}  // namespace relay
