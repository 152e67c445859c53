#pragma once
// Implementations that object classes inherit:
//  DispatchImpl<I>            IDispatch of a dual interface I over its table
//  DispatchOnlyImpl<Disp>     IDispatch that is the dispatch-only interface Disp
//  ProvideClassInfo2Impl<C>   class information from a class description
//  SupportErrorInfoImpl       every interface leaves error objects
#include "platform/com/iface/classinfo.h"
#include "platform/com/iface/errinfo.h"
#include "platform/com/obj/qi_table.h"
#include "platform/com/typelib/dispatch.h"
#include "platform/com/typelib/type_library.h"

namespace plat::com {

template <class I>
class DispatchImpl : public I {
public:
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        return getTypeInfoOf(I::typeDesc(), out);
    }
    HRESULT GetIDsOfNames(REFIID, OLECHAR** names, UINT count, LCID, DISPID* ids) override {
        return dispatchGetIDsOfNames(I::typeDesc(), names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT* argErr) override {
        if (riid != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
        return dispatchInvoke(I::typeDesc(), static_cast<I*>(this), id, lcid, flags, params, result, excep, argErr);
    }

protected:
    ~DispatchImpl() = default;
};

// The IDispatch of an object whose late-bound surface is a dispatch-only
// interface Disp (declared with VEXCOM_DISPATCH_INTERFACE): names, type
// information and calls come from Disp's table, and each member is reached
// by a query of the object for the interface that declares it (so the
// object's table must answer every interface Disp includes). The object
// answers IDispatch and Disp's identifier with this base:
//   VEXCOM_INTERFACES(qiEntry<C, IVexBoard>(), ...,
//                     qiEntry<C, IDispatch, DispatchOnlyImpl<IVexBoard_Disp>>(),
//                     qiDispatchOnly<C, IVexBoard_Disp>())
// An object may also implement dual interfaces with DispatchImpl; their own
// IDispatch members keep answering for the dual interface.
template <class Disp>
class DispatchOnlyImpl : public IDispatch {
public:
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        return getTypeInfoOf(Disp::typeDesc(), out);
    }
    HRESULT GetIDsOfNames(REFIID, OLECHAR** names, UINT count, LCID, DISPID* ids) override {
        return dispatchGetIDsOfNames(Disp::typeDesc(), names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT* argErr) override {
        if (riid != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
        return dispatchInvoke(Disp::typeDesc(), static_cast<IDispatch*>(this), id, lcid, flags, params, result,
                              excep, argErr);
    }

protected:
    ~DispatchOnlyImpl() = default;
};

// The table entry that answers the dispatch-only interface Disp's identifier
// with the IDispatch of D's DispatchOnlyImpl<Disp>.
template <class D, class Disp>
constexpr QIEntry qiDispatchOnly() {
    QIEntry e;
    e.kind = QIEntry::Cast;
    e.iid = &Disp::iid;
    e.cast = [](void* s) -> void* {
        return static_cast<IDispatch*>(static_cast<DispatchOnlyImpl<Disp>*>(static_cast<D*>(s)));
    };
    return e;
}

template <const CoclassDesc& (*Class)()>
class ProvideClassInfo2Impl : public IProvideClassInfo2 {
public:
    HRESULT GetClassInfo(ITypeInfo** out) override {
        if (!out) return E_POINTER;
        return getTypeInfoOf(Class(), out);
    }
    // The default outgoing interface (GUID_NULL when the class has none).
    HRESULT GetGUID(DWORD kind, GUID* out) override {
        if (!out) return E_POINTER;
        if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
        const InterfaceDesc* src = Class().defaultSource();
        *out = src ? src->iid : GUID_NULL;
        return S_OK;
    }

protected:
    ~ProvideClassInfo2Impl() = default;
};

class SupportErrorInfoImpl : public ISupportErrorInfo {
public:
    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }

protected:
    ~SupportErrorInfoImpl() = default;
};

} // namespace plat::com
