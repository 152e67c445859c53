#pragma once
// ccObjectList<I>: the items of a server collection of objects (the board
// collection, a board's link cameras), owned by the collection object.
// Filled before the collection is handed out, then read without locking.
// It answers the collection members: Count, Item (out of range: the
// collection's error rc::IndexOutOfRange), FindItem by object identity (-1 when
// absent) and _NewEnum over a snapshot (each item as its dispatch
// interface, or as IUnknown when it has none).
#include <cstdint>
#include <utility>
#include <vector>

#include "automation/base/com_error.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/enumerator.h"
#include "platform/com/obj/holders.h"

namespace vexauto {

using namespace plat::com;

template <class I>
class ccObjectList {
public:
    void reserve(size_t n) { items_.reserve(n); }
    void add(ComPtr<I> item) { items_.push_back(std::move(item)); }

    HRESULT count(int32_t* out) const {
        if (!out) return E_POINTER;
        *out = static_cast<int32_t>(items_.size());
        return S_OK;
    }

    HRESULT item(const IID& collection, int32_t index, I** out) const {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (index < 0 || index >= static_cast<int32_t>(items_.size()))
            return reportError({&collection, u"get_Item"}, rc::hr(rc::IndexOutOfRange));
        return items_[static_cast<size_t>(index)].copyTo(out);
    }

    HRESULT find(I* wanted, int32_t* index) const {
        if (!index) return E_POINTER;
        *index = -1;
        for (size_t i = 0; i < items_.size(); ++i) {
            if (isSameObject(items_[i].get(), wanted)) {
                *index = static_cast<int32_t>(i);
                break;
            }
        }
        return S_OK;
    }

    HRESULT newEnum(const IID& collection, IUnknown** enumerator) const {
        if (!enumerator) return E_POINTER;
        *enumerator = nullptr;
        return ccGuard({&collection, u"get__NewEnum"}, [&] {
            std::vector<ComVariant> items(items_.size());
            std::vector<VARIANT> raw(items_.size());
            for (size_t i = 0; i < items_.size(); ++i) {
                VARIANT& v = *items[i].get();
                ComPtr<IDispatch> d;
                if (succeeded(items_[i].as(d)) && d) {
                    v.vt = VT_DISPATCH;
                    v.pdispVal = d.detach();
                } else {
                    v.vt = VT_UNKNOWN;
                    v.punkVal = ComPtr<IUnknown>(items_[i].get()).detach();
                }
                raw[i] = v;
            }
            IEnumVARIANT* e = nullptr;
            const HRESULT hr = createVariantEnum(raw.data(), raw.size(), &e);
            if (failed(hr)) throw ccCOMError(hr);
            *enumerator = e;
            return S_OK;
        });
    }

private:
    std::vector<ComPtr<I>> items_;
};

} // namespace vexauto
