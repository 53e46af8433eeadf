// How fast the path delivers, measured from the acknowledgements
// (draft-cheng-iccrg-delivery-rate-estimation).
//
// Each segment carries, from the moment it was (re)sent, how much had been
// delivered by then and when (SegmentStamp). When it is acknowledged or
// selectively acknowledged, the bytes delivered since it was sent, over the
// longer of the send and the acknowledgement intervals, are a rate sample.
// A sample taken while the writer had nothing to send shows what the writer
// offered, not what the path carries: it is marked application-limited.
//
// Times are microseconds of the stream's clock. Usage, per acknowledgement:
// OnDelivered for each segment it newly covers, then TakeSample once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace p2p {

// Kept in each sent segment (the draft's P.delivered and friends, 3.2).
struct SegmentStamp {
    uint64_t delivered = 0;
    int64_t deliveredUs = 0;
    int64_t firstSentUs = 0;
    int64_t sentUs = 0;
    bool appLimited = false;
};

struct RateSample {
    uint64_t delivered = 0;     // bytes delivered over the interval
    int64_t intervalUs = 0;     // 0 when this acknowledgement gave no sample
    uint64_t priorDelivered = 0;  // the total when the sampled segment was sent
    uint64_t totalDelivered = 0;  // the total now
    size_t newlyDelivered = 0;    // bytes this acknowledgement covered
    int64_t rttUs = -1;         // from the newest segment sent once, or -1
    bool appLimited = false;

    bool Valid() const { return intervalUs > 0 && delivered > 0; }
    double BytesPerSecond() const { return Valid() ? double(delivered) * 1e6 / double(intervalUs) : 0; }
};

class DeliveryRate {
public:
    // A segment leaves; `inFlight` is what was in flight before it.
    SegmentStamp OnSend(int64_t nowUs, size_t inFlight);
    // The writer has nothing more to send and the window is not full
    // (draft, 3.4): samples until what is in flight now is delivered are
    // application-limited.
    void MarkAppLimited(size_t inFlight);
    // One segment newly acknowledged; `retransmitted` segments give no RTT.
    void OnDelivered(int64_t nowUs, size_t bytes, const SegmentStamp& stamp, bool retransmitted);
    // The sample for this acknowledgement; starts the next one.
    RateSample TakeSample(int64_t minRttUs);

    uint64_t Delivered() const { return m_delivered; }
    bool AppLimited() const { return m_appLimitedUntil != 0; }

private:
    uint64_t m_delivered = 0;
    int64_t m_deliveredUs = 0;
    int64_t m_firstSentUs = 0;
    uint64_t m_appLimitedUntil = 0;  // 0: not application-limited

    // The sample being gathered: from the most recently sent segment
    // acknowledged (draft, 3.3, UpdateRateSample).
    bool m_haveSample = false;
    RateSample m_sample;
    int64_t m_sendElapsedUs = 0;
    int64_t m_ackElapsedUs = 0;
    int64_t m_newestRttSentUs = 0;
};

}  // namespace p2p
