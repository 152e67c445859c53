/*
 * Splits the FIFO's long waits into short slices when the calling thread has a wait check, and
 * asks the check between slices. Both functions measure elapsed time from the performance counter
 * and shrink the final slice to what is left of the caller's timeout. A stop is reported as that
 * timeout would have been. completeChecked rewrites args.timeout for each slice and restores the
 * caller's value before every return or throw it handles.
 */
#include "automation/fifo/checked_wait.h"

#include <algorithm>
#include <cmath>

#include "platform/sync/wait.h"
#include "platform/sync/wait_check.h"
#include "platform/time/clock.h"
#include "std/except/thread_errors.h"

namespace vexauto {

namespace {

double secondsSince(int64_t start) {
    return static_cast<double>(plat::perfCounter() - start) / static_cast<double>(plat::perfFrequency());
}

// The slice length in seconds, the unit of args.timeout.
constexpr double kSlice = plat::waitCheckSliceMs / 1000.0;

} // namespace

ccAcqImagePtrh completeChecked(ccAcqFifo& fifo, ccAcqFifo::CompleteArgs& args) {
    if (!plat::hasWaitCheck()) return fifo.completeAcq(args);
    const double timeout = args.timeout;
    const int64_t start = plat::perfCounter();
    for (;;) {
        const double left = timeout - secondsSince(start); // +inf stays +inf
        // last is true once no more than one slice remains, and the negated comparison also makes
        // it true when left is NaN. With a 0.25 s timeout and a 100 ms slice, the waits are 0.1 s,
        // 0.1 s and then what is left (about 0.05 s, or 0 if already past).
        const bool last = !(left > kSlice);
        args.timeout = last ? std::max(0.0, left) : kSlice;
        try {
            ccAcqImagePtrh image = fifo.completeAcq(args);
            args.timeout = timeout;
            return image;
        } catch (const ccTimeoutDefs::Cancel&) {
            args.timeout = timeout;
            throw; // a flush, not the end of a slice
        } catch (const ccTimeoutDefs::Expired&) {
            if (last) {
                args.timeout = timeout;
                throw; // the caller's own timeout
            }
        }
        if (plat::waitCheckSaysStop()) {
            args.timeout = timeout;
            throw ccTimeoutDefs::Expired();
        }
    }
}

uint32_t waitAnyChecked(const plat::Handle* handles, uint32_t count, uint32_t timeoutMs) {
    if (!plat::hasWaitCheck()) return plat::waitAny(handles, count, timeoutMs);
    const int64_t start = plat::perfCounter();
    for (;;) {
        uint32_t slice = plat::waitCheckSliceMs;
        bool last = false;
        if (timeoutMs != plat::infinite) {
            const double leftMs = static_cast<double>(timeoutMs) - secondsSince(start) * 1000.0;
            // When at most one slice remains, the remainder rounded up to whole milliseconds is
            // the last wait. For example, 30.2 ms left gives a slice of 31, and a negative
            // remainder gives 0.
            if (!(leftMs > plat::waitCheckSliceMs)) {
                slice = static_cast<uint32_t>(std::max(0.0, std::ceil(leftMs)));
                last = true;
            }
        }
        const uint32_t r = plat::waitAny(handles, count, slice);
        // A signalled handle or any other result returns at once; only a slice that timed out goes
        // round again.
        if (r != plat::waitTimeout || last) return r;
        if (plat::waitCheckSaysStop()) return plat::waitTimeout;
    }
}

} // namespace vexauto
