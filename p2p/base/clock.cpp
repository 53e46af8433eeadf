#include "p2p/base/clock.h"

#include <windows.h>

namespace p2p {

int64_t SystemClock::Milliseconds() {
    return static_cast<int64_t>(GetTickCount64());
}

int64_t SystemClock::Microseconds() {
    static const int64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<int64_t>(f.QuadPart);
    }();
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    // Whole seconds and the remainder apart, so the product cannot overflow.
    const int64_t ticks = static_cast<int64_t>(count.QuadPart);
    return ticks / frequency * 1000000 + ticks % frequency * 1000000 / frequency;
}

SystemClock* SystemClock::Instance() {
    static SystemClock clock;
    return &clock;
}

}  // namespace p2p
