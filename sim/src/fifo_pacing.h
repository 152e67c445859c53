#pragma once
// The frame period of a FIFO's camera: the format's own frame rate
// ([format] frame_rate), else the automatic clock's ([fifo] frame_rate or
// "fifo rate"); 0 frames per second is no period (frames as fast as taken).
// While pacing is on ([fifo] paced = 1 or "fifo pace on") an exposure sent
// through setting 1000 that is longer than that period lengthens it, and
// every started or triggered frame waits for the period since the last one
// began; free run follows the period either way. Off (the default), started
// and triggered frames come at once, as the tests and benchmarks expect.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace vexsim::fifo {

// "fifo pace": -1 each FIFO's configuration, 0 off, 1 on.
extern std::atomic<int> g_paceOverride;

// The period for a rate (frames per second, 0: none) and an exposure sent
// (seconds, 0: none), pacing on or off; zero: no period.
std::chrono::nanoseconds framePeriod(int32_t rate, double exposureSent, bool paced);

} // namespace vexsim::fifo
