#pragma once
// ccFixedBlockAllocator: hands out blocks of one fixed size from chunks it
// keeps until it is destroyed. Small objects created and destroyed at a high
// rate (a linear transform per acquired image) come from here instead of the
// general heap. Blocks are the object size rounded up to a multiple of 8
// bytes; the first chunk holds 256 blocks and each further chunk twice as many
// as the one before, up to max(256, 1 MiB / block size). One critical section
// guards the free list; a chunk that cannot be had throws std::bad_alloc.
#include <cstddef>
#include <cstdint>

#include "std/thread/critical_section.h"

class ccFixedBlockAllocator {
public:
    // Where chunks come from: returns nullptr when no memory is left. The
    // default takes them from the C heap.
    using ChunkSource = void* (*)(size_t bytes);
    using ChunkRelease = void (*)(void* chunk);

    static constexpr size_t kFirstChunkBlocks = 256;
    static constexpr size_t kChunkBytesLimit = size_t{1} << 20;

    explicit ccFixedBlockAllocator(size_t objectSize, ChunkSource source = nullptr, ChunkRelease release = nullptr);
    // Frees every chunk; blocks still handed out become invalid.
    ~ccFixedBlockAllocator();
    ccFixedBlockAllocator(const ccFixedBlockAllocator&) = delete;
    ccFixedBlockAllocator& operator=(const ccFixedBlockAllocator&) = delete;

    // A block of blockSize() bytes, aligned to 8.
    void* allocate();
    // Returns a block of this allocator; null is ignored.
    void deallocate(void* block) noexcept;

    size_t blockSize() const noexcept { return blockSize_; }
    // The largest number of blocks in one chunk.
    size_t maxChunkBlocks() const noexcept { return maxChunkBlocks_; }
    // Chunks taken so far and the blocks the next one will hold.
    size_t chunkCount() const;
    size_t nextChunkBlocks() const;
    // Blocks currently handed out.
    size_t blocksInUse() const;

private:
    struct FreeBlock {
        FreeBlock* next;
    };
    struct ChunkHeader {
        ChunkHeader* next;
        size_t blocks;
    };
    static constexpr size_t kHeaderBytes = (sizeof(ChunkHeader) + 15) & ~size_t{15};

    void grow(); // lock held

    mutable ccCriticalSection lock_;
    ChunkSource source_;
    ChunkRelease release_;
    size_t blockSize_;
    size_t maxChunkBlocks_;
    size_t nextChunkBlocks_ = kFirstChunkBlocks;
    size_t chunkCount_ = 0;
    size_t inUse_ = 0;
    FreeBlock* free_ = nullptr;
    ChunkHeader* chunks_ = nullptr;
};
