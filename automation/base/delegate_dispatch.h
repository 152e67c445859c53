#pragma once
// ccDelegateDispatch<D, I>: the IDispatch part of a secondary dual interface
// I of an object D. Each of its four members forwards unchanged to the
// object's own dispatch interface (D::dispatchPart(), the class's _Disp),
// so every interface of an object binds late to one and the same surface.
#include "platform/com/iface/dispatch.h"

namespace vexauto {

using namespace plat::com;

template <class D, class I>
class ccDelegateDispatch : public I {
public:
    HRESULT GetTypeInfoCount(UINT* count) override { return disp()->GetTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** out) override {
        return disp()->GetTypeInfo(index, lcid, out);
    }
    HRESULT GetIDsOfNames(REFIID riid, OLECHAR** names, UINT count, LCID lcid, DISPID* ids) override {
        return disp()->GetIDsOfNames(riid, names, count, lcid, ids);
    }
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT* argErr) override {
        return disp()->Invoke(id, riid, lcid, flags, params, result, excep, argErr);
    }

protected:
    ~ccDelegateDispatch() = default;

private:
    IDispatch* disp() { return static_cast<D*>(this)->dispatchPart(); }
};

} // namespace vexauto
