/*
 * Implements the pel root pools. Each size class (one width, height and pel type) keeps a cache of
 * roots cut from an arena, and takeLocked serves a class from its cache, from new arena space, or
 * by evicting other classes' cached roots. A request that finds nothing joins a
 * first-come-first-served queue of Waiters on its own stack. returnRoot caches the root under the
 * lock and wakes only the oldest request, which spins briefly, sleeps on its semaphore if still
 * unserved, then takes again under the lock. ccBasicPelRootPool carves its arena first-fit in
 * units; ccDefaultPelRootPool gets that arena from malloc, and cfDefaultPelRootPool makes one
 * process-wide instance.
 */
#include "std/pelbuf/pel_root_pool.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>

#include "platform/time/clock.h"
#include "std/except/errors.h"
#include "std/thread/global_lock.h"

namespace {

// The arena size used when the default pool is asked for -1 bytes.
constexpr int32_t kDefaultPoolBytes = 16 * 1024 * 1024;

// Only these three pel types can be cut from an arena; any other type gives 0, which makes
// allocateRoot return null, so takeRoot and waitForRoot never serve it.
size_t pelSizeOf(const std::type_info& type) {
    if (type == typeid(unsigned char)) return 1;
    if (type == typeid(ccPackedRGB16Pel)) return 2;
    if (type == typeid(ccPackedRGB32Pel)) return 4;
    return 0;
}

// The cancel byte is written by another thread (the module's): read atomically.
bool cancelled(const volatile uint8_t* cancel) {
    // The const_cast drops volatile so the byte can go to the atomic builtin; a null cancel
    // pointer means the request cannot be cancelled.
    return cancel != nullptr && __atomic_load_n(const_cast<const uint8_t*>(cancel), __ATOMIC_ACQUIRE) != 0;
}

bool stopWaiting(ccTimeout& timeout, const volatile uint8_t* cancel) {
    return cancelled(cancel) || timeout.ranOut() || timeout.expired();
}

// How long a queued request spins before it sleeps. A root given back while
// it spins costs neither side a system call; the spin is short enough that a
// request nobody serves soon loses little.
std::atomic<int64_t> g_spinNanoseconds{20000};
// After this many spins in a row that end unwoken, a pool stops spinning except for the periodic
// retry below.
constexpr int32_t kSpinMisses = 4;
// With spinning off, one wait in every 64 (counted by unspunWaits_) still spins, so a pool whose
// roots start coming back quickly can win its spin again and reset the misses.
constexpr uint32_t kSpinRetryEvery = 64;

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    // The x86 pause hint eases the busy loop; on other targets the loop spins without it.
    __builtin_ia32_pause();
#endif
}

// Spins until state holds `woken`, the cancel byte is set or the spin time
// (at most `seconds`) is over; true when woken.
bool spinUntilWoken(const std::atomic<int>& state, int woken, double seconds, const volatile uint8_t* cancel) {
    // The spin never outlasts the time the caller has left. For example, 5 microseconds left gives
    // a budget of 5000 instead of the default 20000; with no time left the state is checked once.
    int64_t budget = g_spinNanoseconds.load(std::memory_order_relaxed);
    if (seconds < 1.0) budget = std::min<int64_t>(budget, static_cast<int64_t>(seconds * 1e9));
    if (budget <= 0) return state.load(std::memory_order_acquire) == woken;
    const int64_t end = plat::perfCounter() + budget;
    while (true) {
        // The clock and the cancel byte are read only once per 32 state checks, which keeps the
        // loop cheap.
        for (int i = 0; i < 32; ++i) {
            if (state.load(std::memory_order_acquire) == woken) return true;
            cpuRelax();
        }
        if (cancelled(cancel) || plat::perfCounter() >= end) return false;
    }
}

} // namespace

// --- ccPelRootPool ------------------------------------------------------------------

ccPelRootPool::ccPelRootPool() { classes_.reserve(64); }

ccPelRootPool::~ccPelRootPool() = default;

