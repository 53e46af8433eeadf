// What the benchmarks that run on one thread share: a precise clock, the
// window-message loop that drives the socket server until a condition
// holds, and a rate in MB/s (2^20 bytes).
#pragma once

#include <cstdint>
#include <functional>

// Seconds since some fixed point, from the performance counter.
double Seconds();
// Dispatches every window message of the thread until `done` holds;
// false when `timeoutSeconds` passed first, also while messages keep coming.
bool Pump(const std::function<bool()>& done, double timeoutSeconds);
double Rate(uint64_t bytes, double seconds);
