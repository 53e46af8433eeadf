#include "bench/benchloop.h"

#include <windows.h>

double Seconds() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

bool Pump(const std::function<bool()>& done, double timeoutSeconds) {
    const double deadline = Seconds() + timeoutSeconds;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
            if (done()) return true;
            // A flood may never let the queue run empty.
            if (Seconds() >= deadline) return false;
        }
        if (done()) return true;
        if (Seconds() >= deadline) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

double Rate(uint64_t bytes, double seconds) {
    return seconds > 0 ? bytes / seconds / (1024 * 1024) : 0;
}
