// The monotonic counter and sleeping.
#include <gtest/gtest.h>

#include "platform/time/clock.h"

using namespace plat;

namespace {

TEST(Clock, CounterCountsNanosecondsAndNeverGoesBack) {
    // The counter ticks in nanoseconds, so the frequency is a fixed 1,000,000,000 per second.
    EXPECT_EQ(perfFrequency(), 1000000000);
    int64_t last = perfCounter();
    EXPECT_GT(last, 0);
    for (int i = 0; i < 100000; ++i) {
        int64_t now = perfCounter();
        ASSERT_GE(now, last);
        last = now;
    }
}

TEST(Clock, SleepLastsAtLeastTheGivenTime) {
    for (uint32_t ms : {1u, 25u}) {
        int64_t before = perfCounter();
        sleepMs(ms);
        int64_t elapsed = perfCounter() - before;
        // ms times the frequency over 1000 converts to ticks: 25 ms gives 25,000,000.
        EXPECT_GE(elapsed, int64_t(ms) * perfFrequency() / 1000) << ms;
    }
    sleepMs(0);  // only yields
}

} // namespace
