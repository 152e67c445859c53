#pragma once
// CoreObjectMembers<D>: IVexObject for the core library's own classes (the
// coordinate space tree and the images): the computer name, creation of
// other objects by class or programmatic identifier, and Tag (guarded by its
// own mutex). Clone is the class's own: D::cloneObject(IVexObject**).
// The IDispatch of IVexObject binds to IVexObject's own members.
#include <mutex>
#include <utility>

#include "platform/com/obj/dispatch_impl.h"
#include "platform/com/obj/holders.h"
#include "vexcore/object.h"

namespace vexcore {

// The computer name as a new BSTR (at most 31 units).
HRESULT coreLocalComputerName(BSTR* name);
// An in-process object made from "{class id}" or a programmatic identifier.
HRESULT coreCreateObjectByText(BSTR text, IUnknown** out);

template <class D>
class CoreObjectMembers : public DispatchImpl<IVexObject> {
public:
    HRESULT GetLocalComputerName(BSTR* name) override {
        if (!name) return E_POINTER;
        *name = nullptr;
        return coreLocalComputerName(name);
    }
    HRESULT Clone(IVexObject** copy) override {
        if (!copy) return E_POINTER;
        *copy = nullptr;
        return static_cast<D*>(this)->cloneObject(copy);
    }
    HRESULT CreateObject(BSTR text, IUnknown** out) override { return coreCreateObjectByText(text, out); }
    HRESULT get_Tag(VARIANT* tag) override {
        if (!tag) return E_POINTER;
        VariantInit(tag);
        std::lock_guard g(tagLock_);
        return VariantCopy(tag, tag_.get());
    }
    HRESULT put_Tag(VARIANT tag) override { return setTag(tag); }
    HRESULT putref_Tag(VARIANT tag) override { return setTag(tag); }

protected:
    ~CoreObjectMembers() = default;
    // A copy of the tag (for a clone).
    HRESULT copyTagTo(CoreObjectMembers& other) const {
        ComVariant copy;
        {
            std::lock_guard g(tagLock_);
            HRESULT hr = tag_.copyTo(copy.get());
            if (failed(hr)) return hr;
        }
        return other.setTag(*copy.get());
    }

private:
    HRESULT setTag(const VARIANT& tag) {
        ComVariant copy;
        HRESULT hr = VariantCopy(copy.get(), &tag);
        if (failed(hr)) return hr;
        {
            std::lock_guard g(tagLock_);
            std::swap(copy, tag_);
        }
        return S_OK; // the old value (perhaps an object) goes outside the lock
    }
    mutable std::mutex tagLock_;
    ComVariant tag_;
};

} // namespace vexcore