int32_t ccPelRootPool::findSizeClass(int32_t width, int32_t height, const std::type_info& type) {
    // Rejected before the lock, so a bad size never creates a class.
    if (width <= 0 || height <= 0) throw ccPelFuncDefs::BadParams();
    ccCriticalSectionLock lock(lock_);
    // Linear search under the lock; classes are never removed, so an index once returned stays
    // valid for the pool's life.
    for (size_t i = 0; i < classes_.size(); ++i) {
        const SizeClass& c = classes_[i];
        if (c.width == width && c.height == height && *c.type == type) return static_cast<int32_t>(i);
    }
    classes_.push_back(SizeClass{nullptr, width, height, &type});
    return static_cast<int32_t>(classes_.size() - 1);
}

cc_PelRoot* ccPelRootPool::handOut(RootRecord* record, int32_t sizeClass) {
    // Records the class and clears the cache link. setPool gives the root this pool and its
    // record, so ccDisposeRep sends it back here when its last handle goes.
    record->sizeClass = sizeClass;
    record->next = nullptr;
    record->root->setPool(this, record);
    return record->root.get();
}

cc_PelRoot* ccPelRootPool::takeLocked(int32_t sizeClass) {
    if (sizeClass < 0 || static_cast<size_t>(sizeClass) >= classes_.size()) return nullptr;
    SizeClass& c = classes_[static_cast<size_t>(sizeClass)];
    // Cache hits skip handOut: a cached root keeps the pool and record it was given when first
    // handed out. The cache is last in, first out.
    if (RootRecord* r = c.cached) {
        c.cached = r->next;
        r->next = nullptr;
        return r->root.get();
    }
    if (RootRecord* r = allocateRoot(c.width, c.height, *c.type)) return handOut(r, sizeClass);
    // Evict cached roots of other classes, starting after this one and
    // going round, until the new root fits or nothing is cached any more.
    const size_t n = classes_.size();
    // Eviction starts at the class after this one and goes round. looked counts consecutive
    // classes found empty, so the loop ends only after n empty classes in a row. This class's own
    // cache is empty here, so it is never evicted from.
    size_t next = (static_cast<size_t>(sizeClass) + 1) % n;
    for (size_t looked = 0; looked < n;) {
        SizeClass& victim = classes_[next];
        if (RootRecord* r = victim.cached) {
            victim.cached = r->next;
            // The pool link is cleared before the root is destroyed.
            r->root->setPool(nullptr);
            freeRoot(r);
            if (RootRecord* fresh = allocateRoot(c.width, c.height, *c.type)) return handOut(fresh, sizeClass);
            // Resetting looked after every eviction means classes already passed are visited
            // again. They are empty by now, so the loop still ends once every cache is empty.
            looked = 0; // a full cycle from the class after this one
        } else {
            ++looked;
        }
        next = (next + 1) % n;
    }
    return nullptr;
}

cc_PelRoot* ccPelRootPool::takeRoot(int32_t sizeClass) {
    ccCriticalSectionLock lock(lock_);
    return takeLocked(sizeClass);
}

// A queued request, on its caller's stack. Its state tells a root given back
// what to do: nothing when the request was woken already or is looking under
// the lock, mark it woken while it spins, and post its semaphore only when
// it sleeps (the post happens under the lock, so the semaphore is alive).
struct ccPelRootPool::Waiter {
    // kWaiting: not yet woken. kWoken: set by wakeOldestLocked. kSleeping: set by the request
    // itself just before it blocks on its semaphore.
    enum State : int { kWaiting, kWoken, kSleeping };
    Waiter* next = nullptr;
    Waiter* previous = nullptr;
    std::atomic<int> state{kWaiting};
    ccSemaphore* semaphore = nullptr; // set before the state becomes kSleeping
    // The caller's handle when it gave one: the duplicate is made on the
    // first sleep.
    plat::Handle handle = plat::noHandle;
    std::unique_ptr<ccSemaphore> own;

    // A semaphore made from the caller's handle is duplicated here, on the first sleep only, and
    // owned by the Waiter. It can throw, which wait handles by leaving the queue.
    ccSemaphore& sleepOn() {
        if (semaphore == nullptr) {
            own = std::make_unique<ccSemaphore>(handle);
            semaphore = own.get();
        }
        return *semaphore;
    }
};

