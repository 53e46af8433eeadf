#include "p2p/transport/framereader.h"

#include <algorithm>

namespace p2p {

FrameReader::FrameReader(size_t maxFrameSize) : m_maxFrameSize(std::min(maxFrameSize, kMaxFrameSize)) {}

bool FrameReader::Feed(const uint8_t* data, size_t len, const FrameHandler& onFrame) {
    if (m_failed) return false;
    while (len > 0) {
        if (m_headerHave < kHeaderSize) {
            const size_t take = std::min(len, kHeaderSize - m_headerHave);
            std::copy(data, data + take, m_header + m_headerHave);
            m_headerHave += take;
            data += take;
            len -= take;
            if (m_headerHave < kHeaderSize) break;
            m_need = (static_cast<size_t>(m_header[0]) << 8) | m_header[1];
            // RFC 4571 allows no empty datagram of ours; longer than the
            // limit would only make us buffer for nothing.
            if (m_need == 0 || m_need > m_maxFrameSize) {
                m_failed = true;
                return false;
            }
            continue;
        }
        bool keepGoing = true;
        if (m_frame.empty() && len >= m_need) {
            // The whole frame is in this piece: no copy.
            const uint8_t* frame = data;
            const size_t size = m_need;
            data += size;
            len -= size;
            m_headerHave = 0;
            keepGoing = onFrame(frame, size);
        } else {
            const size_t take = std::min(len, m_need - m_frame.size());
            m_frame.insert(m_frame.end(), data, data + take);
            data += take;
            len -= take;
            if (m_frame.size() < m_need) break;
            std::vector<uint8_t> frame;
            frame.swap(m_frame);
            m_headerHave = 0;
            keepGoing = onFrame(frame.data(), frame.size());
        }
        // The handler may have ended the connection, and this reader with it.
        if (!keepGoing) return false;
    }
    return true;
}

bool FrameReader::AppendFrame(const uint8_t* data, size_t len, std::vector<uint8_t>* out) {
    if (len == 0 || len > kMaxFrameSize) return false;
    out->push_back(static_cast<uint8_t>(len >> 8));
    out->push_back(static_cast<uint8_t>(len));
    out->insert(out->end(), data, data + len);
    return true;
}

}  // namespace p2p
