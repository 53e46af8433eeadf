#include "host/relay/relayframereader.h"

namespace relay {

void CRelayFrameReader::Append(const char* data, size_t size) {
    if (m_bad) return;
    // Drop what earlier frames used before the buffer grows.
    if (m_start > 0 && m_start == m_buffer.size()) {
        m_buffer.clear();
        m_start = 0;
    } else if (m_start > 64 * 1024) {
        m_buffer.erase(0, m_start);
        m_start = 0;
    }
    m_buffer.append(data, size);
}

CRelayFrameReader::Status CRelayFrameReader::Next(CRelayFrame& out) {
    if (m_bad) return kBad;
    size_t available = m_buffer.size() - m_start;
    if (available < kFrameHeader) return kNeedMore;
    const auto* p = reinterpret_cast<const unsigned char*>(m_buffer.data() + m_start);
    size_t body = (size_t{p[0]} << 24) | (size_t{p[1]} << 16) | (size_t{p[2]} << 8) | size_t{p[3]};
    // Refused from the length word alone, before any of the body is held.
    if (body == 0 || body > kMaxFrameBody) {
        m_bad = true;
        return kBad;
    }
    if (available - kFrameHeader < body) return kNeedMore;
    if (!CRelayFrame::Parse(m_buffer.data() + m_start + kFrameHeader, body, out)) {
        m_bad = true;
        return kBad;
    }
    m_start += kFrameHeader + body;
    return kFrame;
}

}  // namespace relay
