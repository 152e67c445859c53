#pragma once
// ccFreeThreadedConnectionPoint: a connection point whose sinks may live in
// any apartment. It lives inside its container object (counted through it).
//
// Records: cookie = the record's position from 1 (0: free, reused first).
// A sink that is apartment-neutral (it answers one of this family's marker
// interfaces, or its IMarshal reports the free-threaded marshaller) is held
// directly; any other sink is registered in the process's Global Interface
// Table, with a per-thread pointer cache (the registering thread first,
// further threads as they fetch it while the sink cache switch is on).
//
// Delivery takes the point's lock only to fetch one record's sink at a
// time: the sink is called without any lock held, so it may call back into
// the object, advise or unadvise.
//
// Hooks: a point that installs something below it while it has listeners
// (the FIFO's acquisition points) overrides onFirstListener/onNoListener;
// both run under the point's lock.
#include <vector>

#include "automation/base/object_lock.h"
#include "platform/com/iface/connection.h"
#include "platform/com/iface/dispatch.h"
#include "platform/com/obj/object_root.h"

namespace vexauto {

using namespace plat::com;

// On when the operating system's major version is 5 or higher (set at load).
bool sinkCacheEnabled();

class ccFreeThreadedConnectionPoint : public IConnectionPoint {
public:
    // owner: the owning object, counted through its controlling IUnknown
    // (the owner outlives its points); outgoing: the point's interface.
    ccFreeThreadedConnectionPoint(const ObjectRoot* owner, const IID& outgoing) : owner_(owner), iid_(outgoing) {}
    virtual ~ccFreeThreadedConnectionPoint();
    ccFreeThreadedConnectionPoint(const ccFreeThreadedConnectionPoint&) = delete;
    ccFreeThreadedConnectionPoint& operator=(const ccFreeThreadedConnectionPoint&) = delete;

    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override { return owner_->controllingUnknown()->AddRef(); }
    ULONG Release() override { return owner_->controllingUnknown()->Release(); }
    HRESULT GetConnectionInterface(IID* out) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) override;
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT Unadvise(DWORD cookie) override;
    HRESULT EnumConnections(IEnumConnections** out) override;

    const IID& outgoing() const { return iid_; }
    // True when a sink is advised (or a managed sink is set).
    bool hasListeners() const;
    // Advised sinks plus one for a managed sink.
    size_t listenerCount() const;
    // The managed sink's identifier (0: none).
    int32_t managedSink() const { return managedSink_.load(); }
    void setManagedSink(int32_t id) { managedSink_.store(id); }

    // Calls IDispatch::Invoke(id, method) on every advised sink on the
    // calling thread, with args in call order (the point reverses them for
    // DISPPARAMS). A failing sink does not stop the others; results are
    // ignored. Returns the number of sinks called.
    size_t deliver(DISPID id, const VARIANT* args, UINT count);

protected:
    virtual void onFirstListener() {}
    virtual void onNoListener() {}

private:
    struct ThreadEntry {
        uint32_t thread;
        IDispatch* sink; // counted
    };
    struct Record {
        DWORD cookie = 0;
        // -1: held directly in perThread[0]; 0: no sink; else the table cookie.
        int64_t tableCookie = 0;
        std::vector<ThreadEntry> perThread;
    };
    IDispatch* fetchLocked(Record& r);
    static void releaseHolder(Record& r);
    size_t liveRecordsLocked() const;

    const ObjectRoot* owner_;
    IID iid_;
    mutable ccObjectLock lock_;
    std::vector<Record> records_;
    std::atomic<int32_t> managedSink_{0};
};

// The marker test: true when the sink may be called from any thread directly.
bool isApartmentNeutral(IUnknown* sink);

} // namespace vexauto
