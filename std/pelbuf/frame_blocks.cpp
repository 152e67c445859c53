#include "std/pelbuf/frame_blocks.h"

#include <new>

namespace {

// The list of the innermost open scope of this thread. Static TLS: the
// library is loaded with the process (or early by the automation server).
__attribute__((tls_model("initial-exec"))) thread_local ccFrameBlocks* t_current = nullptr;

} // namespace

// Every block starts with this header (16 bytes, so the object keeps the
// heap's alignment): the list it goes back to (null: the heap) and its size
// class; on the free list the same header links the blocks.
struct ccFrameBlocks::Block {
    ccFrameBlocks* owner;
    union {
        size_t bucket;
        Block* next;
    };
};

ccFrameBlocks* ccFrameBlocks::create() { return new ccFrameBlocks(); }

ccFrameBlocks::~ccFrameBlocks() {
    for (Block*& head : free_) {
        while (Block* b = head) {
            head = b->next;
            ::operator delete(b);
        }
    }
}

void ccFrameBlocks::release() noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

int32_t ccFrameBlocks::freeBlocks() const {
    std::lock_guard lock(lock_);
    int32_t n = 0;
    for (int32_t c : count_) n += c;
    return n;
}

void* ccFrameBlocks::take(size_t bytes) {
    static_assert(sizeof(Block) == 16);
    const size_t bucket = (bytes + kGranule - 1) / kGranule - 1;
    Block* b = nullptr;
    {
        std::lock_guard lock(lock_);
        if ((b = free_[bucket]) != nullptr) {
            free_[bucket] = b->next;
            --count_[bucket];
        }
    }
    if (b != nullptr) reused_.fetch_add(1, std::memory_order_relaxed);
    else b = static_cast<Block*>(::operator new(sizeof(Block) + (bucket + 1) * kGranule));
    addRef(); // each block out keeps the list
    b->owner = this;
    b->bucket = bucket;
    return b + 1;
}

void ccFrameBlocks::give(Block* b) noexcept {
    const size_t bucket = b->bucket;
    bool kept = false;
    {
        std::lock_guard lock(lock_);
        if (count_[bucket] < kKeep) {
            b->next = free_[bucket];
            free_[bucket] = b;
            ++count_[bucket];
            kept = true;
        }
    }
    if (!kept) ::operator delete(b);
    release();
}

ccFrameBlocksScope::ccFrameBlocksScope(ccFrameBlocks* blocks) noexcept : previous_(t_current) { t_current = blocks; }

ccFrameBlocksScope::~ccFrameBlocksScope() { t_current = previous_; }

void* cfFrameAllocate(size_t bytes) {
    ccFrameBlocks* list = t_current;
    if (list != nullptr && bytes != 0 && bytes <= ccFrameBlocks::kLargest) return list->take(bytes);
    auto* b = static_cast<ccFrameBlocks::Block*>(::operator new(sizeof(ccFrameBlocks::Block) + bytes));
    b->owner = nullptr;
    b->bucket = 0;
    return b + 1;
}

void cfFrameFree(void* object) noexcept {
    if (object == nullptr) return;
    auto* b = static_cast<ccFrameBlocks::Block*>(object) - 1;
    if (b->owner != nullptr) b->owner->give(b);
    else ::operator delete(b);
}
