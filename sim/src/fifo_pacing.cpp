#include "sim/src/fifo_pacing.h"

#include <algorithm>
#include <cmath>

namespace vexsim::fifo {

std::atomic<int> g_paceOverride{-1};

std::chrono::nanoseconds framePeriod(int32_t rate, double exposureSent, bool paced) {
    if (rate <= 0) return std::chrono::nanoseconds(0);
    // The automatic clock's period as it always was: whole microseconds.
    int64_t ns = 1000 * (1000000 / rate);
    if (paced && exposureSent > 0 && std::isfinite(exposureSent))
        ns = std::max<int64_t>(ns, static_cast<int64_t>(std::llround(std::min(exposureSent, 3600.0) * 1e9)));
    return std::chrono::nanoseconds(ns);
}

} // namespace vexsim::fifo
