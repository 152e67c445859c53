/*
 * Implements the test object's coclass description, its two change-firing properties, Expire and
 * the recording sink. Each setter updates its field under the object lock and fires only after
 * leaving it, so a sink may call back into the object. RecordingSink answers the change interface,
 * and the marker only when neutral. Each Invoke is recorded and then onInvoke runs.
 */
#include "tests/automation/support/test_object.h"

#include "std/except/thread_errors.h"

namespace autotest {

const CoclassDesc& testChangerDesc() {
    // Built once on the first call; ITestChanger is the default interface and IVexChangeEvent the
    // source interface.
    static const CoclassDesc d{makeGuid("C0DE2F10-5E1A-4C3B-9A2F-6E7D8C9B0A1F"),
                               u"TestChanger",
                               u"The test object.",
                               TYPEFLAG_FCANCREATE,
                               {{&ITestChanger::typeDesc, IMPLTYPEFLAG_FDEFAULT},
                                {&vexcore::IVexChangeEvent::typeDesc, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}}};
    return d;
}

HRESULT CTestChanger::get_Level(int32_t* v) {
    if (!v) return E_POINTER;
    ccLockGuard g(lock_);
    *v = level_;
    return S_OK;
}
HRESULT CTestChanger::put_Level(int32_t v) {
    {
        ccLockGuard g(lock_);
        // Setting the current level returns early and fires nothing. put_Gain has no such check,
        // so every call to it fires.
        if (v == level_) return S_OK;
        level_ = v;
    }
    fireChangeI4(0x1200001, v);
    return S_OK;
}
HRESULT CTestChanger::get_Gain(double* v) {
    if (!v) return E_POINTER;
    ccLockGuard g(lock_);
    *v = gain_;
    return S_OK;
}
HRESULT CTestChanger::put_Gain(double v) {
    {
        ccLockGuard g(lock_);
        gain_ = v;
    }
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_R8;
    x.dblVal = v;
    fireChange(0x1200002, x, 2);
    return S_OK;
}
HRESULT CTestChanger::Expire() {
    // ccGuard catches the thrown Expired and reports it with ITestChanger's IID and "Expire" as
    // the source.
    return ccGuard({&ITestChanger::iid, u"Expire"}, []() -> HRESULT { throw ccTimeoutDefs::Expired(); });
}

HRESULT RecordingSink::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // IUnknown, IDispatch and the change interface all map to the same IDispatch base.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == vexcore::IVexChangeEvent::iid) {
        *out = static_cast<IDispatch*>(this);
    } else if (neutral_ && riid == vexcore::IVexApartmentNeutral::iid) {
        *out = static_cast<IDispatch*>(this); // the marker has no members of its own
    } else {
        return E_NOINTERFACE;
    }
    // A reference is added only on success.
    AddRef();
    return S_OK;
}

HRESULT RecordingSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) {
    Heard h{plat::currentThreadId(), id, 0, VT_EMPTY, 0, 0};
    // Only three-argument calls are decoded. A numeric value is kept only for VT_I4 or VT_R8. Any
    // other call is recorded with its DISPID and zeros.
    if (p && p->cArgs == 3) {
        // Arguments arrive last first.
        h.id = p->rgvarg[2].lVal;
        const VARIANT& v = p->rgvarg[1];
        h.valueType = v.vt;
        h.value = v.vt == VT_I4 ? v.lVal : v.vt == VT_R8 ? v.dblVal : 0;
        h.flags = p->rgvarg[0].lVal;
    }
    {
        // The record is added and the mutex released before onInvoke runs, so the callback may
        // call heard().
        std::lock_guard g(m_);
        heard_.push_back(h);
    }
    if (onInvoke) onInvoke();
    return S_OK;
}

} // namespace autotest
