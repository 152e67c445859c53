// Pel root pools: the arena's first fit and coalescing, size classes and
// their cache, eviction, setSize, waits in turn, timeouts and cancel, the
// default pool, and the bridge objects the acquisition module uses.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/sync/objects.h"
#include "platform/thread/thread.h"
#include "platform/time/clock.h"
#include "std/pelbuf/pel_buffer.h"
#include "std/pelbuf/pel_root_pool.h"

namespace {

using Pool = ccPtrHandle<ccBasicPelRootPool>;
using RootH = ccPtrHandle<cc_PelRoot>;
using Blocks = std::vector<std::pair<uint32_t, uint32_t>>;

// Looks up the size class for the width, height and pel type, then takes a root of that class into
// a handle. The tests expect a null handle when the pool cannot give one, for example from a
// zero-byte pool or for an unsupported pel type.
RootH take(ccPelRootPool& pool, int32_t w, int32_t h, const std::type_info& t = typeid(unsigned char)) {
    return RootH(pool.takeRoot(pool.findSizeClass(w, h, t)));
}

TEST(PelRootPool, UnitAndSizeFollowTheConstructor) {
    // A second argument of 3 still gives a unit of 8 here, so 1000 bytes are 1000 / 8 = 125 units.
    ccBasicPelRootPool small(1000, 3);
    EXPECT_EQ(small.unit(), 8u);
    EXPECT_EQ(small.totalUnits(), 125);
    EXPECT_EQ(small.size(), 1000);
    // 1001 / 8 = 125.125, so the arena counts 126 units while size() still reports 1001. The whole
    // arena starts as one free block, from unit 0 for 126 units.
    ccBasicPelRootPool odd(1001, 8);
    EXPECT_EQ(odd.totalUnits(), 126);
    EXPECT_EQ(odd.size(), 1001);
    EXPECT_EQ(odd.freeBlocks(), (Blocks{{0, 126}}));
    // A zero-byte arena has no room for any root, so even a 4x4 byte request comes back null.
    ccBasicPelRootPool none(0, 64);
    EXPECT_EQ(none.size(), 0);
    EXPECT_EQ(take(none, 4, 4), nullptr);
}

TEST(PelRootPool, CachedRootGivenBackLastIsReusedFirst) {
    Pool pool(new ccBasicPelRootPool(4000, 8));
    // Each 10x10 byte root needs 100 bytes, and 4000 bytes hold many, so the second request is cut
    // from fresh space. A pitch of 10 means this class adds no row padding.
    RootH a = take(*pool, 10, 10);
    RootH b = take(*pool, 10, 10);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->rawAddress(), b->rawAddress()) << "a second root while space remains";
    EXPECT_EQ(a->pitch(), 10);
    const void* addressOfB = b->rawAddress();
    // Dropping the last handle puts a root in the pool's cache, not back into the arena, so both
    // roots stay cached.
    a = nullptr;
    b = nullptr; // given back last
    EXPECT_EQ(pool->cachedRoots(), 2);
    // The cache hands out the most recently returned root first, so c gets b's address and one
    // root stays cached.
    RootH c = take(*pool, 10, 10);
    EXPECT_EQ(c->rawAddress(), addressOfB);
    EXPECT_EQ(pool->cachedRoots(), 1);
    // The same width and height with a 2-byte pel type is another size class, so it is cut
    // separately from the cached byte root.
    RootH other = take(*pool, 10, 10, typeid(ccPackedRGB16Pel));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->pelSize(), 2u) << "another pel type is another size class";
    EXPECT_EQ(take(*pool, 10, 10, typeid(double)), nullptr) << "unsupported pel type";
    // A zero width is refused with BadParams by findSizeClass itself, while an unsupported pel
    // type gives no root without throwing.
    EXPECT_THROW(pool->findSizeClass(0, 10, typeid(unsigned char)), ccPelFuncDefs::BadParams);
}

