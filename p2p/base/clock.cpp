#include "p2p/base/clock.h"

#include <windows.h>

namespace p2p {

int64_t SystemClock::Milliseconds() {
    return static_cast<int64_t>(GetTickCount64());
}

SystemClock* SystemClock::Instance() {
    static SystemClock clock;
    return &clock;
}

}  // namespace p2p
