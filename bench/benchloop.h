// What the benchmarks share: a precise clock and a rate in MB/s (2^20
// bytes). Those that run on one thread run the socket server with the tests'
// message loop, PumpUntil (tests/common/messagepump.h), which also keeps its deadline while a flood
// never lets the queue run empty.
#pragma once

#include <cstdint>

// Seconds since some fixed point, from the performance counter.
double Seconds();
// The performance counter's ticks, and a span of them in seconds, for
// times taken on several threads or in several processes (the counter is
// one for the whole machine).
int64_t Ticks();
double Seconds(int64_t ticks);
double Rate(uint64_t bytes, double seconds);
