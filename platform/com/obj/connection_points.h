#pragma once
// Connection-point helpers for objects with outgoing interfaces:
//  - findConnectionPoint / enumConnectionPoints over the object's points in
//    declaration order (for IConnectionPointContainer);
//  - ConnectionPointImpl, a point kept inside its container object: it is
//    counted through the container, keeps its sinks (each queried for the
//    outgoing interface) under cookies, reuses freed cookies, and fires
//    dispatch calls to a snapshot of its sinks without holding its lock.
#include "platform/com/obj/enumerator.h"

#include <functional>
#include <mutex>
#include <vector>

namespace plat::com {

// The point whose outgoing interface is riid; CONNECT_E_NOCONNECTION when
// none is, E_POINTER for a null out.
HRESULT findConnectionPoint(IConnectionPoint* const* points, size_t count, REFIID riid, IConnectionPoint** out);
// An enumerator over the points, in the order given.
HRESULT enumConnectionPoints(IConnectionPoint* const* points, size_t count, IEnumConnectionPoints** out);

class ConnectionPointImpl final : public IConnectionPoint {
public:
    // container: the owning object's controlling IUnknown (not counted here;
    // the owner outlives its points).
    ConnectionPointImpl(IUnknown* container, const IID& outgoing) : container_(container), iid_(outgoing) {}
    ConnectionPointImpl(const ConnectionPointImpl&) = delete;
    ConnectionPointImpl& operator=(const ConnectionPointImpl&) = delete;
    ~ConnectionPointImpl();

    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override { return container_->AddRef(); }
    ULONG Release() override { return container_->Release(); }

    HRESULT GetConnectionInterface(IID* out) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) override;
    // E_POINTER for a null sink or cookie; CONNECT_E_CANNOTCONNECT (cookie 0)
    // when the sink does not answer the outgoing interface.
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
    // CONNECT_E_NOCONNECTION for a cookie that is not advised.
    HRESULT Unadvise(DWORD cookie) override;
    HRESULT EnumConnections(IEnumConnections** out) override;

    // The advised sinks (counted copies, as queried for the outgoing interface).
    std::vector<ComPtr<IUnknown>> sinks() const;
    // Calls IDispatch::Invoke(id, method) on every sink with args (last
    // first, as DISPPARAMS wants them). A failing sink does not stop the
    // others. Returns the number of sinks that accepted the call.
    size_t fire(DISPID id, VARIANT* args, UINT count) const;

private:
    IUnknown* container_;
    IID iid_;
    mutable std::mutex m_;
    std::vector<IUnknown*> slots_; // counted; cookie = index + 1; null = free
};

} // namespace plat::com
