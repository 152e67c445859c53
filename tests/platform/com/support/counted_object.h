#pragma once
// A minimal hand-written object for tests of the value services: answers
// IUnknown and (optionally) IDispatch, and exposes its reference count.
#include "platform/com/iface/dispatch.h"

#include <atomic>

namespace comtest {

using namespace plat::com;

class CountedObject final : public IDispatch {
public:
    explicit CountedObject(bool dispatch = true) : dispatch_(dispatch) {}

    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (riid == IID_IUnknown || (dispatch_ && riid == IID_IDispatch)) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; } // lives on the test's stack
    HRESULT GetTypeInfoCount(UINT* n) override { *n = 0; return S_OK; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    ULONG refs() const { return refs_; }
    IUnknown* unk() { return static_cast<IDispatch*>(this); }

private:
    bool dispatch_;
    std::atomic<ULONG> refs_{0};
};

} // namespace comtest
