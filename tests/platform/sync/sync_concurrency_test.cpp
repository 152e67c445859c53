// Handles and waits across threads: wake-ups, abandonment, critical sections.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sync/critical_section.h"
#include "platform/sync/objects.h"
#include "platform/sync/wait.h"
#include "platform/thread/thread.h"
#include "tests/platform/sync/owned_handle.h"

using namespace plat;
using vextest::OwnedHandle;

namespace {

constexpr uint32_t generous = 20000;  // ms; only reached when something is broken

TEST(SyncConcurrency, MutexOfAnEndedOwnerIsObtainedAsAbandoned) {
    OwnedHandle m(createMutex(false).handle);
    std::thread owner([&] {
        EXPECT_EQ(waitOne(m, 0), waitObject0);
        EXPECT_EQ(waitOne(m, 0), waitObject0);  // held twice, released never
    });
    // Joining first means the owner thread has ended before the main thread waits, so the mutex is
    // already abandoned and nothing else holds it.
    owner.join();

    // The abandoned result still grants the mutex: the caller now owns it once, not twice, so the
    // second release below must fail.
    EXPECT_EQ(waitOne(m, generous), waitAbandoned0);
    EXPECT_EQ(releaseMutex(m), oserr::success) << "the waiter became the owner";
    EXPECT_EQ(releaseMutex(m), oserr::notOwner) << "recursion was not inherited";
    EXPECT_EQ(waitOne(m, 0), waitObject0) << "abandonment is reported once";
    EXPECT_EQ(releaseMutex(m), oserr::success);
}

// The owner thread takes m and an owned mutex of its own, signals owned, and holds both until
// finish is set. The waiter blocks on an event that is never set and on m, and expects the
// abandoned index of m, position 1.
TEST(SyncConcurrency, BlockedWaiterWakesWithAbandonedIndexWhenTheOwnerEnds) {
    OwnedHandle m(createMutex(false).handle);
    OwnedHandle never(createEvent(true, false).handle);
    OwnedHandle owned(createEvent(true, false).handle);
    OwnedHandle finish(createEvent(true, false).handle);
    std::thread owner([&] {
        Created mine = createMutex(true);  // a second, initially owned mutex
        EXPECT_EQ(waitOne(m, 0), waitObject0);
        setEvent(owned);
        waitOne(finish, generous);
        closeHandle(mine.handle);
    });
    ASSERT_EQ(waitOne(owned, generous), waitObject0);

    uint32_t result = waitFailed;
    std::thread waiter([&] {
        const Handle h[] = {never, m};
        // waitAny reports abandonment as waitAbandoned0 plus the index of the abandoned handle.
        result = waitAny(h, 2, generous);
        // The waiter became the owner, so it releases m before its thread ends.
        if (result == waitAbandoned0 + 1) releaseMutex(m);
    });
    // The waiter may reach waitAny before or after the owner ends; the expected result is the same
    // either way.
    setEvent(finish);
    owner.join();
    waiter.join();
    EXPECT_EQ(result, waitAbandoned0 + 1);
}

// Six releases of one into a maximum of six never exceed the maximum, even if every release lands
// before any waiter blocks.
TEST(SyncConcurrency, ReleaseWakesEveryBlockedWaiterItCounts) {
    constexpr int waiters = 6;
    OwnedHandle s(createSemaphore(0, waiters).handle);
    std::atomic<int> obtained{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < waiters; ++i)
        threads.emplace_back([&] {
            if (waitOne(s, generous) == waitObject0) ++obtained;
        });
    for (int i = 0; i < waiters; ++i) EXPECT_EQ(releaseSemaphore(s, 1), oserr::success);
    for (auto& t : threads) t.join();
    EXPECT_EQ(obtained.load(), waiters);
    // Every released count was taken by a waiter, so none is left.
    EXPECT_EQ(waitOne(s, 0), waitTimeout);
}

// Each thread releases done once its wait ends, so waiting on done means one waiter has finished
// before through is checked.
TEST(SyncConcurrency, AutoResetEventReleasesOneWaiterPerSet) {
    OwnedHandle e(createEvent(false, false).handle);
    OwnedHandle done(createSemaphore(0, 2).handle);
    std::atomic<int> through{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&] {
            if (waitOne(e, generous) == waitObject0) ++through;
            releaseSemaphore(done, 1);
        });
    setEvent(e);
    ASSERT_EQ(waitOne(done, generous), waitObject0);
    EXPECT_EQ(through.load(), 1) << "one set let one waiter through";
    setEvent(e);
    ASSERT_EQ(waitOne(done, generous), waitObject0);
    for (auto& t : threads) t.join();
    EXPECT_EQ(through.load(), 2);
}

// The main thread owns the mutex from creation; the other thread's release is refused, and the
// owner's single release still succeeds.
TEST(SyncConcurrency, ReleaseByAThreadThatDoesNotOwnTheMutexFails) {
    OwnedHandle m(createMutex(true).handle);
    uint32_t fromOther = oserr::success;
    std::thread([&] { fromOther = releaseMutex(m); }).join();
    EXPECT_EQ(fromOther, oserr::notOwner);
    EXPECT_EQ(releaseMutex(m), oserr::success);
}

// Four threads each increment 20000 times under a doubled enter; the total is exact only if entry
// excludes other threads and a second enter by the same thread does not block.
TEST(SyncConcurrency, CriticalSectionExcludesOtherThreadsAndIsRecursive) {
    CriticalSection cs(4000);
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                cs.enter();
                cs.enter();
                ++counter;
                cs.leave();
                cs.leave();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 4 * 20000L);

    // lock_guard holds cs for the rest of the test, so another thread's tryEnter fails while the
    // owner's succeeds recursively; the leave balances that extra entry and the guard releases the
    // first.
    std::lock_guard g(cs);
    bool other = true;
    std::thread([&] { other = cs.tryEnter(); }).join();
    EXPECT_FALSE(other);
    EXPECT_TRUE(cs.tryEnter());
    cs.leave();
}

} // namespace
