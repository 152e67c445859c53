#pragma once
// Sinks for event tests. CountedSink is a counted IDispatch that answers one
// outgoing interface and is deleted with its last reference (a connection
// point may hold it longer than the test's scope); Invoke hands each event
// to onEvent. EventRecorder keeps what a sink heard, in order, and lets the
// test wait for a number of events (bounded: a hang guard only).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/com/iface/dispatch.h"

namespace autotest {

using namespace plat::com;

class CountedSink : public IDispatch {
public:
    explicit CountedSink(const IID& outgoing) : iid_(outgoing) {}
    virtual ~CountedSink() = default;
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IDispatch::iid || riid == iid_) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
        onEvent(id, p);
        return S_OK;
    }

protected:
    virtual void onEvent(DISPID id, const DISPPARAMS* p) = 0;

private:
    const IID iid_;
    std::atomic<ULONG> refs_{0};
};

template <class Event>
class EventRecorder {
public:
    void add(const Event& e) {
        std::lock_guard g(m_);
        events_.push_back(e);
        cv_.notify_all();
    }
    // Waits until n events are in (at most 20 s) and answers them all.
    std::vector<Event> waitFor(size_t n) {
        return waitWhere(n, [](const Event&) { return true; });
    }
    // Waits until n of the events `keep` takes are in (at most 20 s) and
    // answers those.
    template <class Keep>
    std::vector<Event> waitWhere(size_t n, Keep keep) {
        std::unique_lock g(m_);
        auto kept = [&] {
            std::vector<Event> out;
            for (const Event& e : events_)
                if (keep(e)) out.push_back(e);
            return out;
        };
        cv_.wait_for(g, std::chrono::seconds(20), [&] { return kept().size() >= n; });
        return kept();
    }
    std::vector<Event> all() {
        std::lock_guard g(m_);
        return events_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Event> events_;
};

} // namespace autotest
