#pragma once
// FrameMeter: what one acquisition benchmark run measures. Made before the
// loop; report() sets the run's counters per frame, in microseconds:
// cpu_us_per_frame (the thread that ran the loop: the client's own cost),
// process_cpu_us_per_frame (every thread of the process, the module's
// workers included) and fps (frames per wall-clock second).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "platform/time/clock.h"

namespace vexbench {

class FrameMeter {
public:
    FrameMeter()
        : thread0_(plat::threadCpuNanoseconds()), process0_(plat::processCpuNanoseconds()), wall0_(plat::perfCounter()) {}

    void report(benchmark::State& state, int64_t frames) const {
        const double thread = static_cast<double>(plat::threadCpuNanoseconds() - thread0_) / 1e3;
        const double process = static_cast<double>(plat::processCpuNanoseconds() - process0_) / 1e3;
        const double wall = static_cast<double>(plat::perfCounter() - wall0_) / 1e9;
        const double n = static_cast<double>(frames > 0 ? frames : 1);
        state.counters["cpu_us_per_frame"] = thread / n;
        state.counters["process_cpu_us_per_frame"] = process / n;
        state.counters["fps"] = static_cast<double>(frames) / wall;
    }

private:
    int64_t thread0_, process0_, wall0_;
};

} // namespace vexbench
