// The fixed-size block allocator: block sizes, chunk growth, reuse, running
// out of memory, and concurrent use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "std/math/block_allocator.h"
#include "std/math/xform.h"

namespace {

// A chunk source that records what was asked and can be told to fail.
struct Recorder {
    // Every size asked for is kept, including requests that then fail, so a test can read the
    // chunk sizes in the order they were requested.
    static inline std::vector<size_t> asked;
    static inline int allowed = 1000;
    static void* take(size_t bytes) {
        asked.push_back(bytes);
        // allowed counts down on each request. reset(1) lets exactly one chunk through, and every
        // later request gets nullptr.
        if (allowed-- <= 0) return nullptr;
        return std::malloc(bytes);
    }
    static void reset(int allow) {
        asked.clear();
        allowed = allow;
    }
};

} // namespace

TEST(BlockAllocator, BlocksAreRoundedToEightBytes) {
    struct Case {
        size_t object, block, maxChunk;
    } cases[] = {
        {1, 8, 131072}, {8, 8, 131072}, {9, 16, 65536}, {60, 64, 16384}, {sizeof(cc2XformLinear), (sizeof(cc2XformLinear) + 7) / 8 * 8, 0},
        {8192, 8192, 256}, {size_t{4} << 20, size_t{4} << 20, 256},
    };
    for (const Case& c : cases) {
        ccFixedBlockAllocator a(c.object);
        EXPECT_EQ(a.blockSize(), c.block) << c.object;
        // Where the table gives 0, the limit is worked out the way the other rows follow: 1 MiB
        // divided by the block size, never below 256. For 8-byte blocks that is 131072; for
        // 8192-byte blocks it is 128, raised to 256.
        const size_t wantMax = c.maxChunk ? c.maxChunk : std::max<size_t>(256, (size_t{1} << 20) / c.block);
        EXPECT_EQ(a.maxChunkBlocks(), wantMax) << c.object;
    }
}

TEST(BlockAllocator, ChunksDoubleUpToTheirLimit) {
    Recorder::reset(1000);
    // 64 KiB blocks: 1 MiB / 65536 = 16, raised to the floor of 256, so the first chunk already
    // has the largest size a chunk can have.
    ccFixedBlockAllocator a(64 * 1024, &Recorder::take); // limit: 256 blocks a chunk
    std::vector<void*> blocks;
    for (int i = 0; i < 256; ++i) blocks.push_back(a.allocate());
    EXPECT_EQ(a.chunkCount(), 1u);
    // The 257th block needs a second chunk. Since the first chunk was already at the 256-block
    // limit, the next size stays 256.
    blocks.push_back(a.allocate());
    EXPECT_EQ(a.chunkCount(), 2u);
    EXPECT_EQ(a.nextChunkBlocks(), 256u);

    Recorder::reset(1000);
    ccFixedBlockAllocator small(16, &Recorder::take); // limit: 65536 blocks a chunk
    std::vector<void*> many;
    size_t want = 256, total = 0;
    std::vector<size_t> chunkBlocks;
    // Allocating until the chunk count reaches 11 makes exactly eleven chunk requests, whatever
    // their sizes.
    while (small.chunkCount() < 11) {
        many.push_back(small.allocate());
        ++total;
    }
    ASSERT_EQ(Recorder::asked.size(), 11u);
    for (size_t i = 0; i < Recorder::asked.size(); ++i) {
        // Each request is a header plus the blocks of that chunk.
        const size_t blocksAsked = Recorder::asked[i] / 16;
        // The bounds allow each request a header of under four 16-byte blocks. want doubles from
        // 256 and reaches the 65536 limit at the ninth chunk (256 << 8), where it stays for the
        // tenth and eleventh.
        EXPECT_GE(blocksAsked, want) << "chunk " << i;
        EXPECT_LT(blocksAsked, want + 4) << "chunk " << i;
        want = std::min<size_t>(want * 2, 65536);
    }
    // blocksInUse counts blocks handed out and not yet returned, across all chunks.
    EXPECT_EQ(small.blocksInUse(), total);
    for (void* p : many) small.deallocate(p);
    for (void* p : blocks) a.deallocate(p);
    EXPECT_EQ(small.blocksInUse(), 0u);
}