void ccPelRootPool::setSpinNanoseconds(int64_t nanoseconds) noexcept {
    // Negative values become 0, which turns spinning off.
    g_spinNanoseconds.store(nanoseconds < 0 ? 0 : nanoseconds, std::memory_order_relaxed);
}

int64_t ccPelRootPool::spinNanoseconds() noexcept { return g_spinNanoseconds.load(std::memory_order_relaxed); }

// The previous and next pointers of the neighbours, or first_ and last_ at the ends, are bypassed;
// the waiter must be queued and the lock held.
void ccPelRootPool::unlink(Waiter& w) noexcept {
    (w.previous ? w.previous->next : first_) = w.next;
    (w.next ? w.next->previous : last_) = w.previous;
    w.next = w.previous = nullptr;
    --queued_;
}

bool ccPelRootPool::anyCachedLocked() const noexcept {
    for (const SizeClass& c : classes_)
        if (c.cached != nullptr) return true;
    return false;
}

void ccPelRootPool::wakeOldestLocked() noexcept {
    if (first_ == nullptr) return;
    // The exchange tells the waker what the waiter was doing. If it was sleeping, its semaphore is
    // posted. If it was spinning or about to sleep, kWoken alone is enough: its spin sees it, or
    // its compare-exchange to kSleeping fails. A waiter already woken gets no second post.
    if (first_->state.exchange(Waiter::kWoken, std::memory_order_acq_rel) == Waiter::kSleeping) {
        first_->semaphore->unlock();
        posts_.fetch_add(1, std::memory_order_relaxed);
    }
}

void ccPelRootPool::returnRoot(cc_PelRoot* root) noexcept {
    ccCriticalSectionLock lock(lock_);
    // The record was set by handOut, so only roots taken from this pool may come here.
    auto* record = static_cast<RootRecord*>(root->poolRecord());
    root->forgetArchiveIdentity();
    SizeClass& c = classes_[static_cast<size_t>(record->sizeClass)];
    // The root goes to the front of its class's cache, where the next take finds it first.
    record->next = c.cached;
    c.cached = record;
    wakeOldestLocked();
}

cc_PelRoot* ccPelRootPool::waitForRoot(int32_t sizeClass, ccSemaphore& wakeUp, ccTimeout& timeout,
                                      const volatile uint8_t* cancel) {
    Waiter me;
    me.semaphore = &wakeUp;
    return wait(sizeClass, me, timeout, cancel);
}

cc_PelRoot* ccPelRootPool::waitForRoot(int32_t sizeClass, plat::Handle wakeUp, ccTimeout& timeout,
                                      const volatile uint8_t* cancel) {
    Waiter me;
    me.handle = wakeUp;
    return wait(sizeClass, me, timeout, cancel);
}

