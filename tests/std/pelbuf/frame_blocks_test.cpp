// Frame blocks: the objects of a frame made inside a scope come from its
// free list and go back to it (on any thread, also after the owner let go
// of the list); outside a scope and for large objects the heap serves.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "std/pelbuf/acq_image.h"
#include "std/pelbuf/frame_blocks.h"
#include "std/pelbuf/pel_buffer.h"

namespace {

// What a FIFO's completion makes: a root over memory of the caller's, its
// buffer and the acquired image over it.
ccAcqImagePtrh frame(uint8_t* pels) {
    ccPelBuffer<unsigned char> raw(ccPelRootPtrh<unsigned char>(new ccPelRoot<unsigned char>(8, 4, 8, pels, 1)));
    return ccAcqImagePtrh(new ccAcqImage(raw, ccPixelFormat::grey8));
}

TEST(FrameBlocks, FrameObjectsOfAScopeAreReusedAfterTheyGo) {
    ccFrameBlocksRef blocks;
    uint8_t pels[32] = {};
    {
        const ccFrameBlocksScope scope(blocks.get());
        ccAcqImagePtrh first = frame(pels);
        EXPECT_EQ(blocks.get()->freeBlocks(), 0);
        first = nullptr; // root, image and its implementation go back
    }
    const int32_t kept = blocks.get()->freeBlocks();
    EXPECT_EQ(kept, 3);
    EXPECT_EQ(blocks.get()->reused(), 0);
    {
        const ccFrameBlocksScope scope(blocks.get());
        ccAcqImagePtrh second = frame(pels);
        EXPECT_EQ(blocks.get()->freeBlocks(), 0) << "every object took a kept block";
        EXPECT_EQ(blocks.get()->reused(), 3);
        EXPECT_EQ(second->asGrey8().rowPointer(0), pels);
    }
    EXPECT_EQ(blocks.get()->freeBlocks(), kept);
}

TEST(FrameBlocks, OutsideAScopeAndForLargeObjectsTheHeapServes) {
    ccFrameBlocksRef blocks;
    uint8_t pels[32] = {};
    ccAcqImagePtrh outside = frame(pels);
    {
        const ccFrameBlocksScope scope(blocks.get());
        void* big = cfFrameAllocate(ccFrameBlocks::kLargest + 1);
        cfFrameFree(big);
        {
            const ccFrameBlocksScope none(nullptr); // an inner scope without a list
            ccAcqImagePtrh inner = frame(pels);
        }
    }
    outside = nullptr;
    EXPECT_EQ(blocks.get()->freeBlocks(), 0) << "nothing of these came from the list";
}

TEST(FrameBlocks, ObjectsOutliveTheOwnersReference) {
    uint8_t pels[32] = {};
    ccAcqImagePtrh kept;
    {
        ccFrameBlocksRef blocks;
        const ccFrameBlocksScope scope(blocks.get());
        kept = frame(pels);
    } // the owner lets go; the blocks out keep the list
    EXPECT_EQ(kept->width(), 8);
    kept = nullptr; // the last block back deletes the list (the leak checker sees any left)
}

// Frames made on one thread and dropped on another, while more are made.
TEST(FrameBlocksConcurrency, FramesGoBackFromAnotherThread) {
    ccFrameBlocksRef blocks;
    uint8_t pels[32] = {};
    constexpr int kFrames = 2000;
    std::vector<ccAcqImagePtrh> made(kFrames);
    std::atomic<int> count{0};
    std::thread maker([&] {
        const ccFrameBlocksScope scope(blocks.get());
        for (int i = 0; i < kFrames; ++i) {
            made[static_cast<size_t>(i)] = frame(pels);
            count.store(i + 1, std::memory_order_release);
        }
    });
    for (int i = 0; i < kFrames; ++i) {
        while (count.load(std::memory_order_acquire) <= i) std::this_thread::yield();
        EXPECT_EQ(made[static_cast<size_t>(i)]->height(), 4);
        made[static_cast<size_t>(i)] = nullptr;
    }
    maker.join();
    EXPECT_GT(blocks.get()->freeBlocks(), 0);
    EXPECT_LE(blocks.get()->freeBlocks(), 3 * 64) << "at most 64 kept per size";
}

} // namespace
