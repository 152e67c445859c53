/*
 * Builds enumerators that own a shared, immutable snapshot of counted copies plus a per-enumerator
 * position guarded by a mutex. An Items policy says how one kind of element is kept in the
 * snapshot (keep), handed to the caller as a new copy (copyOut) and taken back if a later copy
 * fails (release). createSnapshotEnum fills the snapshot once, and make wraps it in a new
 * SnapshotEnum at position 0. Clone reuses the same snapshot, so copies are never made again after
 * creation.
 */
#pragma once
// Enumerators over a snapshot the enumerator owns (copies made when it was
// created), for IEnumVARIANT, IEnumConnections and IEnumConnectionPoints.
// Next hands out new copies (the caller releases them) and returns S_FALSE
// when fewer than asked were left; Skip returns S_FALSE when it ran past the
// end; Clone shares the snapshot and starts at the same position.
#include "platform/com/iface/connection.h"
#include "platform/com/iface/enum_variant.h"
#include "platform/com/obj/com_object.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"

#include <memory>
#include <mutex>
#include <vector>

namespace plat::com {

namespace enum_detail {

// How one kind of item is kept and handed out.
struct VariantItems {
    using Enum = IEnumVARIANT;
    using Out = VARIANT;
    using Kept = ComVariant;
    // k starts as an empty variant, and VariantCopy gives it its own copy, including a new BSTR or
    // reference.
    static HRESULT keep(const VARIANT& v, ComVariant& k) { return VariantCopy(k.get(), &v); }
    static HRESULT copyOut(const ComVariant& k, VARIANT* out) {
        // The caller's slot may hold garbage; initialising it first stops VariantCopy from
        // clearing whatever was there.
        VariantInit(out);
        return VariantCopy(out, k.get());
    }
    static void release(VARIANT* out) { VariantClear(out); }
};

struct ConnectionItems {
    using Enum = IEnumConnections;
    using Out = CONNECTDATA;
    struct Kept {
        ComPtr<IUnknown> unk;
        DWORD cookie = 0;
    };
    static HRESULT keep(const CONNECTDATA& c, Kept& k) {
        // The ComPtr constructor adds a reference, so the snapshot keeps the sink alive
        // independently of the caller.
        k.unk = ComPtr<IUnknown>(c.pUnk);
        k.cookie = c.dwCookie;
        return S_OK;
    }
    static HRESULT copyOut(const Kept& k, CONNECTDATA* out) {
        // Each handed-out CONNECTDATA carries its own reference, which the caller releases.
        out->pUnk = k.unk.get();
        if (out->pUnk) out->pUnk->AddRef();
        out->dwCookie = k.cookie;
        return S_OK;
    }
    static void release(CONNECTDATA* out) {
        // Undoes copyOut when Next rolls back a partial batch.
        if (out->pUnk) out->pUnk->Release();
        out->pUnk = nullptr;
    }
};

struct ConnectionPointItems {
    using Enum = IEnumConnectionPoints;
    using Out = IConnectionPoint*;
    using Kept = ComPtr<IConnectionPoint>;
    static HRESULT keep(IConnectionPoint* const& p, Kept& k) {
        k = ComPtr<IConnectionPoint>(p);
        return S_OK;
    }
    // copyTo adds the caller's reference; out is never null here because Next passes an element
    // address.
    static HRESULT copyOut(const Kept& k, IConnectionPoint** out) { return k.copyTo(out); }
    static void release(IConnectionPoint** out) {
        if (*out) (*out)->Release();
        *out = nullptr;
    }
};

// Items::Enum supplies the interface; ObjectRoot and the VEXCOM_INTERFACES table answer queries
// for it.
template <class Items>
class SnapshotEnum : public ObjectRoot, public Items::Enum {
public:
    using Enum = typename Items::Enum;
    using Out = typename Items::Out;
    using Snapshot = std::vector<typename Items::Kept>;
    VEXCOM_INTERFACES(qiEntry<SnapshotEnum, Enum>())

