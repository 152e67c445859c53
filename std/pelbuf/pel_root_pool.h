#pragma once
// Pel root pools: a fixed memory arena from which roots of one width, height
// and pel type are cut, handed out, given back when their last handle goes,
// cached for reuse and destroyed only when the arena runs short. A request
// that finds no root waits, in turn with the others, until one is given
// back, its timeout runs out or it is cancelled. A pool must outlive every
// root taken from it; the process-wide default pool lives to the end.
//
// Cost per hand-off: the pool's lock is a short critical section (no system
// call unless two threads meet in it); a waiter spins briefly before it
// sleeps, and a root given back posts the oldest waiter's semaphore only when
// that waiter sleeps and was not woken yet.
#include <atomic>
#include <cstdint>
#include <memory>
#include <typeinfo>
#include <vector>

#include "platform/sync/handle.h"
#include "std/except/acq_errors.h"
#include "std/pelbuf/pel_root.h"
#include "std/thread/critical_section.h"
#include "std/thread/resource.h"
#include "std/thread/timeout.h"

class ccPelRootPool : public ccRepBase, public ccPelRootPoolDefs {
public:
    // A root cut from the arena: its block, the cache link, its size class
    // and the root (external storage over the block, pitch = width).
    struct RootRecord {
        uint8_t* position = nullptr;
        uint32_t units = 0;
        RootRecord* next = nullptr;
        int32_t sizeClass = -1;
        std::unique_ptr<cc_PelRoot> root;
    };

    ~ccPelRootPool() override;
    ccPelRootPool(const ccPelRootPool&) = delete;
    ccPelRootPool& operator=(const ccPelRootPool&) = delete;

    virtual void setSize(int32_t bytes) = 0;
    virtual int32_t size() const = 0;
    // Called when the last handle of a pooled root goes: the root joins the
    // front of its size class's cache and the oldest waiter is woken.
    virtual void returnRoot(cc_PelRoot* root) noexcept;
    virtual bool hintA() const { return false; }
    virtual bool hintB() const { return false; }
    // A new root of the arena, or null (unsupported type, no space).
    virtual RootRecord* allocateRoot(int32_t width, int32_t height, const std::type_info& type) = 0;
    virtual void freeRoot(RootRecord* record) = 0;

    // The index of the size class (created on first request). Width and
    // height must be positive (ccPelFunc::BadParams).
    int32_t findSizeClass(int32_t width, int32_t height, const std::type_info& type);
    // A root of the class without waiting: a cached one (the one given back
    // last), a new one, or one made room for by evicting cached roots of
    // other classes; null when none can be had. The root has no handle yet.
    cc_PelRoot* takeRoot(int32_t sizeClass);
    // As takeRoot, waiting first come first served on the semaphore for a
    // root to be given back, until the timeout runs out or *cancel is set.
    // A stop request to the calling thread while it sleeps throws
    // cc_Resource::BrokenLock (the request leaves the queue first).
    cc_PelRoot* waitForRoot(int32_t sizeClass, ccSemaphore& wakeUp, ccTimeout& timeout,
                            const volatile uint8_t* cancel);
    // The same with the semaphore given as a handle of the caller's: a
    // duplicate of it (ccSemaphore(plat::Handle)) is made only when the
    // request has to sleep, so a request served at once or while it spins
    // makes none.
    cc_PelRoot* waitForRoot(int32_t sizeClass, plat::Handle wakeUp, ccTimeout& timeout,
                            const volatile uint8_t* cancel);
    // Destroys every cached root.
    void flushCache();

    // Counts for tests and diagnostics: cached roots, queued requests, and
    // how often a request slept on its semaphore and how often a root given
    // back (or a request leaving) posted one.
    int32_t cachedRoots() const;
    int32_t waiters() const;
    int64_t sleeps() const;
    int64_t posts() const;

