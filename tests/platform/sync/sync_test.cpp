// Handles, objects and waits seen from one thread.
#include <gtest/gtest.h>

#include <vector>

#include "platform/sync/objects.h"
#include "platform/sync/wait.h"
#include "tests/platform/sync/owned_handle.h"

using namespace plat;
using vextest::OwnedHandle;

namespace {

// How many waits in a row succeed before a poll times out (bounded).
int drain(Handle h, int limit = 100) {
    int n = 0;
    while (n < limit && waitOne(h, 0) == waitObject0) ++n;
    return n;
}

// Count 1, maximum 3: releasing 2 reports 1 and reaches 3, the maximum, so every further positive
// release is refused.
TEST(Sync, SemaphoreCountNeverExceedsItsMaximum) {
    Created c = createSemaphore(1, 3);
    ASSERT_NE(c.handle, noHandle);
    OwnedHandle s(c.handle);

    int32_t previous = -1;
    EXPECT_EQ(releaseSemaphore(s, 2, &previous), oserr::success);
    EXPECT_EQ(previous, 1);
    previous = -1;
    EXPECT_EQ(releaseSemaphore(s, 1, &previous), oserr::tooManyPosts);
    EXPECT_EQ(previous, -1) << "a refused release reports nothing";
    // 3 plus 0x7FFFFFFF does not fit in int32_t; the release is refused rather than wrapping to a
    // small count.
    EXPECT_EQ(releaseSemaphore(s, 0x7FFFFFFF), oserr::tooManyPosts) << "no overflow";
    // A zero release is an argument error, reported apart from the maximum check.
    EXPECT_EQ(releaseSemaphore(s, 0), oserr::invalidParameter);
    EXPECT_EQ(drain(s), 3) << "the refused releases changed nothing";

    // The semaphore is empty after the drain, so 3 fits exactly and previous reports 0.
    EXPECT_EQ(releaseSemaphore(s, 3, &previous), oserr::success);
    EXPECT_EQ(previous, 0);
    EXPECT_EQ(drain(s), 3);
}

TEST(Sync, SemaphoreCreationChecksItsCounts) {
    struct Case {
        int32_t initial, maximum;
        bool ok;
    };
    // A valid pair needs initial between 0 and maximum and a maximum of at least 1; each false
    // case breaks one of these.
    for (Case c : {Case{0, 1, true}, Case{1, 1, true}, Case{0, 0x7FFFFFFF, true},
                   Case{2, 1, false}, Case{-1, 1, false}, Case{0, 0, false}, Case{0, -5, false}}) {
        Created made = createSemaphore(c.initial, c.maximum);
        // A failed creation yields noHandle, which OwnedHandle never passes to closeHandle.
        OwnedHandle h(made.handle);
        EXPECT_EQ(made.handle != noHandle, c.ok) << c.initial << "/" << c.maximum;
        if (!c.ok) {
            EXPECT_EQ(made.error, oserr::invalidParameter);
        }
    }
}

TEST(Sync, AutoResetEventIsConsumedByOneWaitManualResetStaysSet) {
    for (bool manual : {false, true}) {
        SCOPED_TRACE(manual ? "manual reset" : "auto reset");
        OwnedHandle e(createEvent(manual, false).handle);
        EXPECT_EQ(waitOne(e, 0), waitTimeout);
        EXPECT_EQ(setEvent(e), oserr::success);
        EXPECT_EQ(waitOne(e, 0), waitObject0);
        // A successful wait resets an auto-reset event, so only the manual one is still set.
        EXPECT_EQ(waitOne(e, 0), manual ? waitObject0 : waitTimeout);
        EXPECT_EQ(resetEvent(e), oserr::success);
        EXPECT_EQ(waitOne(e, 0), waitTimeout);
    }
    // An event created set and auto-reset lets exactly one wait through.
    OwnedHandle initiallySet(createEvent(false, true).handle);
    EXPECT_EQ(waitOne(initiallySet, 0), waitObject0);
    EXPECT_EQ(waitOne(initiallySet, 0), waitTimeout);
}

// Counts start 0, 1, set, 2; the waits take s1, then e2, then s3 (left at 1); after s0 is released
// they take s0, then s3, and nothing is left.
TEST(Sync, WaitAnyTakesTheLowestSignalledIndexAndConsumesOnlyThatOne) {
    OwnedHandle s0(createSemaphore(0, 5).handle);
    OwnedHandle s1(createSemaphore(1, 5).handle);
    OwnedHandle e2(createEvent(false, true).handle);
    OwnedHandle s3(createSemaphore(2, 5).handle);
    const Handle all[] = {s0, s1, e2, s3};

    EXPECT_EQ(waitAny(all, 4, 0), waitObject0 + 1);
    EXPECT_EQ(waitAny(all, 4, 0), waitObject0 + 2);
    EXPECT_EQ(waitAny(all, 4, 0), waitObject0 + 3);
    EXPECT_EQ(releaseSemaphore(s0, 1), oserr::success);
    EXPECT_EQ(waitAny(all, 4, 0), waitObject0 + 0);
    EXPECT_EQ(waitAny(all, 4, 0), waitObject0 + 3);
    EXPECT_EQ(waitAny(all, 4, 0), waitTimeout);
}

TEST(Sync, StopSemaphoreFirstLeavesTheObjectUntouched) {
    // The shape of a lock wait: the thread's stop semaphore, then the object.
    OwnedHandle stop(createSemaphore(0, 1).handle);
    OwnedHandle object(createEvent(false, true).handle);
    OwnedHandle mutex(createMutex(false).handle);
    EXPECT_EQ(releaseSemaphore(stop, 1), oserr::success);

    const Handle h[] = {stop, object};
    // The stop count is already released, so the infinite wait returns at once with index 0.
    EXPECT_EQ(waitAny(h, 2, infinite), waitObject0);
    EXPECT_EQ(waitOne(object, 0), waitObject0) << "the event was not consumed";
    EXPECT_EQ(waitAny(h, 2, 0), waitTimeout) << "the stop count was consumed";

    EXPECT_EQ(releaseSemaphore(stop, 1), oserr::success);
    const Handle m[] = {stop, mutex};
    EXPECT_EQ(waitAny(m, 2, 0), waitObject0);
    // The mutex was signalled but not acquired, so this thread is not its owner.
    EXPECT_EQ(releaseMutex(mutex), oserr::notOwner) << "the mutex was not taken";
}

// Creating the mutex owned counts as one acquisition; with two waits it takes three releases, and
// a fourth is refused.
TEST(Sync, MutexIsRecursiveForItsOwner) {
    OwnedHandle m(createMutex(true).handle);
    EXPECT_EQ(waitOne(m, 0), waitObject0);
    EXPECT_EQ(waitOne(m, 0), waitObject0);
    EXPECT_EQ(releaseMutex(m), oserr::success);
    EXPECT_EQ(releaseMutex(m), oserr::success);
    EXPECT_EQ(releaseMutex(m), oserr::success);
    EXPECT_EQ(releaseMutex(m), oserr::notOwner) << "released as often as obtained";

    // A mutex nobody owns cannot be released until a wait acquires it.
    OwnedHandle free(createMutex(false).handle);
    EXPECT_EQ(releaseMutex(free), oserr::notOwner);
    EXPECT_EQ(waitOne(free, 0), waitObject0);
    EXPECT_EQ(releaseMutex(free), oserr::success);
}

// A second creation under an existing name opens that object with a new handle and keeps its first
// settings, other kinds cannot use the name, names match with case, the name frees once its
// object's handles are closed, and an empty name creates unnamed objects.
TEST(Sync, NamedObjectsAreCreatedOnceAndNamesBelongToOneKind) {
    Created first = createEvent(true, false, u"sync.test.shared");
    ASSERT_NE(first.handle, noHandle);
    OwnedHandle a(first.handle);
    EXPECT_FALSE(first.existed());
    EXPECT_EQ(first.error, oserr::success);

    Created second = createEvent(false, false, u"sync.test.shared");
    OwnedHandle b(second.handle);
    ASSERT_NE(second.handle, noHandle);
    EXPECT_TRUE(second.existed());
    EXPECT_NE(second.handle, first.handle);
    EXPECT_EQ(setEvent(b), oserr::success);
    EXPECT_EQ(waitOne(a, 0), waitObject0) << "both handles name one object";
    // The second creation asked for auto reset, yet the object stays set after a wait, so the
    // first creation's manual reset holds.
    EXPECT_EQ(waitOne(a, 0), waitObject0) << "kept the first creation's manual reset";

    for (Created clash : {createSemaphore(0, 1, u"sync.test.shared"),
                          createMutex(false, u"sync.test.shared")}) {
        EXPECT_EQ(clash.handle, noHandle);
        // A name held by an event refuses a semaphore or mutex, reporting invalidHandle.
        EXPECT_EQ(clash.error, oserr::invalidHandle);
    }

    Created otherCase = createSemaphore(0, 1, u"SYNC.TEST.SHARED");
    OwnedHandle c(otherCase.handle);
    EXPECT_NE(otherCase.handle, noHandle) << "names are compared with case";
    EXPECT_FALSE(otherCase.existed());

    // Closing both handles ends the event; c names a differently cased semaphore and does not hold
    // this name.
    a.reset();
    b.reset();
    Created reuse = createMutex(false, u"sync.test.shared");
    OwnedHandle d(reuse.handle);
    EXPECT_NE(reuse.handle, noHandle) << "the name is free once its object is gone";
    EXPECT_FALSE(reuse.existed());

    Created u1 = createEvent(false, false, u"");
    Created u2 = createEvent(false, false, u"");
    OwnedHandle e1(u1.handle), e2(u2.handle);
    EXPECT_FALSE(u2.existed()) << "an empty name is no name";
    EXPECT_EQ(setEvent(e1), oserr::success);
    EXPECT_EQ(waitOne(e2, 0), waitTimeout);
}

// The original is closed by hand, not owned, so the tests after closing can use its stale value.
TEST(Sync, DuplicatesNameTheSameObjectAndOutliveTheOriginal) {
    Handle original = createSemaphore(0, 10).handle;
    OwnedHandle dup(duplicateHandle(original));
    ASSERT_NE(dup.get(), noHandle);
    EXPECT_NE(dup.get(), original);
    EXPECT_EQ(releaseSemaphore(original, 2), oserr::success);
    EXPECT_TRUE(closeHandle(original));
    EXPECT_FALSE(closeHandle(original)) << "closed twice";
    // The two counts released through the original remain reachable through the duplicate after
    // the close.
    EXPECT_EQ(drain(dup), 2);

    // Once closed, the original value fails every operation, including a further duplication.
    EXPECT_EQ(releaseSemaphore(original, 1), oserr::invalidHandle);
    EXPECT_EQ(waitOne(original, 0), waitFailed);
    EXPECT_EQ(duplicateHandle(original), noHandle);
    EXPECT_EQ(duplicateHandle(noHandle), noHandle);
}

TEST(Sync, OperationsCheckTheKindAndTheArguments) {
    OwnedHandle e(createEvent(false, false).handle);
    OwnedHandle s(createSemaphore(0, 1).handle);
    OwnedHandle m(createMutex(false).handle);
    EXPECT_EQ(releaseSemaphore(e, 1), oserr::invalidHandle);
    EXPECT_EQ(setEvent(s), oserr::invalidHandle);
    EXPECT_EQ(resetEvent(m), oserr::invalidHandle);
    EXPECT_EQ(releaseMutex(s), oserr::invalidHandle);

    // One invalid handle fails the whole wait, even though s is a valid semaphore.
    const Handle withBad[] = {s, Handle(0xFFFFFF)};
    EXPECT_EQ(waitAny(withBad, 2, 0), waitFailed);
    EXPECT_EQ(waitAny(withBad, 0, 0), waitFailed) << "no handles";
    // One handle more than maximumWaitObjects is refused; exactly the maximum is accepted.
    std::vector<Handle> tooMany(maximumWaitObjects + 1, s.get());
    EXPECT_EQ(waitAny(tooMany.data(), uint32_t(tooMany.size()), 0), waitFailed);
    std::vector<Handle> most(maximumWaitObjects, e.get());
    most.back() = s;
    EXPECT_EQ(releaseSemaphore(s, 1), oserr::success);
    // Every entry but the last is the unset event, so the signalled semaphore is reported at the
    // last index.
    EXPECT_EQ(waitAny(most.data(), uint32_t(most.size()), 0), waitObject0 + maximumWaitObjects - 1);
}

TEST(Sync, TimedWaitOnAnUnsignalledObjectTimesOut) {
    OwnedHandle s(createSemaphore(0, 1).handle);
    EXPECT_EQ(waitOne(s, 0), waitTimeout);
    EXPECT_EQ(waitOne(s, 30), waitTimeout);
    // The same handle may appear twice in a set; with nothing signalled the 20 ms wait times out.
    const Handle h[] = {s, s};
    EXPECT_EQ(waitAny(h, 2, 20), waitTimeout);
}

} // namespace
