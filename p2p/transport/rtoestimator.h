// The retransmission time-out of RFC 6298: smoothed round-trip time and
// its variation from samples, doubling back-off, bounds.
#pragma once

#include <cstdint>

namespace p2p {

class RtoEstimator {
public:
    static constexpr int64_t kInitialRtoMs = 1000;  // RFC 6298, 2.1
    static constexpr int64_t kMaxRtoMs = 60000;     // RFC 6298, 2.5
    // RFC 6298, 2.4 asks for 1 s; a direct path between two peers has
    // round trips of milliseconds, so the floor is the common 200 ms.
    static constexpr int64_t kDefaultMinRtoMs = 200;
    static constexpr int64_t kGranularityMs = 1;

    explicit RtoEstimator(int64_t minRtoMs = kDefaultMinRtoMs) : m_minRto(minRtoMs) {}

    // The ceiling of the time-out, back-off included (kMaxRtoMs unless set);
    // never below the floor.
    void SetMaxRto(int64_t maxRtoMs);

    // One round-trip measurement (RFC 6298, 2.2 and 2.3).
    void Sample(int64_t rttMs);
    // The time-out to arm now, back-off included.
    int64_t Rto() const;
    // After a time-out: double (RFC 6298, 5.5), up to the maximum.
    void Backoff();
    // New data was acknowledged: the back-off ends.
    void ResetBackoff() { m_backoff = 0; }

    bool HasSample() const { return m_hasSample; }
    int64_t Srtt() const { return m_srtt; }
    int64_t RttVar() const { return m_rttvar; }
    int BackoffCount() const { return m_backoff; }

private:
    int64_t m_minRto;
    int64_t m_maxRto = kMaxRtoMs;
    bool m_hasSample = false;
    int64_t m_srtt = 0;
    int64_t m_rttvar = 0;
    int64_t m_baseRto = kInitialRtoMs;
    int m_backoff = 0;
};

}  // namespace p2p
