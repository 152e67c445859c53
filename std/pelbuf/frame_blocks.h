#pragma once
// Memory for the objects of one acquired frame: the package over the
// module's image, the root, the acquired image and its implementation. A
// FIFO keeps a ccFrameBlocks, a free list of blocks, and opens a
// ccFrameBlocksScope around each completion on the completing thread; the
// frame objects made in that scope take their blocks from the list and give
// them back to it when they are deleted (on any thread, also after the FIFO
// has gone: the list lives as long as a block of it is out). Objects made
// elsewhere come from the heap as before. Classes take part by deriving from
// ccFrameAllocated.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

class ccFrameBlocks {
public:
    // A new list with one reference (the caller's).
    static ccFrameBlocks* create();
    ccFrameBlocks(const ccFrameBlocks&) = delete;
    ccFrameBlocks& operator=(const ccFrameBlocks&) = delete;

    void addRef() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
    // The last reference (the owner's or a block's) deletes the list and
    // the blocks it keeps.
    void release() noexcept;

    // Blocks on the list now, and blocks taken from it so far; for tests.
    int32_t freeBlocks() const;
    int64_t reused() const noexcept { return reused_.load(std::memory_order_relaxed); }

    // Largest object served from a list (bigger ones use the heap).
    static constexpr size_t kLargest = 512;

private:
    friend void* cfFrameAllocate(size_t bytes);
    friend void cfFrameFree(void* object) noexcept;
    struct Block;
    static constexpr size_t kGranule = 64;
    static constexpr size_t kBuckets = kLargest / kGranule;
    // Blocks kept per size; more given back go to the heap.
    static constexpr int32_t kKeep = 64;

    ccFrameBlocks() = default;
    ~ccFrameBlocks();
    void* take(size_t bytes);
    void give(Block* block) noexcept;

    std::atomic<int32_t> refs_{1};
    std::atomic<int64_t> reused_{0};
    mutable std::mutex lock_;
    Block* free_[kBuckets] = {};
    int32_t count_[kBuckets] = {};
};

// The owner's reference to a new list (a FIFO member).
class ccFrameBlocksRef {
public:
    ccFrameBlocksRef() : blocks_(ccFrameBlocks::create()) {}
    ~ccFrameBlocksRef() { blocks_->release(); }
    ccFrameBlocksRef(const ccFrameBlocksRef&) = delete;
    ccFrameBlocksRef& operator=(const ccFrameBlocksRef&) = delete;
    ccFrameBlocks* get() const noexcept { return blocks_; }

private:
    ccFrameBlocks* blocks_;
};

// While it lives, frame objects made on this thread come from `blocks`.
// Scopes nest (the inner one wins until it ends).
class ccFrameBlocksScope {
public:
    explicit ccFrameBlocksScope(ccFrameBlocks* blocks) noexcept;
    ~ccFrameBlocksScope();
    ccFrameBlocksScope(const ccFrameBlocksScope&) = delete;
    ccFrameBlocksScope& operator=(const ccFrameBlocksScope&) = delete;

private:
    ccFrameBlocks* previous_;
};

// The allocation of frame objects: from the calling thread's current list
// when a scope is open, else from the heap; each block remembers where it
// goes back to.
void* cfFrameAllocate(size_t bytes);
void cfFrameFree(void* object) noexcept;

// Base of the classes whose objects make up a frame.
struct ccFrameAllocated {
    static void* operator new(size_t bytes) { return cfFrameAllocate(bytes); }
    static void operator delete(void* object) noexcept { cfFrameFree(object); }
};
