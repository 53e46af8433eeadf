// The millisecond clock that times delayed messages.
#pragma once

#include <cstdint>

namespace p2p {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since some fixed point; never goes back.
    virtual int64_t Milliseconds() = 0;
    // Finer time for measuring rates; the same fixed point need not hold
    // for both. Clocks that only know milliseconds keep their resolution.
    virtual int64_t Microseconds() { return Milliseconds() * 1000; }
};

// The system's monotonic tick count.
class SystemClock : public Clock {
public:
    int64_t Milliseconds() override;
    // The performance counter.
    int64_t Microseconds() override;
    // The one instance that queues use unless given another.
    static SystemClock* Instance();
};

}  // namespace p2p
