// The millisecond clock that times delayed messages.
#pragma once

#include <cstdint>

namespace p2p {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since some fixed point; never goes back.
    virtual int64_t Milliseconds() = 0;
};

// The system's monotonic tick count.
class SystemClock : public Clock {
public:
    int64_t Milliseconds() override;
    // The one instance that queues use unless given another.
    static SystemClock* Instance();
};

}  // namespace p2p
