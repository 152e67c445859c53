#pragma once
// The high-resolution monotonic counter and sleeping.
#include <cstdint>

namespace plat {

// Monotonic counter in ticks (nanoseconds); never goes back.
int64_t perfCounter();
// Ticks per second of perfCounter() (1e9).
int64_t perfFrequency();

// CPU time used so far, in nanoseconds: by the calling thread, and by the
// whole process (every thread).
int64_t threadCpuNanoseconds();
int64_t processCpuNanoseconds();

// Sleeps for ms milliseconds; 0 only gives up the rest of the time slice.
void sleepMs(uint32_t ms);

} // namespace plat
