#pragma once
// ccPersistStreamImpl<D, Class>: IPersistStream for a persistent automation
// object D (one that answers IVexPersistArchive): Load and Save go through
// the core library's persistence service with every selection (0xFFFFFF),
// GetSizeMax saves into a stream that only counts, IsDirty answers D's
// HasChanged. Also the object's IPersist (its class identifier).
#include "platform/com/iface/persist.h"
#include "platform/com/obj/dispatch_impl.h"

namespace vexauto {

using plat::com::HRESULT;

// The persistence service's Save or Load of object with flags.
HRESULT ccPersistThroughService(plat::com::IUnknown* object, plat::com::IStream* stream, bool save);
// The number of bytes a save of object writes.
HRESULT ccPersistSizeMax(plat::com::IUnknown* object, uint64_t* size);

template <class D, const plat::com::CoclassDesc& (*Class)()>
class ccPersistStreamImpl : public plat::com::IPersistStream {
public:
    HRESULT GetClassID(plat::com::CLSID* out) override {
        if (!out) return plat::com::E_POINTER;
        *out = Class().clsid;
        return plat::com::S_OK;
    }
    HRESULT IsDirty() override { return self().hasChanged() ? plat::com::S_OK : plat::com::S_FALSE; }
    HRESULT Load(plat::com::IStream* stream) override {
        return ccPersistThroughService(self().controllingUnknown(), stream, false);
    }
    HRESULT Save(plat::com::IStream* stream, plat::com::BOOL clearDirty) override {
        const HRESULT hr = ccPersistThroughService(self().controllingUnknown(), stream, true);
        if (plat::com::succeeded(hr) && clearDirty) self().setHasChanged(false);
        return hr;
    }
    HRESULT GetSizeMax(uint64_t* size) override {
        if (!size) return plat::com::E_POINTER;
        return ccPersistSizeMax(self().controllingUnknown(), size);
    }

protected:
    ~ccPersistStreamImpl() = default;

private:
    D& self() { return static_cast<D&>(*this); }
};

} // namespace vexauto
