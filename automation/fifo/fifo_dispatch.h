#pragma once
// The FIFO's one IDispatch: every member of every interface the FIFO answers,
// by name. Names are looked up in the FIFO's interface list in order (its own
// interface, the common ones, then the settings it offers); a DISPID goes to
// the interface that declares it (a later entry of the list overrides an
// earlier one), reached by a query of the FIFO, so a setting interface that
// the FIFO does not offer is not reached. The members of the FIFO's dispatch
// form that the list lacks (HasChanged, the companion sinks) come last.
#include "automation/server_ids.h"
#include "platform/com/base/variant.h"
#include "vexcore/dispids.h"
#include "platform/com/iface/dispatch.h"
#include "platform/com/iface/unknown.h"
#include "platform/com/obj/dispatch_impl.h"

namespace vexauto {

using namespace plat::com;

// Late binding over the FIFO's interface list for an object (its
// controlling unknown, and whether it answers an interface).
HRESULT fifoGetIDsOfNames(IUnknown* object, OLECHAR** names, UINT count, DISPID* ids);
// The FIFO's dynamic type information for an interface mask: a dispatch
// description over every interface of the list the mask offers, in list
// order, then the dispatch form's own members. Made at first use for each
// mask and kept (a FIFO whose mask changes, as a load changes it, answers
// the new description at its next call).
const InterfaceDesc& fifoTypeDesc(uint32_t mask);
// *routed: false when the DISPID belongs to the dispatch form alone.
HRESULT fifoInvoke(IUnknown* object, DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT* argErr, bool* routed);

// The FIFO's IDispatch (and its dispatch form's identifier); D is the FIFO.
template <class D>
class ccFifoDispatch : public DispatchOnlyImpl<IVexAcqFifo2400d_Disp> {
public:
    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        return getTypeInfoOf(fifoTypeDesc(self()->interfaceMask()), out);
    }
    HRESULT GetIDsOfNames(REFIID, OLECHAR** names, UINT count, LCID, DISPID* ids) override {
        return fifoGetIDsOfNames(self()->controllingUnknown(), names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT* argErr) override {
        if (riid != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
        if (id == vexcore::dispid::HasChanged) return answerHasChanged(flags, params, result);
        bool routed = false;
        const HRESULT hr =
            fifoInvoke(self()->controllingUnknown(), id, lcid, flags, params, result, excep, argErr, &routed);
        if (routed) return hr;
        return DispatchOnlyImpl<IVexAcqFifo2400d_Disp>::Invoke(id, riid, lcid, flags, params, result, excep,
                                                               argErr);
    }

protected:
    ~ccFifoDispatch() = default;

private:
    D* self() { return static_cast<D*>(this); }
    // HasChanged belongs to the dispatch form (and, with persistence, to
    // IVexPersistArchive): answered here from the change state.
    HRESULT answerHasChanged(WORD flags, DISPPARAMS* params, VARIANT* result) {
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
            if (!params || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
            VARIANT b;
            VariantInit(&b);
            const HRESULT hr = VariantChangeType(&b, &params->rgvarg[0], 0, VT_BOOL);
            if (failed(hr)) return hr;
            self()->setHasChanged(b.boolVal != 0);
            return S_OK;
        }
        if (params && params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
        if (result) {
            VariantClear(result);
            result->vt = VT_BOOL;
            result->boolVal = self()->hasChanged() ? VARIANT_TRUE : VARIANT_FALSE;
        }
        return S_OK;
    }
};

} // namespace vexauto