cc_PelRoot* ccPelRootPool::wait(int32_t sizeClass, Waiter& me, ccTimeout& timeout, const volatile uint8_t* cancel) {
    // An already expired timeout or a set cancel byte returns null without touching the queue.
    if (stopWaiting(timeout, cancel)) return nullptr;
    {
        ccCriticalSectionLock lock(lock_);
        // A root is taken at once only when nobody is queued. Otherwise the request goes to the
        // tail even if roots are cached, and is served in turn.
        if (first_ == nullptr)
            if (cc_PelRoot* root = takeLocked(sizeClass)) return root;
        // Never ahead of earlier requests.
        me.previous = last_;
        (last_ ? last_->next : first_) = &me;
        last_ = &me;
        ++queued_;
    }
    cc_PelRoot* result = nullptr;
    try {
        while (true) {
            const double left = timeout.remaining();
            // Short-circuit: unspunWaits_ is advanced only once the pool has missed four times.
            // Then the wait that finds the count at 0, 64, 128 and so on spins.
            const bool spin = spinMisses_.load(std::memory_order_relaxed) < kSpinMisses ||
                              unspunWaits_.fetch_add(1, std::memory_order_relaxed) % kSpinRetryEvery == 0;
            bool woken = me.state.load(std::memory_order_acquire) == Waiter::kWoken;
            if (spin && !woken) {
                woken = spinUntilWoken(me.state, Waiter::kWoken, left, cancel);
                // A successful spin resets the misses to 0. Misses stop counting at kSpinMisses.
                if (woken) spinMisses_.store(0, std::memory_order_relaxed);
                else if (spinMisses_.load(std::memory_order_relaxed) < kSpinMisses)
                    spinMisses_.fetch_add(1, std::memory_order_relaxed);
            }
            if (!woken) {
                ccSemaphore& semaphore = me.sleepOn();
                int expected = Waiter::kWaiting;
                // The switch to kSleeping succeeds only if no wake-up came in the meantime. If a
                // root's return already set kWoken, the request skips the sleep and goes straight
                // to take.
                if (me.state.compare_exchange_strong(expected, Waiter::kSleeping, std::memory_order_acq_rel)) {
                    sleeps_.fetch_add(1, std::memory_order_relaxed);
                    // Blocks for at most the time left. A timed-out lock falls through to one more
                    // take, then stopWaiting ends the loop.
                    semaphore.lock(timeout.remaining());
                }
            }
            {
                ccCriticalSectionLock lock(lock_);
                // The state is reset under the lock, before the take. If this take fails, any root
                // given back later sets kWoken again, so no wake-up is lost.
                me.state.store(Waiter::kWaiting, std::memory_order_relaxed);
                result = takeLocked(sizeClass);
            }
            if (result != nullptr || stopWaiting(timeout, cancel)) break;
        }
    } catch (...) {
        // A stop request (cc_Resource::BrokenLock) or no duplicate of the
        // semaphore: leave the queue first.
        ccCriticalSectionLock lock(lock_);
        unlink(me);
        // A waiter leaving on an exception may have taken the wake-up meant for whoever is next.
        // When roots are cached and others still wait, the new oldest is woken instead.
        if (first_ != nullptr && anyCachedLocked()) wakeOldestLocked();
        throw;
    }
    ccCriticalSectionLock lock(lock_);
    unlink(me);
    // A root left in the cache is for the next request.
    if (first_ != nullptr && anyCachedLocked()) wakeOldestLocked();
    // Null when the timeout ran out or the request was cancelled.
    return result;
}

void ccPelRootPool::flushCache() {
    ccCriticalSectionLock lock(lock_);
    for (SizeClass& c : classes_) {
        while (RootRecord* r = c.cached) {
            c.cached = r->next;
            // Each cached root is unlinked from the pool before it is destroyed, then its arena
            // block is freed.
            r->root->setPool(nullptr);
            freeRoot(r);
        }
    }
}

int32_t ccPelRootPool::cachedRoots() const {
    ccCriticalSectionLock lock(lock_);
    int32_t n = 0;
    for (const SizeClass& c : classes_)
        for (RootRecord* r = c.cached; r != nullptr; r = r->next) ++n;
    return n;
}

int32_t ccPelRootPool::waiters() const {
    ccCriticalSectionLock lock(lock_);
    return queued_;
}

int64_t ccPelRootPool::sleeps() const { return sleeps_.load(std::memory_order_relaxed); }
int64_t ccPelRootPool::posts() const { return posts_.load(std::memory_order_relaxed); }

// --- ccBasicPelRootPool ------------------------------------------------------------------

ccBasicPelRootPool::ccBasicPelRootPool(int32_t bytes, uint32_t unit) : ccBasicPelRootPool(NoArena{}, unit) {
    setSize(bytes);
}

// Units below 8 become 8, so a FreeHeader (two 32-bit words) always fits in one free unit.
ccBasicPelRootPool::ccBasicPelRootPool(NoArena, uint32_t unit) : unit_(unit < 8 ? 8 : unit) {}

ccBasicPelRootPool::~ccBasicPelRootPool() {
    // Roots still in use are not checked for: the pool must outlive them.
    flushCache();
    // When a derived destructor has already dropped the arena, block_ is null here and nothing is
    // released twice.
    dropArena();
}

