#include "p2p/transport/rtoestimator.h"

#include <algorithm>

namespace p2p {

void RtoEstimator::Sample(int64_t rttMs) {
    rttMs = std::max<int64_t>(rttMs, 0);
    if (!m_hasSample) {
        // RFC 6298, 2.2
        m_srtt = rttMs;
        m_rttvar = rttMs / 2;
        m_hasSample = true;
    } else {
        // RFC 6298, 2.3 with alpha 1/8 and beta 1/4
        int64_t delta = m_srtt > rttMs ? m_srtt - rttMs : rttMs - m_srtt;
        m_rttvar = (3 * m_rttvar + delta) / 4;
        m_srtt = (7 * m_srtt + rttMs) / 8;
    }
    m_baseRto = std::clamp(m_srtt + std::max(kGranularityMs, 4 * m_rttvar), m_minRto, m_maxRto);
}

int64_t RtoEstimator::Rto() const {
    int64_t rto = m_baseRto;
    for (int i = 0; i < m_backoff && rto < m_maxRto; ++i)
        rto *= 2;
    return std::min(rto, m_maxRto);
}

void RtoEstimator::Backoff() {
    if (Rto() < m_maxRto)
        ++m_backoff;
}

void RtoEstimator::SetMaxRto(int64_t maxRtoMs) {
    m_maxRto = std::max(maxRtoMs, m_minRto);
}

}  // namespace p2p
