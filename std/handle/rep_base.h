#pragma once
// ccRepBase: the base of every object with several owners (a "rep"). Reps are
// created on the heap and reached only through counted handles
// (ccPtrHandle); the last handle disposes of the rep, in whichever thread
// releases it.
#include <atomic>
#include <cstdint>

class ccRepBase {
public:
    ccRepBase() noexcept : count_(0) {}
    // A copied rep starts unshared: the count is never copied.
    ccRepBase(const ccRepBase&) noexcept : count_(0) {}
    ccRepBase& operator=(const ccRepBase&) noexcept { return *this; }
    virtual ~ccRepBase() = default;

    // The number of handles that currently hold this rep (for diagnostics
    // and tests; it may change at once in other threads).
    int32_t refCount() const noexcept { return count_.load(std::memory_order_relaxed); }

private:
    friend class cc_PtrHandleBase_RepAccessor;
    mutable std::atomic<int32_t> count_;
};

// Gives the handle templates access to the count inside ccRepBase.
class cc_PtrHandleBase_RepAccessor {
protected:
    static void addRef(const ccRepBase* r) noexcept { r->count_.fetch_add(1, std::memory_order_relaxed); }
    // True when this release dropped the last reference.
    static bool releaseRef(const ccRepBase* r) noexcept {
        return r->count_.fetch_sub(1, std::memory_order_acq_rel) == 1;
    }
};

// Disposal of a rep whose last handle went. The default deletes it; rep
// families that recycle themselves (pel roots of a pool) add an overload for
// their own root type, which overload resolution picks for every class
// derived from it.
inline void ccDisposeRep(const ccRepBase* rep) { delete rep; }
