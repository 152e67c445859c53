/*
 * Exercises threads made by cfCreateThread, identified by ccThreadID: exit callbacks registered on
 * a running worker and run when it ends, joins by one or several callers, the identity current()
 * gives to any thread, and priority levels. Exit callbacks go through recordExit, which appends
 * each callback's user value to the vector g_order points at. A test must therefore point g_order
 * at its own vector before its worker can end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/time/clock.h"
#include "std/thread/thread.h"
#include "std/thread/timeout.h"

namespace {

// Set by each test before it registers callbacks; recordExit dereferences it without a check.
std::vector<int32_t>* g_order = nullptr;
void recordExit(const ccThreadID&, int32_t user) { g_order->push_back(user); }

} // namespace

TEST(ThreadsConcurrency, WorkerRunsExitCallbacksInReverseAndFinishes) {
    std::vector<int32_t> order;
    g_order = &order;
    std::atomic<bool> go{false};
    ccThreadID worker = cfCreateThread(
        [](void* p) {
            auto* flag = static_cast<std::atomic<bool>*>(p);
            while (!flag->load()) plat::sleepMs(1);
            throw ccTimeout::Expired(); // ends the thread normally
        },
        &go);
    // The worker spins on the flag until go is set, so all three callbacks are registered before
    // it can end and none is missed.
    worker.addExitCallback(recordExit, 1);
    worker.addExitCallback(recordExit, 2);
    worker.addExitCallback(recordExit, 3);
    go = true;
    worker.join();
    worker.join(); // a finished thread joins at once, again and again
    EXPECT_EQ(order, (std::vector<int32_t>{3, 2, 1}));
    // The callback list is empty once the callbacks have run.
    EXPECT_EQ(worker->exitCallbackCount(), 0);
}

TEST(ThreadsConcurrency, TwoJoinersOfOneThread) {
    ccThreadID worker = cfCreateThread([](void*) { plat::sleepMs(20); }, nullptr);
    // Two threads wait on the same worker at once, and both must return.
    std::thread a([&] { worker.join(); });
    std::thread b([&] { worker.join(); });
    a.join();
    b.join();
    // A default-made ccThreadID is null, and joining it returns at once instead of blocking.
    ccThreadID none;
    none.join();
    SUCCEED();
}

TEST(Threads, ThirtyThirdExitCallbackIsRefused) {
    std::vector<int32_t> order;
    g_order = &order;
    std::atomic<bool> go{false};
    ccThreadID worker = cfCreateThread(
        [](void* p) {
            auto* flag = static_cast<std::atomic<bool>*>(p);
            while (!flag->load()) plat::sleepMs(1);
        },
        &go);
    // The first 32 registrations succeed and the 33rd throws CouldNotRegister; they run
    // last-registered first, so 31 comes out first and 0 last.
    for (int i = 0; i < 32; ++i) worker.addExitCallback(recordExit, i);
    EXPECT_THROW(worker.addExitCallback(recordExit, 32), ccThreadID::CouldNotRegister);
    go = true;
    worker.join();
    ASSERT_EQ(order.size(), 32u);
    EXPECT_EQ(order.front(), 31);
    EXPECT_EQ(order.back(), 0);
}

TEST(Threads, CurrentIdIsStableAndAdoptsForeignThreads) {
    ccThreadID me = ccThreadID::current();
    ASSERT_FALSE(me.isNull());
    // Repeated calls from one thread give equal IDs.
    EXPECT_TRUE(me == ccThreadID::current());
    EXPECT_FALSE(ccThreadID::mainThread().isNull());
    ccThreadID foreign;
    // A std::thread not made by cfCreateThread still gets a non-null ID, unequal to this thread's.
    std::thread t([&] { foreign = ccThreadID::current(); });
    t.join();
    ASSERT_FALSE(foreign.isNull());
    EXPECT_FALSE(foreign == me);
    // The adopted thread ended: its exit callback took it off the adopted list,
    // so only our copy still holds it.
    EXPECT_EQ(foreign->refCount(), 1);
}

TEST(Threads, PriorityLevelsRoundTrip) {
    struct Ctx {
        std::atomic<int32_t> seen{-2};
    } ctx;
    for (int32_t level : {1, 2, 3}) {
        // The worker records its own level, and the ID still reports that level after the join.
        ccThreadID worker = cfCreateThread([](void* p) { static_cast<Ctx*>(p)->seen = cfCurrentThreadLevel(); }, &ctx, level);
        worker.join();
        EXPECT_EQ(ctx.seen.load(), level);
        EXPECT_EQ(worker->priorityLevel(), level);
    }
}
