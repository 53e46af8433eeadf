/*
 * Turns the Windows performance counter into seconds and byte counts into rates; the frequency is
 * read once, since it stays fixed while the system runs.
 */
#include "bench/benchloop.h"

#include <windows.h>

int64_t Ticks() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

double Seconds(int64_t ticks) {
    static const LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    return double(ticks) / double(frequency.QuadPart);
}

double Seconds() { return Seconds(Ticks()); }

double Rate(uint64_t bytes, double seconds) {
    return seconds > 0 ? bytes / seconds / (1024 * 1024) : 0;
}
