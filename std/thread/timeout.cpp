/*
 * Measures a ccTimeout in performance-counter ticks from the moment it is set, and converts a
 * timeout in seconds to a millisecond wait.
 */
#include "std/thread/timeout.h"

#include <cmath>

#include "platform/sync/handle.h"
#include "platform/time/clock.h"

void ccTimeout::set(double seconds) {
    ranOut_ = 0;
    if (seconds == kInfinity) {
        mode_ = kInfinite;
    } else if (!(seconds > 0)) {
        mode_ = kZero;
    } else {
        mode_ = kFinite;
        start_ = static_cast<double>(plat::perfCounter());
        // Example: 0.5 s at a frequency of 10,000,000 gives a duration of 5,000,000 ticks.
        duration_ = seconds * static_cast<double>(plat::perfFrequency());
    }
}

double ccTimeout::remaining() {
    switch (mode_) {
    case kInfinite:
        return kInfinity;
    case kFinite: {
        double left = duration_ - (static_cast<double>(plat::perfCounter()) - start_);
        return left > 0 ? left / static_cast<double>(plat::perfFrequency()) : 0.0;
    }
    default:
        ranOut_ = 1;
        return 0.0;
    }
}

bool ccTimeout::expired() {
    if (mode_ != kFinite) return false;
    if (static_cast<double>(plat::perfCounter()) - start_ >= duration_) {
        ranOut_ = 1;
        return true;
    }
    return false;
}

uint32_t cfTimeoutToMilliseconds(double seconds) {
    if (seconds == ccTimeout::kInfinity) return plat::infinite;
    if (!(seconds > 0)) return 0;
    double ms = std::trunc(seconds * 1000.0);
    if (ms >= static_cast<double>(plat::infinite - 1)) return plat::infinite - 1;
    uint32_t v = static_cast<uint32_t>(ms);
    // Example: 0.0004 s truncates to 0 and waits 1 ms, and 2.5 s gives 2500. Values at or above
    // infinite - 1 are capped there, so a finite timeout never becomes an unlimited wait.
    return v == 0 ? 1 : v;
}
