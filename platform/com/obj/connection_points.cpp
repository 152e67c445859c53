/*
 * Implements the connection-point helpers and a point that keeps its advised sinks in a slot
 * vector indexed by cookie minus one. Advise queries each sink for the outgoing interface and
 * stores that reference in the first free slot. Unadvise empties the slot and releases the sink
 * outside the lock. EnumConnections and sinks copy the occupied slots under the mutex, and fire
 * works on the counted copy from sinks, so no lock is held while a sink runs.
 */
#include "platform/com/obj/connection_points.h"

#include "platform/com/iface/dispatch.h"

namespace plat::com {

// Returns the first point, in array order, whose GetConnectionInterface succeeds and equals riid;
// null entries are skipped, and the match is handed out with a new reference.
HRESULT findConnectionPoint(IConnectionPoint* const* points, size_t count, REFIID riid, IConnectionPoint** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    for (size_t i = 0; i < count; ++i) {
        IID iid{};
        if (points[i] && succeeded(points[i]->GetConnectionInterface(&iid)) && iid == riid) {
            points[i]->AddRef();
            *out = points[i];
            return S_OK;
        }
    }
    return CONNECT_E_NOCONNECTION;
}

HRESULT enumConnectionPoints(IConnectionPoint* const* points, size_t count, IEnumConnectionPoints** out) {
    return createConnectionPointEnum(points, count, out);
}

ConnectionPointImpl::~ConnectionPointImpl() {
    for (IUnknown* s : slots_)
        if (s) s->Release();
}

HRESULT ConnectionPointImpl::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Only IUnknown and IConnectionPoint are answered; AddRef goes to the container, so the
    // returned pointer keeps the whole object alive.
    if (riid != IID_IUnknown && riid != IConnectionPoint::iid) return E_NOINTERFACE;
    *out = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

HRESULT ConnectionPointImpl::GetConnectionInterface(IID* out) {
    if (!out) return E_POINTER;
    *out = iid_;
    return S_OK;
}

HRESULT ConnectionPointImpl::GetConnectionPointContainer(IConnectionPointContainer** out) {
    if (!out) return E_POINTER;
    return container_->QueryInterface(IConnectionPointContainer::iid, reinterpret_cast<void**>(out));
}

HRESULT ConnectionPointImpl::Advise(IUnknown* sink, DWORD* cookie) {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!sink) return E_POINTER;
    void* p = nullptr;
    // The reference this query adds is the one the slot keeps, so the stored sink is the
    // outgoing-interface pointer, not the caller's IUnknown.
    if (failed(sink->QueryInterface(iid_, &p)) || !p) return CONNECT_E_CANNOTCONNECT;
    std::lock_guard<std::mutex> g(m_);
    // The first free slot wins, so freed cookies come back: with slots [A, null, C] the next sink
    // goes to index 1 and gets cookie 2; with no gap the vector grows by one.
    size_t i = 0;
    while (i < slots_.size() && slots_[i]) ++i;
    if (i == slots_.size()) slots_.push_back(nullptr);
    slots_[i] = static_cast<IUnknown*>(p);
    *cookie = static_cast<DWORD>(i + 1);
    return S_OK;
}

HRESULT ConnectionPointImpl::Unadvise(DWORD cookie) {
    IUnknown* s = nullptr;
    {
        std::lock_guard<std::mutex> g(m_);
        // Rejects cookie 0, a cookie past the vector and a slot already freed, so a second
        // Unadvise of the same cookie fails unless the cookie was reused.
        if (cookie == 0 || cookie > slots_.size() || !slots_[cookie - 1]) return CONNECT_E_NOCONNECTION;
        s = slots_[cookie - 1];
        slots_[cookie - 1] = nullptr;
    }
    s->Release(); // outside the lock: the sink may call back
    return S_OK;
}

HRESULT ConnectionPointImpl::EnumConnections(IEnumConnections** out) {
    if (!out) return E_POINTER;
    std::vector<CONNECTDATA> snap;
    {
        std::lock_guard<std::mutex> g(m_);
        for (size_t i = 0; i < slots_.size(); ++i)
            if (slots_[i]) snap.push_back(CONNECTDATA{slots_[i], static_cast<DWORD>(i + 1)});
        // The enumerator takes its own references before the lock is left.
        return createConnectionEnum(snap.data(), snap.size(), out);
    }
}

std::vector<ComPtr<IUnknown>> ConnectionPointImpl::sinks() const {
    std::lock_guard<std::mutex> g(m_);
    std::vector<ComPtr<IUnknown>> r;
    for (IUnknown* s : slots_)
        if (s) r.emplace_back(s);
    return r;
}

size_t ConnectionPointImpl::fire(DISPID id, VARIANT* args, UINT count) const {
    size_t delivered = 0;
    // Passes count positional arguments and no named ones.
    DISPPARAMS params{args, nullptr, count, 0};
    for (const ComPtr<IUnknown>& s : sinks()) {
        ComPtr<IDispatch> d = s.as<IDispatch>();
        // Sinks that do not answer IDispatch are skipped without being counted; no result,
        // exception info or argument error is requested.
        if (d && succeeded(d->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr,
                                     nullptr)))
            ++delivered;
    }
    return delivered;
}

} // namespace plat::com
