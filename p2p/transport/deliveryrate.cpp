#include "p2p/transport/deliveryrate.h"

#include <algorithm>

namespace p2p {

SegmentStamp DeliveryRate::OnSend(int64_t nowUs, size_t inFlight) {
    // Draft, 3.2: with nothing in flight the next interval starts now, not
    // at the last acknowledgement before an idle spell.
    if (inFlight == 0)
        m_firstSentUs = m_deliveredUs = nowUs;
    SegmentStamp stamp;
    stamp.delivered = m_delivered;
    stamp.deliveredUs = m_deliveredUs;
    stamp.firstSentUs = m_firstSentUs;
    stamp.sentUs = nowUs;
    stamp.appLimited = m_appLimitedUntil != 0;
    return stamp;
}

void DeliveryRate::MarkAppLimited(size_t inFlight) {
    m_appLimitedUntil = std::max<uint64_t>(m_delivered + inFlight, 1);
}

void DeliveryRate::OnDelivered(int64_t nowUs, size_t bytes, const SegmentStamp& stamp, bool retransmitted) {
    m_delivered += bytes;
    m_deliveredUs = nowUs;
    m_sample.newlyDelivered += bytes;
    // Draft, 3.3 (UpdateRateSample): the most recently sent segment
    // acknowledged gives the interval.
    if (!m_haveSample || stamp.sentUs >= m_firstSentUs) {
        m_haveSample = true;
        m_sample.priorDelivered = stamp.delivered;
        m_sample.appLimited = stamp.appLimited;
        m_sendElapsedUs = stamp.sentUs - stamp.firstSentUs;
        m_ackElapsedUs = nowUs - stamp.deliveredUs;
        m_firstSentUs = stamp.sentUs;
    }
    // Karn: a segment sent more than once cannot tell which copy arrived.
    if (!retransmitted && stamp.sentUs >= m_newestRttSentUs) {
        m_newestRttSentUs = stamp.sentUs;
        m_sample.rttUs = nowUs - stamp.sentUs;
    }
}

RateSample DeliveryRate::TakeSample(int64_t minRttUs) {
    RateSample rs = m_sample;
    rs.totalDelivered = m_delivered;
    // Draft, 3.3 (GenerateRateSample).
    if (m_appLimitedUntil != 0 && m_delivered > m_appLimitedUntil)
        m_appLimitedUntil = 0;
    if (m_haveSample) {
        rs.delivered = m_delivered - rs.priorDelivered;
        rs.intervalUs = std::max(m_sendElapsedUs, m_ackElapsedUs);
        // Shorter than a round trip: the acknowledgements were compressed
        // and would overstate the rate.
        if (rs.intervalUs < minRttUs)
            rs.intervalUs = 0;
    }
    m_haveSample = false;
    m_sample = RateSample();
    m_newestRttSentUs = 0;
    return rs;
}

}  // namespace p2p
