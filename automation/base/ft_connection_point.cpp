/*
 * Implements a connection point whose sinks can be called from any thread. Advise stores each sink
 * in a Record slot whose cookie is the slot index plus one, and freed slots are reused. Sinks that
 * are not apartment-neutral are registered in the global interface table, and fetchLocked hands
 * out a per-thread pointer, caching it when the cache is enabled. deliver calls the managed sink
 * first and then each record, dropping lock_ around every Invoke. onFirstListener and onNoListener
 * fire on transitions that count both the records and the managed sink.
 */
#include "automation/base/ft_connection_point.h"

#include "automation/base/companion.h"

#include "platform/com/iface/marshal.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/enumerator.h"
#include "platform/com/runtime/marshal.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/thread/thread.h"
#include "vexcore/object.h"

namespace vexauto {

// Computed once per process from the OS major version.
bool sinkCacheEnabled() {
    static const bool on = plat::osMajorVersion() >= 5;
    return on;
}

// A sink counts as neutral if it exposes either marker interface or unmarshals through the
// free-threaded marshaler. Its advising pointer is then used directly on every thread.
bool isApartmentNeutral(IUnknown* sink) {
    ComPtr<IUnknown> probe;
    if (succeeded(sink->QueryInterface(vexcore::IVexApartmentNeutral::iid, probe.putVoid())) && probe) return true;
    if (succeeded(sink->QueryInterface(vexcore::IVexApartmentNeutralAlt::iid, probe.putVoid())) && probe) return true;
    ComPtr<IMarshal> m;
    if (succeeded(sink->QueryInterface(IMarshal::iid, m.putVoid())) && m) {
        CLSID cls{};
        if (succeeded(m->GetUnmarshalClass(IID_IUnknown, sink, MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL, &cls)) &&
            cls == CLSID_FreeThreadedMarshaler)
            return true;
    }
    return false;
}

ccFreeThreadedConnectionPoint::~ccFreeThreadedConnectionPoint() {
    for (Record& r : records_) releaseHolder(r);
}

HRESULT ccFreeThreadedConnectionPoint::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Only IUnknown and IConnectionPoint are answered; the container is reached through the owner.
    if (riid == IID_IUnknown || riid == IConnectionPoint::iid) {
        *out = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT ccFreeThreadedConnectionPoint::GetConnectionInterface(IID* out) {
    if (!out) return E_POINTER;
    *out = iid_;
    return S_OK;
}

HRESULT ccFreeThreadedConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
    if (!out) return E_POINTER;
    return owner_->controllingUnknown()->QueryInterface(IConnectionPointContainer::iid, reinterpret_cast<void**>(out));
}

// Free slots have cookie 0, so this counts live connections.
size_t ccFreeThreadedConnectionPoint::liveRecordsLocked() const {
    size_t n = 0;
    for (const Record& r : records_) n += r.cookie != 0;
    return n;
}

bool ccFreeThreadedConnectionPoint::hasListeners() const {
    // The managed sink is an atomic, read without the lock.
    if (managedSink_.load() != 0) return true;
    ccLockGuard g(lock_);
    return liveRecordsLocked() != 0;
}

size_t ccFreeThreadedConnectionPoint::listenerCount() const {
    ccLockGuard g(lock_);
    return liveRecordsLocked() + (managedSink_.load() != 0 ? 1 : 0);
}

HRESULT ccFreeThreadedConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (!sink || !cookie) return E_POINTER;
    *cookie = 0;
    ComPtr<IDispatch> itf;
    HRESULT hr = sink->QueryInterface(iid_, itf.putVoid());
    // A sink lacking the event interface yields CONNECT_E_CANNOTCONNECT; other failures pass
    // through unchanged.
    if (hr == E_NOINTERFACE) return CONNECT_E_CANNOTCONNECT;
    if (failed(hr)) return hr;
    if (!itf) return CONNECT_E_CANNOTCONNECT;

    Record held;
    held.perThread.push_back({plat::currentThreadId(), itf.get()});
    if (isApartmentNeutral(sink)) {
        // -1 marks a neutral sink with no table entry; releaseHolder revokes only positive
        // cookies.
        held.tableCookie = -1;
    } else {
        ComPtr<IGlobalInterfaceTable> git;
        DWORD tableCookie = 0;
        hr = getGlobalInterfaceTable(git.put());
        if (succeeded(hr)) hr = git->RegisterInterfaceInGlobal(itf.get(), iid_, &tableCookie);
        // A sink no thread but this one could reach is not connected: the
        // caller learns it now instead of missing every later event.
        if (failed(hr)) return hr;
        held.tableCookie = tableCookie;
    }
    // The reference now belongs to the record's first per-thread entry.
    itf.detach(); // the holder's reference

