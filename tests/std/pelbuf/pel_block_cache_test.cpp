// Large owned roots reuse recently freed storage: same-size roots get the
// same memory back, the cache stays within its limits, small roots and
// ill-fitting requests bypass it, and concurrent users never share a block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "std/pelbuf/pel_block_cache.h"
#include "std/pelbuf/pel_buffer.h"

namespace {

constexpr int32_t kSide = 2048; // 4 MiB roots of bytes

class PelBlockCache : public ::testing::Test {
protected:
    void SetUp() override { ccPelBlockCache::trim(); }
    void TearDown() override { ccPelBlockCache::trim(); }
};

TEST_F(PelBlockCache, ALargeRootGetsTheStorageOfOneJustFreed) {
    const unsigned char* first = nullptr;
    {
        ccPelBuffer<unsigned char> a(kSide, kSide);
        first = a.rowPointer(0);
    }
    EXPECT_EQ(ccPelBlockCache::keptBlocks(), 1u);
    ccPelBuffer<unsigned char> b(kSide, kSide);
    EXPECT_EQ(b.rowPointer(0), first);
    EXPECT_EQ(ccPelBlockCache::keptBlocks(), 0u);

    // Reused storage still honours the requested alignment and the zero
    // fill of packed colour roots (4 MiB each).
    ccPelBlockCache::trim();
    {
        ccPelBuffer<ccPackedRGB32Pel> dirty(1024, 1024, 64);
        for (int32_t y = 0; y < 1024; ++y) std::fill_n(dirty.rowPointer(y), 1024, ccPackedRGB32Pel{0xABABABABu});
    }
    ccPelBuffer<ccPackedRGB32Pel> zeroed(1023, 1024, 64);
    EXPECT_EQ(ccPelBlockCache::keptBlocks(), 0u); // it took the dirty block
    EXPECT_EQ(reinterpret_cast<uintptr_t>(zeroed.rowPointer(0)) % 64, 0u);
    for (int32_t y = 0; y < 1024; y += 111)
        for (int32_t x = 0; x < 1023; x += 97) ASSERT_EQ(zeroed.pelPointer(x, y)->value, 0u) << x << "," << y;
}

TEST_F(PelBlockCache, RequestsTakeOnlyBlocksTheyFit) {
    struct Case {
        const char* what;
        size_t kept, asked;
        bool reused;
    };
    const size_t mib = size_t{1} << 20;
    const Case cases[] = {
        {"same size", 4 * mib, 4 * mib, true},
        {"a quarter larger than asked", 5 * mib, 4 * mib, true},
        {"more than a quarter larger", 6 * mib, 4 * mib, false},
        {"smaller than asked", 4 * mib, 5 * mib, false},
        {"below the smallest kept size", mib - 1, mib - 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ccPelBlockCache::trim();
        size_t cap = 0;
        uint8_t* block = ccPelBlockCache::take(c.kept, cap);
        EXPECT_EQ(cap, c.kept);
        ccPelBlockCache::give(block, cap);
        const bool kept = c.kept >= ccPelBlockCache::kMinBytes;
        EXPECT_EQ(ccPelBlockCache::keptBlocks(), kept ? 1u : 0u);
        size_t cap2 = 0;
        uint8_t* again = ccPelBlockCache::take(c.asked, cap2);
        EXPECT_GE(cap2, c.asked);
        // A block left in the cache is still alive, so a new one is elsewhere.
        if (kept) {
            EXPECT_EQ(again == block, c.reused);
        }
        EXPECT_EQ(ccPelBlockCache::keptBlocks(), kept && !c.reused ? 1u : 0u);
        ccPelBlockCache::give(again, cap2);
    }
}

TEST_F(PelBlockCache, KeepsAtMostItsLimitsOldestGoingFirst) {
    const size_t mib = size_t{1} << 20;
    std::vector<std::pair<uint8_t*, size_t>> blocks;
    for (size_t i = 0; i < ccPelBlockCache::kMaxBlocks + 3; ++i) {
        size_t cap = 0;
        uint8_t* b = ccPelBlockCache::take(2 * mib + i, cap);
        blocks.emplace_back(b, cap);
    }
    for (auto& [b, cap] : blocks) ccPelBlockCache::give(b, cap);
    EXPECT_EQ(ccPelBlockCache::keptBlocks(), ccPelBlockCache::kMaxBlocks);
    // The first three (the oldest) were freed: asking for their size finds
    // the smallest kept block that fits, the fourth.
    size_t cap = 0;
    uint8_t* b = ccPelBlockCache::take(2 * mib, cap);
    EXPECT_EQ(b, blocks[3].first);
    ccPelBlockCache::give(b, cap);

    // Bytes: a few big blocks evict the rest; one above the total limit is
    // never kept.
    ccPelBlockCache::trim();
    for (int i = 0; i < 3; ++i) {
        uint8_t* big = ccPelBlockCache::take(30 * mib, cap);
        ccPelBlockCache::give(big, cap);
        big = nullptr;
    }
    std::vector<std::pair<uint8_t*, size_t>> held;
    for (int i = 0; i < 3; ++i) {
        uint8_t* big = ccPelBlockCache::take(30 * mib, cap);
        held.emplace_back(big, cap);
    }
    for (auto& [p, c] : held) ccPelBlockCache::give(p, c);
    EXPECT_EQ(ccPelBlockCache::keptBlocks(), 2u);
    EXPECT_LE(ccPelBlockCache::keptBytes(), ccPelBlockCache::kMaxBytes);
    uint8_t* huge = ccPelBlockCache::take(ccPelBlockCache::kMaxBytes + 1, cap);
    ccPelBlockCache::give(huge, cap);
    EXPECT_EQ(ccPelBlockCache::keptBlocks(), 2u);
    ccPelBlockCache::trim();
    EXPECT_EQ(ccPelBlockCache::keptBlocks(), 0u);
    EXPECT_EQ(ccPelBlockCache::keptBytes(), 0u);
}

TEST(PelBlockCacheConcurrency, ThreadsNeverShareABlock) {
    // Each thread fills its root with its own value and checks it is intact
    // just before giving it back: a block handed to two users would mix them.
    constexpr int kThreads = 4, kRounds = 40;
    std::vector<std::thread> threads;
    std::vector<int> faults(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &faults] {
            for (int r = 0; r < kRounds; ++r) {
                ccPelBuffer<unsigned char> buf(1024, 1024 + (r % 3) * 64);
                const auto value = static_cast<unsigned char>(t * 50 + 1);
                for (int32_t y = 0; y < buf.height(); ++y) std::memset(buf.rowPointer(y), value, 1024);
                std::this_thread::yield();
                for (int32_t y = 0; y < buf.height(); y += 37)
                    if (buf.rowPointer(y)[y % 1024] != value) ++faults[static_cast<size_t>(t)];
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[static_cast<size_t>(t)], 0) << "thread " << t;
    ccPelBlockCache::trim();
}

} // namespace
