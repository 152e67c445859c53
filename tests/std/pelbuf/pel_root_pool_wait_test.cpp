// Pel root pool waits and their cheap paths: a root given back posts the
// oldest request's semaphore only while that request sleeps and only once
// per wake-up; a request spins before it sleeps; the pool's lock is a plain
// critical section (a pending stop request does not break it); a request
// given its semaphore as a handle duplicates it only to sleep.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/sync/objects.h"
#include "platform/sync/wait.h"
#include "platform/time/clock.h"
#include "std/pelbuf/pel_buffer.h"
#include "std/pelbuf/pel_root_pool.h"
#include "std/thread/thread.h"

namespace {

using Pool = ccPtrHandle<ccBasicPelRootPool>;
using RootH = ccPtrHandle<cc_PelRoot>;

// Sets the process's spin time for one test and puts the old one back.
class SpinTime {
public:
    explicit SpinTime(int64_t ns) : old_(ccPelRootPool::spinNanoseconds()) { ccPelRootPool::setSpinNanoseconds(ns); }
    ~SpinTime() { ccPelRootPool::setSpinNanoseconds(old_); }

private:
    int64_t old_;
};

// The count of a plat semaphore (read by releasing and taking back once).
int32_t semaphoreCount(plat::Handle h) {
    int32_t previous = -1;
    EXPECT_EQ(plat::releaseSemaphore(h, 1, &previous), plat::oserr::success);
    EXPECT_EQ(plat::waitOne(h, 0), plat::waitObject0);
    return previous;
}

void waitUntil(const std::function<bool()>& done) {
    while (!done()) plat::sleepMs(1);
}

// Two roots out, one request sleeping for a third: both come back at once.
// The request is posted once, takes one root and leaves nothing behind on
// its semaphore (a second post would wake its next wait for nothing).
TEST(PelRootPoolConcurrency, ASleepingRequestIsPostedOnceWhenRootsComeBack) {
    SpinTime noSpin(0);
    Pool pool(new ccBasicPelRootPool(2 * 96, 8));
    const int32_t cls = pool->findSizeClass(96, 1, typeid(unsigned char));
    RootH a(pool->takeRoot(cls)), b(pool->takeRoot(cls));
    ASSERT_TRUE(a && b);
    plat::Created sem = plat::createSemaphore(0, 100);
    RootH got;
    std::thread waiter([&] {
        ccSemaphore wake(sem.handle);
        ccTimeout timeout(60.0);
        got = RootH(pool->waitForRoot(cls, wake, timeout, nullptr));
    });
    waitUntil([&] { return pool->sleeps() == 1; });
    a = nullptr;
    b = nullptr;
    waiter.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(pool->posts(), 1);
    EXPECT_EQ(semaphoreCount(sem.handle), 0) << "no post left over on the request's semaphore";
    EXPECT_EQ(pool->waiters(), 0);
    EXPECT_EQ(pool->cachedRoots(), 1);
    got = nullptr;
    EXPECT_EQ(pool->posts(), 1) << "a root given back with nobody waiting posts nothing";
    plat::closeHandle(sem.handle);
}

// A request that spins long enough is served without sleeping or a post.
TEST(PelRootPoolConcurrency, ASpinningRequestTakesTheRootWithoutSleeping) {
    SpinTime longSpin(int64_t{60} * 1000 * 1000 * 1000);
    Pool pool(new ccBasicPelRootPool(100, 8));
    const int32_t cls = pool->findSizeClass(100, 1, typeid(unsigned char));
    RootH held(pool->takeRoot(cls));
    ASSERT_TRUE(held);
    plat::Created sem = plat::createSemaphore(0, 100);
    RootH got;
    std::thread waiter([&] {
        ccTimeout timeout(60.0);
        got = RootH(pool->waitForRoot(cls, sem.handle, timeout, nullptr));
    });
    waitUntil([&] { return pool->waiters() == 1; });
    held = nullptr;
    waiter.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(pool->sleeps(), 0);
    EXPECT_EQ(pool->posts(), 0);
    EXPECT_EQ(semaphoreCount(sem.handle), 0);
    plat::closeHandle(sem.handle);
}

// A cancel while a request spins ends the spin and the wait.
TEST(PelRootPoolConcurrency, ACancelEndsASpinningRequest) {
    SpinTime longSpin(int64_t{60} * 1000 * 1000 * 1000);
    Pool pool(new ccBasicPelRootPool(100, 8));
    const int32_t cls = pool->findSizeClass(100, 1, typeid(unsigned char));
    RootH held(pool->takeRoot(cls));
    plat::Created sem = plat::createSemaphore(0, 100);
    std::atomic<uint8_t> cancel{0}; // as a module keeps it
    std::atomic<bool> done{false};
    cc_PelRoot* got = reinterpret_cast<cc_PelRoot*>(1);
    std::thread waiter([&] {
        ccTimeout timeout(60.0);
        got = pool->waitForRoot(cls, sem.handle, timeout, reinterpret_cast<const volatile uint8_t*>(&cancel));
        done = true;
    });
    waitUntil([&] { return pool->waiters() == 1; });
    cancel.store(1);
    plat::releaseSemaphore(sem.handle, 1); // what a module does on cancel
    waiter.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(pool->waiters(), 0);
    plat::closeHandle(sem.handle);
}

// Many hand-offs between a requesting thread and a returning one, with and
// without the spin: every request is served and nothing is lost or left.
TEST(PelRootPoolConcurrency, HandOffsBetweenTwoThreadsLoseNothing) {
    for (int64_t spin : {int64_t{0}, int64_t{20000}}) {
        SpinTime time(spin);
        Pool pool(new ccBasicPelRootPool(4 * 96, 8));
        const int32_t cls = pool->findSizeClass(96, 1, typeid(unsigned char));
        constexpr int kFrames = 2000;
        std::vector<RootH> slots(kFrames);
        std::atomic<int> made{0};
        plat::Created sem = plat::createSemaphore(0, 0x7FFFFFFF);
        std::thread producer([&] {
            for (int i = 0; i < kFrames; ++i) {
                ccTimeout timeout(60.0);
                slots[static_cast<size_t>(i)] = RootH(pool->waitForRoot(cls, sem.handle, timeout, nullptr));
                made.store(i + 1, std::memory_order_release);
            }
        });
        for (int i = 0; i < kFrames; ++i) {
            while (made.load(std::memory_order_acquire) <= i) std::this_thread::yield();
            ASSERT_TRUE(slots[static_cast<size_t>(i)]) << "frame " << i << " spin " << spin;
            slots[static_cast<size_t>(i)] = nullptr; // back to the pool
        }
        producer.join();
        EXPECT_EQ(pool->waiters(), 0);
        EXPECT_EQ(pool->cachedRoots(), 4);
        EXPECT_LE(pool->posts(), pool->sleeps()) << "a post only for a request that sleeps";
        plat::closeHandle(sem.handle);
    }
}

// The pool's lock does not wait on the thread's stop semaphore: a thread
// asked to stop still gives its roots back (returnRoot cannot throw), and
// the request stays pending for its next library wait.
TEST(PelRootPoolConcurrency, AThreadAskedToStopStillGivesRootsBack) {
    Pool pool(new ccBasicPelRootPool(100, 8));
    const int32_t cls = pool->findSizeClass(100, 1, typeid(unsigned char));
    bool brokeLater = false;
    std::thread worker([&] {
        RootH r(pool->takeRoot(cls));
        ccThreadID::current().requestStop();
        r = nullptr; // the last handle: returnRoot under the pool's lock
        ccSemaphore never(0, 1);
        try {
            never.lock(60.0);
        } catch (const cc_Resource::BrokenLock&) {
            brokeLater = true;
        }
        cfThreadExit();
    });
    worker.join();
    EXPECT_EQ(pool->cachedRoots(), 1);
    EXPECT_TRUE(brokeLater) << "the stop request reached the next real wait";
}

} // namespace