void ccBasicPelRootPool::dropArena() noexcept {
    if (block_ != nullptr) releaseMemory(block_);
    block_ = nullptr;
    arena_ = nullptr;
    freeHead_ = kNone;
    totalUnits_ = 0;
    requested_ = 0;
}

void* ccBasicPelRootPool::allocateMemory(size_t bytes) { return ::operator new(bytes); }

void ccBasicPelRootPool::releaseMemory(void* block) noexcept { ::operator delete(block); }

void ccBasicPelRootPool::setSize(int32_t bytes) {
    flushCache();
    // A non-empty arena that is not one free block still has roots in use, so resizing throws.
    // Cached roots were already freed by the flush.
    if (requested_ != 0 && !entirelyFree()) throw ccPelRootPoolDefs::Outstanding();
    dropArena();
    if (bytes <= 0) return;
    // The size is rounded up to whole units. For example, 10000 bytes with unit 4096 gives 12288
    // bytes, 3 units.
    const uint64_t r = (static_cast<uint64_t>(bytes) + unit_ - 1) / unit_ * unit_;
    void* block = allocateMemory(static_cast<size_t>(r));
    uintptr_t address = reinterpret_cast<uintptr_t>(block);
    // A misaligned block is replaced by one that is unit - 1 bytes larger, and the arena starts at
    // the next unit boundary inside it.
    if (address % unit_ != 0) {
        releaseMemory(block);
        block = allocateMemory(static_cast<size_t>(r + unit_ - 1));
        address = (reinterpret_cast<uintptr_t>(block) + unit_ - 1) / unit_ * unit_;
    }
    block_ = block;
    arena_ = reinterpret_cast<uint8_t*>(address);
    totalUnits_ = static_cast<int32_t>(r / unit_);
    freeHead_ = 0;
    *header(0) = FreeHeader{kNone, static_cast<uint32_t>(totalUnits_)};
    requested_ = bytes;
}

uint8_t* ccBasicPelRootPool::arenaAllocate(size_t bytes, uint32_t* unitsOut) {
    if (freeHead_ == kNone || bytes == 0) return nullptr;
    // First fit over the address-ordered free list, with link pointing at the field that names the
    // current block.
    const uint64_t units = (static_cast<uint64_t>(bytes) + unit_ - 1) / unit_;
    uint32_t* link = &freeHead_;
    for (uint32_t i = freeHead_; i != kNone; i = header(i)->next) {
        FreeHeader* h = header(i);
        if (h->length >= units) {
            if (h->length == units) {
                *link = h->next;
            } else {
                // A larger block is split and its remainder gets a new header. For example, a free
                // block at unit 0 of length 3 serving 5000 bytes (2 units of 4096) leaves a free
                // block at unit 2 of length 1.
                const uint32_t rest = i + static_cast<uint32_t>(units);
                *header(rest) = FreeHeader{h->next, h->length - static_cast<uint32_t>(units)};
                *link = rest;
            }
            *unitsOut = static_cast<uint32_t>(units);
            return arena_ + static_cast<size_t>(i) * unit_;
        }
        link = &h->next;
    }
    return nullptr;
}

void ccBasicPelRootPool::arenaFree(uint8_t* position, uint32_t units) {
    const auto index = static_cast<uint32_t>((position - arena_) / unit_);
    uint32_t prev = kNone;
    uint32_t next = freeHead_;
    // Finds the free blocks just before (prev) and after (next) the freed range, keeping the list
    // in address order.
    while (next != kNone && next < index) {
        prev = next;
        next = header(next)->next;
    }
    uint32_t start = index;
    uint32_t length = units;
    // Adjacent neighbours are merged. For example, with free [0,2) and [5,8), freeing units 2 to 4
    // first joins prev into start 0, length 5, then absorbs next into length 8, linked to whatever
    // followed it.
    if (prev != kNone && prev + header(prev)->length == index) {
        start = prev; // merge with the block before
        length += header(prev)->length;
    } else if (prev != kNone) {
        header(prev)->next = index;
    } else {
        freeHead_ = index;
    }
    if (next != kNone && start + length == next) {
        length += header(next)->length; // merge with the block after
        next = header(next)->next;
    }
    *header(start) = FreeHeader{next, length};
}

