/*
 * Tests the threading primitives: converting timeouts to milliseconds and counting them down, and
 * the lock results of semaphores, events, mutexes and critical sections. Named objects are opened
 * or refused by name. Lock holders unlock as often as they locked. A mutex left held by a finished
 * thread can still be obtained. A stop request breaks an infinite wait with a BrokenLock
 * exception. Several tests start threads and use short sleeps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "platform/time/clock.h"
#include "std/thread/critical_section.h"
#include "std/thread/resource.h"
#include "std/thread/thread.h"
#include "std/thread/timeout.h"

TEST(Timeout, ConversionToMilliseconds) {
    struct Case {
        double seconds;
        uint32_t ms;
    } cases[] = {
        {ccTimeout::kInfinity, 0xFFFFFFFFu}, {0.0, 0}, {-1.0, 0}, {0.0005, 1}, {0.0019, 1}, {0.25, 250}, {2.0, 2000},
    };
    // Worked cases: infinity maps to 0xFFFFFFFF; zero and negative map to 0. 0.0005 becomes 1
    // rather than 0, while 0.0019 also gives 1, so fractions above a millisecond are cut off, not
    // rounded.
    for (const auto& c : cases) EXPECT_EQ(cfTimeoutToMilliseconds(c.seconds), c.ms) << c.seconds;
}

TEST(Timeout, CountdownModes) {
    ccTimeout zero(0.0);
    // A zero timeout is not reported as expired, and ranOut only becomes true after remaining()
    // has returned zero.
    EXPECT_FALSE(zero.expired());
    EXPECT_FALSE(zero.ranOut());
    EXPECT_EQ(zero.remaining(), 0.0);
    EXPECT_TRUE(zero.ranOut());

    ccTimeout negative(-3.0);
    // A negative length falls back to the zero mode.
    EXPECT_EQ(negative.mode(), ccTimeout::kZero);

    ccTimeout forever(ccTimeout::kInfinity);
    EXPECT_FALSE(forever.expired());
    EXPECT_TRUE(std::isinf(forever.remaining()));
    EXPECT_FALSE(forever.ranOut());

    ccTimeout shortOne(0.001);
    EXPECT_LE(shortOne.remaining(), 0.001);
    while (!shortOne.expired()) plat::sleepMs(1);
    EXPECT_TRUE(shortOne.ranOut());
    // remaining() stops at zero rather than going negative once the time has passed.
    EXPECT_EQ(shortOne.remaining(), 0.0);

    ccTimeout longOne(100.0);
    EXPECT_FALSE(longOne.expired());
    EXPECT_GT(longOne.remaining(), 50.0);
    // Setting zero switches a running countdown to the zero mode.
    longOne.set(0);
    EXPECT_EQ(longOne.mode(), ccTimeout::kZero);
}

TEST(Resources, SemaphoreAndEventLockAndUnlock) {
    // The arguments are the initial count and the maximum, so one lock succeeds and the next finds
    // the count empty.
    ccSemaphore sem(1, 2);
    EXPECT_TRUE(sem.lock(0));
    EXPECT_FALSE(sem.lock(0));      // polls
    EXPECT_FALSE(sem.lock(0.0005)); // waits 1 ms, then gives up
    sem.unlock();
    EXPECT_TRUE(sem.lock(ccTimeout::kInfinity));

    // Manual-reset and initially clear; the autoReset event below starts set and a successful lock
    // clears it.
    ccEvent manual(true, false);
    EXPECT_FALSE(manual.lock(0));
    EXPECT_TRUE(manual.set());
    EXPECT_TRUE(manual.lock(0));
    EXPECT_TRUE(manual.lock(0)); // stays set
    EXPECT_TRUE(manual.reset());
    EXPECT_FALSE(manual.lock(0));

    ccEvent autoReset(false, true);
    EXPECT_TRUE(autoReset.lock(0));
    EXPECT_FALSE(autoReset.lock(0));
}

TEST(Resources, NamedObjects) {
    ccEvent first(true, false, u"vex.test.event");
    EXPECT_TRUE(first.newlyCreated());
    // With false as the last argument, an existing name is refused; with true it is opened.
    EXPECT_THROW(ccEvent(true, false, u"vex.test.event", false), cc_Resource::NamedObjectExists);
    ccEvent second(true, false, u"vex.test.event", true);
    EXPECT_FALSE(second.newlyCreated());
    first.set();
    EXPECT_TRUE(second.lock(0)); // the same object
    // A name already used by an event cannot be reused for a mutex.
    EXPECT_THROW(ccMutex(false, u"vex.test.event"), cc_Resource::NameConflict);
    EXPECT_THROW(ccSemaphore(3, 1), cc_Resource::CreateFailed); // initial above the maximum
}

TEST(Resources, DuplicatedSemaphoreSharesTheCount) {
    ccSemaphore original(0, 5);
    // Building from a handle duplicates it: the handle value differs but both share one count.
    ccSemaphore copy(original.handle());
    EXPECT_NE(copy.handle(), original.handle());
    copy.unlock();
    EXPECT_TRUE(original.lock(0));
}

TEST(Resources, ResourceLockUnlocksAsOftenAsItLocked) {
    ccMutex mutex;
    {
        // The lock takes the mutex at construction and must release it once per successful lock,
        // here twice, when it leaves scope.
        ccResourceLock lock(mutex);
        EXPECT_EQ(lock.count(), 1);
        EXPECT_TRUE(lock.lock(0)); // recursive for the owner
        EXPECT_EQ(lock.count(), 2);
    }
    bool obtained = false;
    // A separate thread is needed because the owner would succeed recursively even if the mutex
    // were still held.
    std::thread other([&] { obtained = mutex.lock(0); if (obtained) mutex.unlock(); });
    other.join();
    EXPECT_TRUE(obtained);
}

TEST(ResourcesConcurrency, AbandonedMutexCountsAsObtained) {
    ccMutex mutex;
    // The thread ends while holding the mutex, so the later lock must still report success.
    std::thread owner([&] { EXPECT_TRUE(mutex.lock(0)); }); // ends while holding it
    owner.join();
    EXPECT_TRUE(mutex.lock(5.0));
    mutex.unlock();
}

TEST(ResourcesConcurrency, StopRequestBreaksAnInfiniteLock) {
    ccEvent never(true, false);
    struct Ctx {
        ccEvent* event;
        std::atomic<int> outcome{0};
    } ctx{&never};
    // Constructing from a name gives the factory under test its first input; names come only from
    // the registry, never from the exception classes themselves.
    ccThreadID worker = cfCreateThread(
        [](void* p) {
            auto* c = static_cast<Ctx*>(p);
            try {
                c->event->lock(ccTimeout::kInfinity);
                c->outcome = 1;
            } catch (const cc_Resource::BrokenLock&) {
                c->outcome = 2;
                throw; // ends the worker quietly
            }
        },
        &ctx);
    // The sleep gives the worker time to start its infinite wait before the stop is requested.
    plat::sleepMs(20);
    // The stop request makes the waiting lock throw BrokenLock, which sets the outcome to 2.
    worker.requestStop();
    worker.join();
    EXPECT_EQ(ctx.outcome.load(), 2);
}

TEST(ResourcesConcurrency, CriticalSectionExcludes) {
    ccCriticalSection cs;
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            ccCriticalSectionLock lock(cs);
            ++counter;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    // Two threads doing 20000 increments each give 40000 only if no increment is lost inside the
    // critical section.
    EXPECT_EQ(counter, 40000);
}
