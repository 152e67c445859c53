/*
 * Checks the intrusive count that ccPtrHandle keeps in ccRepBase. Copies, assignments and moves
 * change the count, the last handle to let go disposes of the rep, and a null handle throws
 * ccBadPointer on access. Counted tracks live instances in a static atomic, so each test sees the
 * exact moment a rep is disposed of. Diamond counts destructor runs for a rep reached through a
 * virtual base. The threaded test has four threads copy and drop handles to one rep at once, and
 * the rep must be disposed of once whichever thread lets go last.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "std/handle/ptr_handle.h"

namespace {

// Counts live reps so that tests see exactly when a rep is disposed of.
struct Counted : ccRepBase {
    // Atomic because the threaded test may create and dispose of Counted reps on several threads.
    static inline std::atomic<int> alive{0};
    Counted() { ++alive; }
    // Passing o to ccRepBase's copy constructor still leaves the copy with a count of 0, which
    // CopiedRepStartsUnshared relies on.
    Counted(const Counted& o) : ccRepBase(o) { ++alive; }
    Counted& operator=(const Counted&) = default;
    ~Counted() override { --alive; }
    int value = 0;
};

struct Derived : Counted {
    int extra = 7;
};

// A rep reached through a virtual base, as FIFOs and images are.
struct Iface1 : virtual ccRepBase {};
struct Iface2 : virtual ccRepBase {};
// Both interfaces inherit ccRepBase virtually, so a Diamond has one count that handles of Iface1,
// Iface2 and Diamond all share.
struct Diamond : Iface1, Iface2 {
    static inline int disposed = 0;
    ~Diamond() override { ++disposed; }
};

} // namespace

TEST(PtrHandle, LastHandleDisposesAndSelfAssignmentIsHarmless) {
    ASSERT_EQ(Counted::alive, 0);
    auto* rep = new Counted();
    {
        ccPtrHandle<Counted> a(rep);
        EXPECT_EQ(rep->refCount(), 1);
        ccPtrHandle<Counted> b = a;
        EXPECT_EQ(rep->refCount(), 2);
        ccPtrHandle<Counted>& self = b; // self-assignment through an alias (no compiler warning)
        // Assigning the handle to itself, and then the raw pointer it already holds, must keep the
        // count at 2 rather than dropping the rep and taking it again.
        b = self;
        b = rep;
        EXPECT_EQ(rep->refCount(), 2);
        b = nullptr;
        EXPECT_EQ(rep->refCount(), 1);
        EXPECT_EQ(Counted::alive, 1);
        a = nullptr; // the last handle: disposed at once
        EXPECT_EQ(Counted::alive, 0);
    }
    EXPECT_EQ(Counted::alive, 0);
}

TEST(PtrHandle, NullHandleThrowsBadPointerAndStaysNull) {
    ccPtrHandle<Counted> h;
    EXPECT_EQ(h.rep(), nullptr);
    EXPECT_TRUE(h == nullptr);
    EXPECT_THROW(h->value = 1, ccBadPointer);
    EXPECT_THROW((void)*h, ccBadPointer);
    ccPtrHandle_const<Counted> c;
    EXPECT_THROW((void)c->value, ccBadPointer);
    EXPECT_TRUE(h.isNull());
}

TEST(PtrHandle, DerivedHandleSharesTheBaseCount) {
    ccPtrHandle<Derived> d(new Derived());
    ccPtrHandle<Counted> base = d;
    ccPtrHandle_const<Counted> constBase = d;
    ccPtrHandle_const<Derived> constDerived = d;
    // Four handles of three static types all change the one count in the Counted base: d, base,
    // constBase and constDerived.
    EXPECT_EQ(d->refCount(), 4);
    EXPECT_TRUE(base == d);
    EXPECT_EQ(constDerived->extra, 7);
    d = nullptr;
    base = nullptr;
    constDerived = nullptr;
    // constBase, a const handle, still keeps the rep alive on its own.
    EXPECT_EQ(Counted::alive, 1);
    constBase = nullptr;
    EXPECT_EQ(Counted::alive, 0);
}

TEST(PtrHandle, VirtualBaseRepsAreCountedOnce) {
    Diamond::disposed = 0;
    auto* rep = new Diamond();
    ccPtrHandle<Iface1> one(rep);
    ccPtrHandle<Iface2> two(rep);
    ccPtrHandle<Diamond> whole(rep);
    EXPECT_EQ(rep->refCount(), 3);
    one = nullptr;
    whole = nullptr;
    // two alone still holds the rep, through the other interface base.
    EXPECT_EQ(Diamond::disposed, 0);
    two = nullptr;
    EXPECT_EQ(Diamond::disposed, 1);
}

TEST(PtrHandle, CopiedRepStartsUnshared) {
    ccPtrHandle<Counted> a(new Counted());
    ccPtrHandle<Counted> b = a;
    Counted copy(*a);
    EXPECT_EQ(copy.refCount(), 0);
    EXPECT_EQ(a->refCount(), 2);
    copy = *a; // assignment never copies the count
    EXPECT_EQ(copy.refCount(), 0);
}

TEST(PtrHandle, MoveTransfersWithoutCountTraffic) {
    ccPtrHandle<Counted> a(new Counted());
    Counted* rep = a.rep();
    ccPtrHandle<Counted> b = std::move(a);
    EXPECT_EQ(rep->refCount(), 1);
    EXPECT_TRUE(a.isNull());
    ccPtrHandle<Counted>& self = b; // self-move through an alias (no compiler warning)
    // A self-move must neither release the rep nor leave b null.
    b = std::move(self);
    EXPECT_EQ(rep->refCount(), 1);
}

TEST(PtrHandleConcurrency, SharedRepDisposedExactlyOnceAcrossThreads) {
    // Twenty rounds vary which thread ends up as the last owner.
    for (int round = 0; round < 20; ++round) {
        ccPtrHandle<Counted> shared(new Counted());
        std::vector<std::thread> threads;
        std::atomic<bool> go{false};
        for (int t = 0; t < 4; ++t) {
            // Each thread captures its own handle by value, so the rep has five owners before
            // shared is dropped. mutable lets the lambda null its copy.
            threads.emplace_back([copy = shared, &go]() mutable {
                while (!go.load()) std::this_thread::yield();
                for (int i = 0; i < 2000; ++i) {
                    ccPtrHandle<Counted> local = copy;
                    ccPtrHandle_const<Counted> c = local;
                    (void)c;
                }
                copy = nullptr; // one of the threads may be the last owner
            });
        }
        // Dropping the main handle before go leaves only the threads as owners, so whichever
        // finishes last disposes of the rep.
        shared = nullptr;
        go = true;
        for (auto& t : threads) t.join();
        EXPECT_EQ(Counted::alive, 0);
    }
}