    void init(std::shared_ptr<const Snapshot> items, size_t pos) {
        items_ = std::move(items);
        pos_ = pos;
    }

    HRESULT Next(ULONG count, Out* out, ULONG* fetched) override {
        if (fetched) *fetched = 0;
        if (!out) return E_POINTER;
        // Without fetched the caller could not learn how many arrived, so only a single-item
        // request is allowed.
        if (!fetched && count != 1) return E_INVALIDARG;
        std::lock_guard<std::mutex> g(m_);
        ULONG n = 0;
        // Example: 2 items left and count 5 copies 2, sets fetched to 2 and returns S_FALSE.
        while (n < count && pos_ < items_->size()) {
            HRESULT hr = Items::copyOut((*items_)[pos_], &out[n]);
            if (failed(hr)) {
                while (n > 0) Items::release(&out[--n]);
                return hr;
            }
            ++n;
            ++pos_;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        std::lock_guard<std::mutex> g(m_);
        // pos_ never exceeds the size, so this subtraction cannot wrap.
        size_t left = items_->size() - pos_;
        // Example: size 5, pos 3, Skip(4) finds 2 left, parks at the end and returns S_FALSE;
        // Skip(2) would reach 5 and return S_OK.
        if (count > left) {
            pos_ = items_->size();
            return S_FALSE;
        }
        pos_ += count;
        return S_OK;
    }
    HRESULT Reset() override {
        std::lock_guard<std::mutex> g(m_);
        pos_ = 0;
        return S_OK;
    }
    HRESULT Clone(Enum** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        size_t pos;
        {
            std::lock_guard<std::mutex> g(m_);
            // The position is read under the lock, but the new object is built after the lock is
            // released.
            pos = pos_;
        }
        // The clone shares items_ through the shared_ptr, so no element is copied again.
        return make(items_, pos, out);
    }

    // Builds a new enumerator on the given snapshot and position and stores it in out.
    static HRESULT make(std::shared_ptr<const Snapshot> items, size_t pos, Enum** out) {
        ComObject<SnapshotEnum>* p = nullptr;
        HRESULT hr = ComObject<SnapshotEnum>::create(&p);
        if (failed(hr)) return hr;
        p->init(std::move(items), pos);
        *out = p;
        return S_OK;
    }

private:
    std::mutex m_;
    std::shared_ptr<const Snapshot> items_;
    size_t pos_ = 0;
};

template <class Items, class In>
HRESULT createSnapshotEnum(const In* items, size_t count, typename Items::Enum** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // An empty request may pass a null array, which gives an enumerator with no items.
    if (count && !items) return E_INVALIDARG;
    std::shared_ptr<std::vector<typename Items::Kept>> snap;
    try {
        // The vector is sized up front, so keep writes into default-constructed slots.
        snap = std::make_shared<std::vector<typename Items::Kept>>(count);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    for (size_t i = 0; i < count; ++i) {
        HRESULT hr = Items::keep(items[i], (*snap)[i]);
        // Returning here drops snap, whose destructor releases the copies already kept.
        if (failed(hr)) return hr;
    }
    return SnapshotEnum<Items>::make(std::move(snap), 0, out);
}

} // namespace enum_detail

// Enumerators over copies of the given items (the caller keeps its own).
inline HRESULT createVariantEnum(const VARIANT* items, size_t count, IEnumVARIANT** out) {
    return enum_detail::createSnapshotEnum<enum_detail::VariantItems>(items, count, out);
}
inline HRESULT createConnectionEnum(const CONNECTDATA* items, size_t count, IEnumConnections** out) {
    return enum_detail::createSnapshotEnum<enum_detail::ConnectionItems>(items, count, out);
}
inline HRESULT createConnectionPointEnum(IConnectionPoint* const* items, size_t count, IEnumConnectionPoints** out) {
    return enum_detail::createSnapshotEnum<enum_detail::ConnectionPointItems>(items, count, out);
}

} // namespace plat::com