TEST(BlockAllocator, BlocksAreDistinctAlignedAndReused) {
    ccFixedBlockAllocator a(24);
    std::set<void*> seen;
    std::vector<void*> blocks;
    for (int i = 0; i < 1000; ++i) {
        void* p = a.allocate();
        // Every block is 8-byte aligned and distinct, and the whole rounded block size can be
        // written.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        EXPECT_TRUE(seen.insert(p).second);
        std::memset(p, 0xAB, a.blockSize());
        blocks.push_back(p);
    }
    const size_t chunks = a.chunkCount();
    for (void* p : blocks) a.deallocate(p);
    // Once all 1000 are returned, each new allocation is an address seen before and no chunk is
    // added.
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(seen.count(a.allocate()), 1u);
    EXPECT_EQ(a.chunkCount(), chunks);
}

TEST(BlockAllocator, RunningOutOfMemoryThrowsBadAlloc) {
    Recorder::reset(1);
    ccFixedBlockAllocator a(32, &Recorder::take);
    std::vector<void*> blocks;
    // With reset(1) only the first chunk, 256 blocks of 32 bytes, is granted. The 257th allocation
    // needs a second chunk, which the source refuses.
    for (int i = 0; i < 256; ++i) blocks.push_back(a.allocate());
    EXPECT_THROW(a.allocate(), std::bad_alloc);
    // The failed request leaves the count of blocks in use unchanged.
    EXPECT_EQ(a.blocksInUse(), 256u);
    // A block given back can be had again.
    a.deallocate(blocks.back());
    // The one block given back is the only free block, so it is the one handed out.
    EXPECT_EQ(a.allocate(), blocks.back());
}

TEST(BlockAllocator, LinearTransformsComeFromTheirBlocks) {
    // Consecutive transforms sit one block apart inside a chunk.
    std::vector<cc2XformBasePtrh> xs;
    // Made with plain new, so the gap check relies on cc2XformLinear storage coming from a
    // fixed-block allocator whose block is its size rounded up to 8.
    for (int i = 0; i < 8; ++i) xs.push_back(cc2XformBasePtrh(new cc2XformLinear(i, 0, 0, 1, 0, 0)));
    std::set<ptrdiff_t> gaps;
    for (size_t i = 1; i < xs.size(); ++i) {
        gaps.insert(reinterpret_cast<const char*>(xs[i].rep()) - reinterpret_cast<const char*>(xs[i - 1].rep()));
    }
    const ptrdiff_t block = static_cast<ptrdiff_t>((sizeof(cc2XformLinear) + 7) / 8 * 8);
    // Either direction is accepted, and one such gap among the seven is enough, so the test holds
    // whether blocks come out at rising or falling addresses.
    EXPECT_TRUE(gaps.count(block) == 1 || gaps.count(-block) == 1);
}

TEST(BlockAllocatorConcurrency, ThreadsShareOneAllocator) {
    ccFixedBlockAllocator a(40);
    constexpr int kThreads = 4, kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread fills its blocks with its own index byte, so a block shared with another
        // thread would show a foreign byte.
        threads.emplace_back([&a, t] {
            std::vector<void*> mine;
            for (int r = 0; r < kRounds; ++r) {
                void* p = a.allocate();
                std::memset(p, t, a.blockSize());
                mine.push_back(p);
                // Every third round the oldest block is checked and returned. Frees interleave
                // with allocations across threads, and each thread still ends with about two
                // thirds of its 2000 blocks.
                if (r % 3 == 0) {
                    // Nobody else wrote into a block of ours.
                    for (size_t k = 0; k < a.blockSize(); ++k) ASSERT_EQ(static_cast<unsigned char*>(mine.front())[k], t);
                    a.deallocate(mine.front());
                    mine.erase(mine.begin());
                }
            }
            for (void* p : mine) a.deallocate(p);
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(a.blocksInUse(), 0u);
}

TEST(XformConcurrency, TransformsMadeAndDroppedInManyThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int r = 0; r < 5000; ++r) {
                // x scales x by t + 1 and shifts it by r. For t = 0, r = 5 the point (1, 1) goes
                // to (6, 1), and the inverse brings it back.
                cc2XformBasePtrh x(new cc2XformLinear(t + 1, 0, 0, 1, r, 0));
                cc2XformBasePtrh y = x->inverse();
                const cc2Vect back = y->map(x->map({1, 1}));
                ASSERT_NEAR(back.x, 1, 1e-9);
                ASSERT_NEAR(back.y, 1, 1e-9);
            }
        });
    }
    for (auto& th : threads) th.join();
}
