/*
 * Reads POSIX clocks as nanosecond counts and sleeps with nanosleep.
 */
#include "platform/time/clock.h"

#include <sched.h>
#include <time.h>

#include <cerrno>

namespace plat {

int64_t perfCounter() {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t perfFrequency() { return 1000000000; }

namespace {
int64_t cpuClock(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
} // namespace

int64_t threadCpuNanoseconds() { return cpuClock(CLOCK_THREAD_CPUTIME_ID); }
int64_t processCpuNanoseconds() { return cpuClock(CLOCK_PROCESS_CPUTIME_ID); }

void sleepMs(uint32_t ms) {
    if (ms == 0) {
        ::sched_yield();
        return;
    }
    // Example: 1500 ms becomes 1 s plus 500000000 ns. A sleep cut short by a signal continues with
    // the remaining time left in rem.
    timespec req{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    timespec rem;
    while (::nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

} // namespace plat
