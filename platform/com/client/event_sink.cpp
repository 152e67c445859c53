/*
 * Implements a minimal IDispatch event sink. QueryInterface answers IUnknown, IDispatch and iid_
 * with one IDispatch pointer, and the count deletes the object at zero. No type information or
 * names are offered; Invoke passes each id and its parameters to onEvent and reports success.
 */
#include "platform/com/client/event_sink.h"

namespace plat::com {

HRESULT EventSink::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IDispatch::iid || riid == iid_) {
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG EventSink::AddRef() { return ++refs_; }

ULONG EventSink::Release() {
    // The decremented count is kept in n because refs_ cannot be read once the object is deleted.
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
}

HRESULT EventSink::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT EventSink::GetTypeInfo(UINT, LCID, ITypeInfo** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}

HRESULT EventSink::GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) { return DISP_E_UNKNOWNNAME; }

HRESULT EventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) {
    onEvent(id, params);
    return S_OK;
}

} // namespace plat::com
