// The object lock: recursive per thread, exclusive between threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "automation/base/object_lock.h"

namespace {

using vexauto::ccLockGuard;
using vexauto::ccObjectLock;

// The owner must unlock as many times as it locked; ownership stays after the first unlock. Only
// after the second can another thread take the lock.
TEST(ObjectLock, IsRecursiveForItsOwner) {
    ccObjectLock l;
    l.lock();
    l.lock();
    EXPECT_TRUE(l.ownedByCurrentThread());
    l.unlock();
    EXPECT_TRUE(l.ownedByCurrentThread());
    l.unlock();
    EXPECT_FALSE(l.ownedByCurrentThread());
    bool otherGotIt = false;
    std::thread([&] {
        ccLockGuard g(l);
        otherGotIt = l.ownedByCurrentThread();
    }).join();
    EXPECT_TRUE(otherGotIt);
}

// Four threads each take the lock nested 20000 times. A counter of 80000 shows no increment was
// lost, and worst of 1 shows no two threads were ever inside together.
TEST(ObjectLockConcurrency, ExcludesOtherThreadsAndWakesWaiters) {
    ccObjectLock l;
    long counter = 0;
    int inside = 0, worst = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                ccLockGuard g(l);
                ccLockGuard again(l); // recursion under contention
                worst = std::max(worst, ++inside);
                ++counter;
                --inside;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(counter, 80000);
    EXPECT_EQ(worst, 1);
}

} // namespace
