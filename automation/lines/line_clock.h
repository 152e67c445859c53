#pragma once
// The clock the input lines' debounce reads: the performance counter, in
// milliseconds. It is the one seam through which the automation layer
// reads time for lines, so that a test can run debounce on a clock it
// moves itself (in step with the simulating module's manual pulse clock)
// and never depends on how fast a machine is.
#include <cstdint>

namespace vexauto {

// Milliseconds since an arbitrary start; never goes back.
using ccLineClockFn = double (*)();

double ccLineClockNow();

// Replaces the clock (null: the performance counter again); returns the
// one it replaces. Meant for tests: set it before any line is watched.
ccLineClockFn ccSetLineClock(ccLineClockFn clock);

} // namespace vexauto
