#pragma once
// The free-threaded marshaller as an aggregated part of an object: made on
// the first query for IMarshal and kept until the object goes away. A
// failed creation answers E_NOINTERFACE (and is tried again next time).
//
//   class C : public ObjectRoot, public IFoo {
//       AggregatedMarshaler marshaler_;
//   public:
//       VEXCOM_INTERFACES(qiEntry<C, IFoo>(), qiEntryFreeThreadedMarshaler<C, &C::marshaler_>())
#include "platform/com/obj/qi_table.h"
#include "platform/com/runtime/marshal.h"

#include <atomic>
#include <mutex>

namespace plat::com {

class AggregatedMarshaler {
public:
    AggregatedMarshaler() = default;
    AggregatedMarshaler(const AggregatedMarshaler&) = delete;
    AggregatedMarshaler& operator=(const AggregatedMarshaler&) = delete;
    ~AggregatedMarshaler() {
        if (IUnknown* p = inner_.load()) p->Release();
    }

    // outer: the object's controlling IUnknown.
    HRESULT query(IUnknown* outer, REFIID riid, void** out) {
        IUnknown* inner = inner_.load(std::memory_order_acquire);
        if (!inner) {
            std::lock_guard<std::mutex> g(m_);
            inner = inner_.load(std::memory_order_relaxed);
            if (!inner) {
                if (failed(CoCreateFreeThreadedMarshaler(outer, &inner)) || !inner) return E_NOINTERFACE;
                inner_.store(inner, std::memory_order_release);
            }
        }
        return inner->QueryInterface(riid, out);
    }
    bool created() const { return inner_.load() != nullptr; }

private:
    std::mutex m_;
    std::atomic<IUnknown*> inner_{nullptr};
};

template <class D, AggregatedMarshaler D::*Member>
constexpr QIEntry qiEntryFreeThreadedMarshaler() {
    QIEntry e;
    e.kind = QIEntry::Aggregate;
    e.iid = &IMarshal::iid;
    e.aggregate = [](void* s, REFIID riid, void** out) -> HRESULT {
        D* d = static_cast<D*>(s);
        return (d->*Member).query(d->controllingUnknown(), riid, out);
    };
    return e;
}

} // namespace plat::com