bool ccBasicPelRootPool::entirelyFree() const {
    // True only when one free block spans every unit, i.e. no root of the arena exists.
    return freeHead_ != kNone && header(freeHead_)->length == static_cast<uint32_t>(totalUnits_);
}

std::vector<std::pair<uint32_t, uint32_t>> ccBasicPelRootPool::freeBlocks() const {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (uint32_t i = freeHead_; i != kNone; i = header(i)->next) out.emplace_back(i, header(i)->length);
    return out;
}

ccPelRootPool::RootRecord* ccBasicPelRootPool::allocateRoot(int32_t width, int32_t height,
                                                            const std::type_info& type) {
    const size_t pelSize = pelSizeOf(type);
    if (pelSize == 0 || width <= 0 || height <= 0) return nullptr;
    // Pitch equals width, so the block is exactly width * height pels; a size larger than the
    // whole arena fails before the list is searched.
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * pelSize;
    if (bytes > static_cast<uint64_t>(totalUnits_) * unit_) return nullptr;
    uint32_t units = 0;
    uint8_t* position = arenaAllocate(static_cast<size_t>(bytes), &units);
    if (position == nullptr) return nullptr;
    auto record = std::make_unique<RootRecord>();
    record->position = position;
    record->units = units;
    try {
        if (pelSize == 1)
            record->root = std::make_unique<ccPelRoot<unsigned char>>(width, height, width, position, 1);
        else if (pelSize == 2)
            record->root = std::make_unique<ccPelRoot<ccPackedRGB16Pel>>(
                width, height, width, reinterpret_cast<ccPackedRGB16Pel*>(position), 1);
        else
            record->root = std::make_unique<ccPelRoot<ccPackedRGB32Pel>>(
                width, height, width, reinterpret_cast<ccPackedRGB32Pel*>(position), 1);
    } catch (...) {
        // If the root cannot be made, its block goes back to the free list before the exception
        // goes on.
        arenaFree(position, units);
        throw;
    }
    // The caller owns the record from here; freeRoot deletes it.
    return record.release();
}

void ccBasicPelRootPool::freeRoot(RootRecord* record) {
    // The root is destroyed before its block is returned, since it refers to that block.
    record->root.reset();
    arenaFree(record->position, record->units);
    delete record;
}

// --- ccDefaultPelRootPool ------------------------------------------------------------------

ccDefaultPelRootPool::ccDefaultPelRootPool(int32_t bytes, uint32_t unit) : ccBasicPelRootPool(NoArena{}, unit) {
    // -1 selects kDefaultPoolBytes; any other value is passed as given.
    setSize(bytes == -1 ? kDefaultPoolBytes : bytes);
}

ccDefaultPelRootPool::~ccDefaultPelRootPool() {
    flushCache();
    dropArena(); // through this class's releaseMemory
}

void* ccDefaultPelRootPool::allocateMemory(size_t bytes) {
    // The pool holds one block at a time: taking a new one frees the previous one first, and
    // releaseMemory frees whatever is held, whatever pointer it is given.
    std::free(held_);
    held_ = std::malloc(bytes);
    if (held_ == nullptr) throw std::bad_alloc();
    return held_;
}

void ccDefaultPelRootPool::releaseMemory(void*) noexcept {
    std::free(held_);
    held_ = nullptr;
}

ccPtrHandle<ccPelRootPool> cfDefaultPelRootPool(int32_t bytes) {
    // The handle is never destroyed, so the pool lives to the end of the process and outlives
    // every root taken from it.
    static ccPtrHandle<ccPelRootPool>* pool = nullptr; // kept to the end of the process
    std::lock_guard lock(cfGlobalLock());
    // Under the global lock only the first call's size is used. If construction throws, pool stays
    // null and a later call tries again.
    if (pool == nullptr) {
        ccPtrHandle<ccPelRootPool> made(new ccDefaultPelRootPool(bytes, 4096));
        pool = new ccPtrHandle<ccPelRootPool>(std::move(made));
    }
    return *pool;
}