    // How long a queued request spins (watching for its wake-up) before it
    // sleeps on its semaphore, in nanoseconds; 0: it sleeps at once. The
    // same for every pool of the process. A pool whose last four spins found
    // nothing (roots come back slowly) spins again on every 64th wait only.
    static void setSpinNanoseconds(int64_t nanoseconds) noexcept;
    static int64_t spinNanoseconds() noexcept;

protected:
    ccPelRootPool();

private:
    struct SizeClass {
        RootRecord* cached = nullptr;
        int32_t width = 0;
        int32_t height = 0;
        const std::type_info* type = nullptr;
    };
    struct Waiter;
    cc_PelRoot* takeLocked(int32_t sizeClass);
    cc_PelRoot* handOut(RootRecord* record, int32_t sizeClass);
    cc_PelRoot* wait(int32_t sizeClass, Waiter& me, ccTimeout& timeout, const volatile uint8_t* cancel);
    // Under the lock: wakes the oldest request (a post only if it sleeps).
    void wakeOldestLocked() noexcept;
    void unlink(Waiter& w) noexcept;
    bool anyCachedLocked() const noexcept;

    std::vector<SizeClass> classes_;
    Waiter* first_ = nullptr; // the queue of requests, oldest first
    Waiter* last_ = nullptr;
    int32_t queued_ = 0;
    std::atomic<int32_t> spinMisses_{0};
    std::atomic<uint32_t> unspunWaits_{0};
    std::atomic<int64_t> sleeps_{0};
    std::atomic<int64_t> posts_{0};
    mutable ccCriticalSection lock_;
};

// A pool over one arena with first-fit allocation in units.
class ccBasicPelRootPool : public ccPelRootPool {
public:
    // unit: at least 8 (smaller values become 8).
    ccBasicPelRootPool(int32_t bytes, uint32_t unit);
    ~ccBasicPelRootPool() override;

    // Flushes the cache; throws ccPelRootPool::Outstanding while a root of
    // the arena is in use; then replaces the arena (0: none).
    void setSize(int32_t bytes) override;
    int32_t size() const override { return requested_; }
    RootRecord* allocateRoot(int32_t width, int32_t height, const std::type_info& type) override;
    void freeRoot(RootRecord* record) override;

    uint32_t unit() const noexcept { return unit_; }
    int32_t totalUnits() const noexcept { return totalUnits_; }
    // The free blocks as (unit index, length in units), in address order.
    std::vector<std::pair<uint32_t, uint32_t>> freeBlocks() const;
    bool entirelyFree() const;

protected:
    struct NoArena {};
    ccBasicPelRootPool(NoArena, uint32_t unit);
    virtual void* allocateMemory(size_t bytes);
    virtual void releaseMemory(void* block) noexcept;
    // Releases the arena's block without any check (destruction).
    void dropArena() noexcept;

private:
    uint8_t* arenaAllocate(size_t bytes, uint32_t* units);
    void arenaFree(uint8_t* position, uint32_t units);
    // Free blocks keep, in their first 8 bytes, the next free block's unit
    // index and their own length in units.
    struct FreeHeader {
        uint32_t next;
        uint32_t length;
    };
    FreeHeader* header(uint32_t index) const noexcept {
        return reinterpret_cast<FreeHeader*>(arena_ + static_cast<size_t>(index) * unit_);
    }
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    int32_t requested_ = 0;
    int32_t totalUnits_ = 0;
    void* block_ = nullptr;
    uint8_t* arena_ = nullptr;
    uint32_t unit_ = 8;
    uint32_t freeHead_ = kNone;
};

// The default pool: its arena is one block of the C heap.
class ccDefaultPelRootPool : public ccBasicPelRootPool {
public:
    // bytes -1: 16 MiB.
    ccDefaultPelRootPool(int32_t bytes, uint32_t unit);
    ~ccDefaultPelRootPool() override;

protected:
    void* allocateMemory(size_t bytes) override;
    void releaseMemory(void* block) noexcept override;

private:
    void* held_ = nullptr;
};

// The process-wide default pool, made on the first call with bytes (-1:
// 16 MiB) in units of 4096; later calls ignore their argument. A failed
// creation leaves no pool and the next call tries again.
ccPtrHandle<ccPelRootPool> cfDefaultPelRootPool(int32_t bytes = -1);
