/*
 * Hands out fixed-size blocks from a singly linked free list threaded through the unused blocks
 * themselves. allocate pops the head under the lock and calls grow when the list is empty;
 * deallocate pushes a block back. grow takes a chunk from the source and links it into the chunk
 * list, which the destructor walks to release every chunk. Each chunk doubles the block count of
 * the one before, up to maxChunkBlocks_.
 */
#include "std/math/block_allocator.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

namespace {
void* heapChunk(size_t bytes) { return std::malloc(bytes); }
void heapRelease(void* chunk) { std::free(chunk); }
} // namespace

// Sizes round up to a multiple of 8, and a zero size counts as 1: 0 gives 8, 20 gives 24. With
// 24-byte blocks the cap is 1 MiB / 24 = 43690 blocks; with 8192-byte blocks 1 MiB / 8192 is only
// 128, so the cap stays at 256.
ccFixedBlockAllocator::ccFixedBlockAllocator(size_t objectSize, ChunkSource source, ChunkRelease release)
    : source_(source ? source : &heapChunk), release_(release ? release : &heapRelease),
      blockSize_((std::max<size_t>(objectSize, 1) + 7) & ~size_t{7}),
      maxChunkBlocks_(std::max<size_t>(kFirstChunkBlocks, kChunkBytesLimit / blockSize_)) {}

ccFixedBlockAllocator::~ccFixedBlockAllocator() {
    for (ChunkHeader* c = chunks_; c != nullptr;) {
        ChunkHeader* next = c->next;
        release_(c);
        c = next;
    }
}

void ccFixedBlockAllocator::grow() {
    const size_t blocks = nextChunkBlocks_;
    // Rejects block counts whose byte total would wrap size_t before the source is asked for
    // memory.
    if (blocks > (std::numeric_limits<size_t>::max() - kHeaderBytes) / blockSize_) throw std::bad_alloc();
    void* raw = source_(kHeaderBytes + blocks * blockSize_);
    if (raw == nullptr) throw std::bad_alloc();
    auto* header = static_cast<ChunkHeader*>(raw);
    header->next = chunks_;
    header->blocks = blocks;
    chunks_ = header;
    ++chunkCount_;
    // The next chunk size goes 256, 512, 1024, and so on until it reaches maxChunkBlocks_.
    nextChunkBlocks_ = std::min(blocks * 2, maxChunkBlocks_);
    // Thread the new blocks onto the free list, first block first.
    auto* base = static_cast<unsigned char*>(raw) + kHeaderBytes;
    // Pushing from the last block down leaves free_ on the lowest address, so blocks are handed
    // out in address order.
    for (size_t i = blocks; i-- > 0;) {
        auto* b = reinterpret_cast<FreeBlock*>(base + i * blockSize_);
        b->next = free_;
        free_ = b;
    }
}

void* ccFixedBlockAllocator::allocate() {
    ccCriticalSectionLock hold(lock_);
    // If grow throws, nothing has changed yet, and the lock guard still releases the lock.
    if (free_ == nullptr) grow();
    FreeBlock* b = free_;
    free_ = b->next;
    ++inUse_;
    return b;
}

void ccFixedBlockAllocator::deallocate(void* block) noexcept {
    if (block == nullptr) return;
    ccCriticalSectionLock hold(lock_);
    auto* b = static_cast<FreeBlock*>(block);
    // The freed block goes to the head, so it is the next one handed out.
    b->next = free_;
    free_ = b;
    --inUse_;
}

size_t ccFixedBlockAllocator::chunkCount() const {
    ccCriticalSectionLock hold(lock_);
    return chunkCount_;
}

size_t ccFixedBlockAllocator::nextChunkBlocks() const {
    ccCriticalSectionLock hold(lock_);
    return nextChunkBlocks_;
}

size_t ccFixedBlockAllocator::blocksInUse() const {
    ccCriticalSectionLock hold(lock_);
    return inUse_;
}