TEST(PelRootPool, RootGoesBackWhenItsLastBufferGoes) {
    Pool pool(new ccBasicPelRootPool(1024, 8));
    {
        // The untyped root from the pool is cast to the typed root, because ccPelRootPtrh for
        // unsigned char holds a typed root.
        ccPelBuffer8 buffer(ccPelRootPtrh<unsigned char>(
            static_cast<ccPelRoot<unsigned char>*>(pool->takeRoot(pool->findSizeClass(8, 8, typeid(unsigned char))))));
        // The copy shares the root, so the cache stays empty while either buffer lives.
        ccPelBuffer8 copy = buffer;
        EXPECT_EQ(pool->cachedRoots(), 0);
    }
    // Only after both buffers are gone does the root come back to the cache.
    EXPECT_EQ(pool->cachedRoots(), 1);
}

TEST(PelRootPool, AnotherSizeClassEvictsACachedRoot) {
    Pool pool(new ccBasicPelRootPool(2000, 8)); // exactly two images of 1000 bytes
    // 100x10 bytes is 1000 bytes, so these two roots fill the 2000-byte arena.
    RootH inUse = take(*pool, 100, 10);
    RootH cached = take(*pool, 100, 10);
    const void* freed = cached->rawAddress();
    cached = nullptr;
    // 50x20 is another class of the same 1000 bytes. The only space is held by the cached root, so
    // the pool evicts it and cuts the new root at the freed address, leaving the cache empty.
    RootH b = take(*pool, 50, 20);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->rawAddress(), freed);
    EXPECT_EQ(pool->cachedRoots(), 0);
    // A request larger than the arena evicts everything and still gets none.
    b = nullptr;
    // 3000 bytes exceed the 2000-byte arena. Even after the cached root is evicted there is no
    // room, so the result is null and nothing stays cached.
    EXPECT_EQ(take(*pool, 3000, 1), nullptr);
    EXPECT_EQ(pool->cachedRoots(), 0);
}

TEST(PelRootPool, FreedBlocksCoalesceIntoOne) {
    // 240 bytes / 8 = 30 units, and each 80-byte root takes 10 units, so the three classes below
    // differ only in shape.
    Pool pool(new ccBasicPelRootPool(240, 8)); // three roots of 80 bytes fill it
    const int32_t first = pool->findSizeClass(80, 1, typeid(unsigned char));
    const int32_t third = pool->findSizeClass(40, 2, typeid(unsigned char));
    const int32_t second = pool->findSizeClass(20, 4, typeid(unsigned char));
    // Cut in the order first, second, third; flushing frees by class order:
    // first, third, second.
    RootH r1(pool->takeRoot(first)), r2(pool->takeRoot(second)), r3(pool->takeRoot(third));
    ASSERT_TRUE(r1 && r2 && r3);
    // The three roots use all 30 units, so the free list is empty.
    EXPECT_TRUE(pool->freeBlocks().empty());
    // All three roots go into the cache. flushCache then frees them out of address order, and the
    // test expects the freed neighbours to merge into the single block {0, 30}.
    r1 = r2 = r3 = nullptr;
    pool->flushCache();
    EXPECT_EQ(pool->freeBlocks(), (Blocks{{0, 30}}));
    EXPECT_TRUE(pool->entirelyFree());
}

TEST(PelRootPool, SetSizeRefusesWhileRootsAreInUse) {
    Pool pool(new ccBasicPelRootPool(1024, 8));
    RootH r = take(*pool, 16, 16);
    RootH cached = take(*pool, 8, 8);
    cached = nullptr;
    // A root still in use makes setSize throw Outstanding. The test still expects the cache to be
    // flushed and the size left at 1024.
    EXPECT_THROW(pool->setSize(2048), ccPelRootPoolDefs::Outstanding);
    EXPECT_EQ(pool->cachedRoots(), 0) << "the cache was flushed first";
    EXPECT_EQ(pool->size(), 1024);
    r = nullptr;
    pool->flushCache();
    // With nothing in use and nothing cached, the resize succeeds, and the arena becomes one free
    // block of 2048 / 8 = 256 units.
    EXPECT_NO_THROW(pool->setSize(2048));
    EXPECT_EQ(pool->size(), 2048);
    EXPECT_EQ(pool->freeBlocks(), (Blocks{{0, 256}}));
}

