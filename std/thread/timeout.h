#pragma once
// ccTimeout: a timeout counted down across the attempts of a wait that may
// retry (pool waits, module waits of a FIFO), and the timeout exceptions.
// A plain value object owned by the waiting code.
#include <cstdint>
#include <limits>

#include "std/except/thread_errors.h"

class ccTimeout : public ccTimeoutDefs {
public:
    enum Mode : int32_t { kZero = 0, kInfinite = 1, kFinite = 2 };

    ccTimeout() = default;
    explicit ccTimeout(double seconds) { set(seconds); }

    // +infinity: infinite; <= 0: zero; otherwise finite from now.
    void set(double seconds);
    // Seconds left: infinity when infinite; 0 (and the ran-out flag set) when zero.
    double remaining();
    // Only a finite timeout expires; it sets the ran-out flag when it does.
    bool expired();
    bool ranOut() const noexcept { return ranOut_ != 0; }
    Mode mode() const noexcept { return static_cast<Mode>(mode_); }

    static constexpr double kInfinity = std::numeric_limits<double>::infinity();

private:
    uint8_t ranOut_ = 0;
    int32_t mode_ = kZero;
    double start_ = 0;
    double duration_ = 0;
};

// Seconds to a wait in milliseconds: +infinity waits without limit; otherwise
// truncated towards zero, and a positive timeout that truncates to 0 waits 1 ms.
uint32_t cfTimeoutToMilliseconds(double seconds);
