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

double Rate(uint64_t bytes, double seconds) {
    return seconds > 0 ? bytes / seconds / (1024 * 1024) : 0;
}
