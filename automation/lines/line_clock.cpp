/*
 * Keeps the line clock as an atomic function pointer, so a test can swap it while lines read it;
 * the performance counter is the default and the fallback.
 */
#include "automation/lines/line_clock.h"

#include <atomic>

#include "platform/time/clock.h"

namespace vexauto {

namespace {

double performanceMs() {
    return static_cast<double>(plat::perfCounter()) * 1000.0 / static_cast<double>(plat::perfFrequency());
}

std::atomic<ccLineClockFn> g_clock{&performanceMs};

} // namespace

double ccLineClockNow() { return g_clock.load(std::memory_order_acquire)(); }

ccLineClockFn ccSetLineClock(ccLineClockFn clock) {
    // A null argument installs the performance counter, so the clock pointer never holds null and
    // ccLineClockNow can always call it.
    return g_clock.exchange(clock ? clock : &performanceMs, std::memory_order_acq_rel);
}

} // namespace vexauto
