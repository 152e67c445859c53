/*
 * Reports an edge and restarts the stopwatch only on the first edge or after strictly more than
 * the duration.
 */
#include "automation/lines/debounce.h"

#include "automation/lines/line_clock.h"

namespace vexauto {

bool ccDebounce::accept() {
    std::lock_guard g(m_);
    const double now = ccLineClockNow();
    if (running_ && !(now - startMs_ > durationMs_)) return false;
    running_ = true;
    startMs_ = now;
    return true;
}

} // namespace vexauto
