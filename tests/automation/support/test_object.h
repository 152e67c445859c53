#pragma once
// A small automation object built from the server's parts, for the tests of
// the object base: two properties that fire changes (a level with flags 1,
// a gain with flags 2), Tag, suspendable delivery and the change point; and
// sinks that record what reaches them and on which thread.
#include <functional>
#include <mutex>
#include <vector>

#include "automation/base/change_events.h"
#include "platform/com/obj/com_object.h"
#include "platform/thread/thread.h"

namespace autotest {

using namespace vexauto;
using namespace plat::com;

#define ITESTCHANGER_MEMBERS(M)                                                    \
    M(PROPGET, Level, 0x1200001, "A level.", (int32_t * level))                    \
    M(PROPPUT, Level, 0x1200001, "A level.", (int32_t level))                      \
    M(PROPGET, Gain, 0x1200002, "A gain (a sampling-like setting).", (double* gain)) \
    M(PROPPUT, Gain, 0x1200002, "A gain (a sampling-like setting).", (double gain)) \
    M(METHOD, Expire, 0x1200003, "Fails as a timed-out library call does.", ())
VEXCOM_DUAL_INTERFACE(ITestChanger, ::plat::com::IDispatch, "C0DE2F01-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "The test object.", ITESTCHANGER_MEMBERS)
VEXCOM_DISPATCH_INTERFACE(ITestChanger_Disp, "C0DE2F02-5E1A-4C3B-9A2F-6E7D8C9B0A1F", "Dispatch form.", ITestChanger,
                          ::vexcore::IVexObject, ::vexcore::IVexChangeEventConfiguration)

const CoclassDesc& testChangerDesc();

class CTestChanger : public ccComponentBase<CTestChanger, &testChangerDesc>,
                     public ccDelegateDispatch<CTestChanger, ITestChanger>,
                     public ccVexObjectImpl<CTestChanger>,
                     public ccChangeEventImpl<CTestChanger>,
                     public DispatchOnlyImpl<ITestChanger_Disp> {
    using Self = CTestChanger;

public:
    CTestChanger() : ccChangeEventImpl<CTestChanger>(this, vexcore::IVexChangeEvent::iid) {}
    VEXCOM_INTERFACES(qiEntry<Self, ITestChanger>(), qiEntry<Self, IVexObject>(),
                      qiEntry<Self, IConnectionPointContainer>(), qiEntry<Self, IVexChangeEventConfiguration>(),
                      qiEntry<Self, IDispatch, DispatchOnlyImpl<ITestChanger_Disp>>(),
                      VEXAUTO_COMMON_ENTRIES(Self, &testChangerDesc))
    IDispatch* dispatchPart() { return static_cast<DispatchOnlyImpl<ITestChanger_Disp>*>(this); }

    HRESULT get_Level(int32_t* v) override;
    HRESULT put_Level(int32_t v) override;
    HRESULT get_Gain(double* v) override;
    HRESULT put_Gain(double v) override;
    HRESULT Expire() override;

private:
    int32_t level_ = 0;
    double gain_ = 0;
};

// One delivered change.
struct Heard {
    uint32_t thread;
    DISPID event;
    int32_t id;
    VARTYPE valueType;
    double value; // numeric values
    int32_t flags;
};

// A sink of the change interface. Neutral sinks answer the family's marker
// (held directly); others go through the Global Interface Table.
class RecordingSink : public IDispatch {
public:
    explicit RecordingSink(bool neutral) : neutral_(neutral) {}
    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; } // lives on the test's stack
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override;

    std::vector<Heard> heard() const {
        std::lock_guard g(m_);
        return heard_;
    }
    ULONG refs() const { return refs_; }
    std::function<void()> onInvoke; // runs inside Invoke (re-entrancy tests)

private:
    bool neutral_;
    std::atomic<ULONG> refs_{0};
    mutable std::mutex m_;
    std::vector<Heard> heard_;
};


} // namespace autotest