    ccLockGuard g(lock_);
    const bool first = liveRecordsLocked() == 0;
    size_t slot = 0;
    while (slot < records_.size() && records_[slot].cookie != 0) ++slot;
    if (slot == records_.size()) records_.emplace_back();
    held.cookie = static_cast<DWORD>(slot + 1);
    records_[slot] = std::move(held);
    *cookie = records_[slot].cookie;
    // Fires only on the transition from no listeners at all, counting the managed sink too.
    if (first && managedSink_.load() == 0) onFirstListener();
    return S_OK;
}

void ccFreeThreadedConnectionPoint::releaseHolder(Record& r) {
    for (ThreadEntry& e : r.perThread)
        if (e.sink) e.sink->Release();
    r.perThread.clear();
    if (r.tableCookie > 0) {
        ComPtr<IGlobalInterfaceTable> git;
        if (succeeded(getGlobalInterfaceTable(git.put())))
            git->RevokeInterfaceFromGlobal(static_cast<DWORD>(r.tableCookie));
    }
    r.tableCookie = 0;
}

HRESULT ccFreeThreadedConnectionPoint::Unadvise(DWORD cookie) {
    Record gone;
    {
        ccLockGuard g(lock_);
        // Rejects 0, out-of-range cookies, and slots that are free or whose cookie differs.
        if (cookie == 0 || cookie > records_.size() || records_[cookie - 1].cookie != cookie)
            return CONNECT_E_NOCONNECTION;
        gone = std::move(records_[cookie - 1]);
        records_[cookie - 1] = Record{};
        // Fires while lock_ is held, only when neither records nor the managed sink remain.
        if (liveRecordsLocked() == 0 && managedSink_.load() == 0) onNoListener();
    }
    // The sink's last release may call back into the object: no lock held.
    releaseHolder(gone);
    return S_OK;
}

IDispatch* ccFreeThreadedConnectionPoint::fetchLocked(Record& r) {
    if (r.cookie == 0 || r.perThread.empty()) return nullptr;
    // Neutral records hand the advising thread's pointer to any caller.
    if (r.tableCookie <= 0) {
        r.perThread[0].sink->AddRef();
        return r.perThread[0].sink;
    }
    const uint32_t self = plat::currentThreadId();
    for (ThreadEntry& e : r.perThread)
        if (e.thread == self) {
            e.sink->AddRef();
            return e.sink;
        }
    // On a thread not yet seen, the sink is fetched from the table. The cache keeps an extra
    // reference so later calls from this thread skip the table.
    ComPtr<IGlobalInterfaceTable> git;
    IDispatch* p = nullptr;
    if (failed(getGlobalInterfaceTable(git.put())) ||
        failed(git->GetInterfaceFromGlobal(static_cast<DWORD>(r.tableCookie), iid_, reinterpret_cast<void**>(&p))) ||
        !p)
        return nullptr;
    if (sinkCacheEnabled()) {
        p->AddRef();
        r.perThread.push_back({self, p});
    }
    return p;
}

// Returns the number of advised sinks invoked; the managed sink is not counted.
size_t ccFreeThreadedConnectionPoint::deliver(DISPID id, const VARIANT* args, UINT count) {
    // The managed sink first, and only while the companion runtime runs.
    if (const int32_t managed = managedSink_.load()) ccInvokeManagedSink(managed, id, args, count);
    // Events carry at most three arguments: no allocation per event.
    VARIANT small[3];
    std::vector<VARIANT> large;
    VARIANT* reversed = small;
    if (count > 3) {
        large.resize(count);
        reversed = large.data();
    }
    // DISPPARAMS takes arguments last-first, so with count 2, reversed holds args[1], then
    // args[0]. These are shallow, borrowed copies.
    for (UINT i = 0; i < count; ++i) reversed[i] = args[count - 1 - i];
    size_t called = 0;
    lock_.lock();
    // The size is re-read after each relock, because records can be advised or unadvised while a
    // sink runs.
    for (size_t i = 0; i < records_.size(); ++i) {
        IDispatch* sink = fetchLocked(records_[i]);
        if (!sink) continue;
        lock_.unlock();
        DISPPARAMS dp{reversed, nullptr, count, 0};
        // No result or exception info is collected, and the sink's failure is ignored.
        sink->Invoke(id, GUID_NULL, 0x0400, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr);
        sink->Release();
        ++called;
        lock_.lock();
    }
    lock_.unlock();
    return called;
}

HRESULT ccFreeThreadedConnectionPoint::EnumConnections(IEnumConnections** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // References are taken under the lock. The enum is built outside it, then the references
    // fetchLocked added are released.
    std::vector<CONNECTDATA> snap;
    {
        ccLockGuard g(lock_);
        for (Record& r : records_) {
            IDispatch* p = fetchLocked(r);
            if (p) snap.push_back({p, r.cookie});
        }
    }
    HRESULT hr = createConnectionEnum(snap.data(), snap.size(), out);
    for (CONNECTDATA& c : snap) c.pUnk->Release();
    return hr;
}

} // namespace vexauto
