// What the benchmarks that run on one thread share: a precise clock and a
// rate in MB/s (2^20 bytes). They run the socket server with the tests'
// message loop, PumpUntil (tests/common/messagepump.h), which also keeps its deadline while a flood
// never lets the queue run empty.
#pragma once

#include <cstdint>

// Seconds since some fixed point, from the performance counter.
double Seconds();
double Rate(uint64_t bytes, double seconds);
