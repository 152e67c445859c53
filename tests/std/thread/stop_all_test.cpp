#include <gtest/gtest.h>

#include <atomic>

#include "platform/msg/queue.h"
#include "platform/time/clock.h"
#include "std/thread/resource.h"
#include "std/thread/thread.h"

// Runs in a process of its own (see tests.cmake): it shuts the thread
// machinery down for good.
TEST(StopAllConcurrency, JoinsEveryWorkerThenRefusesNewOnes) {
    if (!::testing::GTEST_FLAG(filter).starts_with("StopAll")) GTEST_SKIP() << "runs in its own process";
    static std::atomic<int> ended{0};
    ccEvent never(true, false);
    // One worker blocked in a library wait, one in a message loop.
    cfCreateThread(
        [](void* p) {
            try {
                static_cast<ccEvent*>(p)->lock(ccTimeout::kInfinity);
            } catch (...) {
                ++ended;
                throw;
            }
        },
        &never);
    cfCreateThread(
        [](void*) {
            plat::Message m{};
            while (plat::getMessage(&m)) {
            }
            ++ended;
        },
        nullptr);
    plat::sleepMs(20);
    cfStopAllThreads();
    EXPECT_EQ(ended.load(), 2);
    EXPECT_THROW(cfCreateThread([](void*) {}, nullptr), ccThreadID::CreateFailed);
}