TEST(PelRootPool, DefaultPoolIsMadeOnceWith16MiB) {
    ccPtrHandle<ccPelRootPool> pool = cfDefaultPelRootPool();
    EXPECT_EQ(pool->size(), 16 * 1024 * 1024);
    auto* basic = dynamic_cast<ccBasicPelRootPool*>(pool.rep());
    ASSERT_NE(basic, nullptr);
    EXPECT_EQ(basic->unit(), 4096u);
    // A second call with another size returns the same object and does not resize it, so the
    // default pool is made only once.
    EXPECT_EQ(cfDefaultPelRootPool(1024).rep(), pool.rep());
    EXPECT_EQ(pool->size(), 16 * 1024 * 1024);
    RootH r = take(*pool, 100, 100);
    // The default pool's 4096-byte unit shows up as 4096-byte alignment of the root's address.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(r->rawAddress()) % 4096, 0u);
}

TEST(PelRootPool, WaitWithZeroTimeoutOrCancelGivesNone) {
    Pool pool(new ccBasicPelRootPool(100, 8));
    // One 100x1 byte root fills the 100-byte arena, so later requests of this class must wait.
    RootH r = take(*pool, 100, 1);
    const int32_t cls = pool->findSizeClass(100, 1, typeid(unsigned char));
    ccSemaphore wake(0, 100);
    ccTimeout zero(0.0);
    // A zero timeout gives null at once and leaves no request queued.
    EXPECT_EQ(pool->waitForRoot(cls, wake, zero, nullptr), nullptr);
    EXPECT_EQ(pool->waiters(), 0);
    // A cancel flag that is already set ends the wait with null, even with a 100-second timeout.
    volatile uint8_t cancel = 1;
    ccTimeout long_(100.0);
    EXPECT_EQ(pool->waitForRoot(cls, wake, long_, &cancel), nullptr);
    // The root goes back to the cache, so with the flag cleared the next wait is served without
    // blocking.
    r = nullptr;
    ccTimeout some(1.0);
    cancel = 0;
    RootH again(pool->waitForRoot(cls, wake, some, &cancel));
    EXPECT_TRUE(again) << "a cached root and nobody waiting: served at once";
}

// Three waiters for a root that does not exist: each root given back wakes
// the oldest waiter only, who takes it.
TEST(PelRootPoolConcurrency, WaitersAreServedInTurn) {
    // The arena holds exactly one 100x1 byte root, so the three waiters must share it in turn.
    Pool pool(new ccBasicPelRootPool(100, 8));
    const int32_t cls = pool->findSizeClass(100, 1, typeid(unsigned char));
    RootH held = RootH(pool->takeRoot(cls));
    ASSERT_TRUE(held);
    std::vector<int> order;
    std::mutex orderLock;
    std::vector<std::thread> threads;
    std::vector<RootH> got(3);
    // Thread i is started only after i earlier waiters are counted, so the queue order is 0, 1, 2.
    for (int i = 0; i < 3; ++i) {
        // Each thread waits on its own semaphore with a 60-second timeout, then records its index
        // once served.
        threads.emplace_back([&, i] {
            ccSemaphore wake(0, 100);
            ccTimeout timeout(60.0);
            got[i] = RootH(pool->waitForRoot(cls, wake, timeout, nullptr));
            std::lock_guard g(orderLock);
            order.push_back(i);
        });
        while (pool->waiters() != i + 1) plat::sleepMs(1); // queued in this order
    }
    // Each round gives the held root back, waits until one more thread has been served, and checks
    // that it was the oldest remaining waiter.
    for (int served = 0; served < 3; ++served) {
        held = nullptr; // give it back: the oldest waiter takes it
        auto servedSoFar = [&] {
            std::lock_guard g(orderLock);
            return static_cast<int>(order.size());
        };
        while (servedSoFar() != served + 1) plat::sleepMs(1);
        std::lock_guard g(orderLock);
        ASSERT_EQ(order.back(), served);
        // The served thread's root becomes held, so the next round's release hands it to the next
        // waiter.
        held = std::move(got[served]);
    }
    for (auto& t : threads) t.join();
    // After all three are served and joined, no request is left queued.
    EXPECT_EQ(pool->waiters(), 0);
}

} // namespace
