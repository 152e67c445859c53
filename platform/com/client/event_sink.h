#pragma once
// EventSink: the base of a client's event sink. A counted IDispatch that
// answers IUnknown, IDispatch and one outgoing (event) interface; it is made
// with `new`, starts with no reference and is deleted with its last one (a
// connection point holds it while advised). Every Invoke is one event of
// that interface: onEvent gets its DISPID and arguments (last first, as
// dispatch passes them) and Invoke answers S_OK. A sink is called on
// whatever thread fires the event, so onEvent must be thread-safe.
#include <atomic>

#include "platform/com/iface/dispatch.h"

namespace plat::com {

class EventSink : public IDispatch {
public:
    explicit EventSink(const IID& outgoing) : iid_(outgoing) {}
    EventSink(const EventSink&) = delete;
    EventSink& operator=(const EventSink&) = delete;

    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** out) override;
    HRESULT GetIDsOfNames(REFIID riid, OLECHAR** names, UINT count, LCID lcid, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT* argErr) override;

protected:
    virtual ~EventSink() = default;
    virtual void onEvent(DISPID id, const DISPPARAMS* params) = 0;

private:
    const IID iid_;
    std::atomic<ULONG> refs_{0};
};

} // namespace plat::com
