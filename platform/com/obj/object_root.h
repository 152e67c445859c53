#pragma once
// ObjectRoot: the base of every object class written on this runtime. It
// holds the atomic reference count and the controlling IUnknown (the object
// itself, or its outer object when aggregated), and offers the two hooks a
// class may hide: FinalConstruct (after construction, before the object is
// handed out; a failure destroys it) and FinalRelease (before destruction).
// The IUnknown members themselves come from a wrapper (ComObject,
// ComCachedObject, ComAggObject), which is what actually gets created.
#include "platform/com/obj/qi_table.h"

#include <atomic>

namespace plat::com {

class ObjectRoot {
public:
    // The count an object is given while it is destroyed: far below zero, so
    // that an AddRef/Release pair made from FinalRelease (a query, a hand-over
    // to an unadvise) never brings it back to 0 and destroys it again.
    static constexpr LONG destructionGuard = -(1 << 30);

    HRESULT FinalConstruct() { return S_OK; }
    void FinalRelease() {}

    // The IUnknown that counts and answers for this object.
    IUnknown* controllingUnknown() const { return controlling_; }
    // True when the object is an inner part of an aggregate.
    bool isAggregated() const { return aggregated_; }

    // Set by the wrapper right after construction.
    void setControllingUnknown(IUnknown* unk, bool aggregated) {
        controlling_ = unk;
        aggregated_ = aggregated;
    }

protected:
    ObjectRoot() = default;
    ObjectRoot(const ObjectRoot&) = delete;
    ObjectRoot& operator=(const ObjectRoot&) = delete;
    ~ObjectRoot() = default;

    ULONG internalAddRef() { return static_cast<ULONG>(refs_.fetch_add(1, std::memory_order_relaxed) + 1); }
    ULONG internalRelease() { return static_cast<ULONG>(refs_.fetch_sub(1, std::memory_order_acq_rel) - 1); }
    // Counts one more reference unless the count has already reached 0 (the
    // object is going): for weak links between objects.
    bool tryInternalAddRef() {
        LONG n = refs_.load(std::memory_order_relaxed);
        while (n > 0)
            if (refs_.compare_exchange_weak(n, n + 1, std::memory_order_relaxed)) return true;
        return false;
    }

private:
    std::atomic<LONG> refs_{0};
    IUnknown* controlling_ = nullptr;
    bool aggregated_ = false;

    template <class, bool>
    friend class ComObjectT;
    template <class>
    friend class ComContainedObject;
};

} // namespace plat::com
