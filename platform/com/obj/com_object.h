#pragma once
// The wrappers that give an object class its IUnknown and are what gets
// created:
//  ComObject<T>       a plain object; raises its module's lock count while alive
//  ComCachedObject<T> the same, but does not hold the module lock (class
//                     objects, and objects a server keeps in a cache)
//  ComAggObject<T>    the inner part of an aggregate: its own (non-delegating)
//                     IUnknown counts the inner object, every other interface
//                     delegates to the outer object
// T derives from ObjectRoot and its interfaces and declares its table with
// VEXCOM_INTERFACES.
#include "platform/com/obj/module.h"
#include "platform/com/obj/object_root.h"

#include <new>
#include <utility>

namespace plat::com {

template <class T, bool LocksModule>
class ComObjectT final : public T {
public:
    template <class... A>
    explicit ComObjectT(A&&... a) : T(std::forward<A>(a)...) {
        if constexpr (LocksModule) moduleOf<T>().lock();
        this->setControllingUnknown(identity(), false);
    }
    ~ComObjectT() {
        this->refs_.store(ObjectRoot::destructionGuard, std::memory_order_relaxed);
        this->FinalRelease();
        if constexpr (LocksModule) moduleOf<T>().unlock();
    }

    HRESULT QueryInterface(REFIID riid, void** out) override {
        return tableQueryInterface(static_cast<T*>(this), T::interfaceTable(), riid, out, this->controllingUnknown());
    }
    ULONG AddRef() override { return this->internalAddRef(); }
    ULONG Release() override {
        ULONG n = this->internalRelease();
        if (n == 0) delete this;
        return n;
    }

    // Makes an object and runs its final construction; *out holds one
    // reference. E_OUTOFMEMORY when allocation fails.
    template <class... A>
    static HRESULT create(ComObjectT** out, A&&... a) {
        if (!out) return E_POINTER;
        *out = nullptr;
        auto* p = new (std::nothrow) ComObjectT(std::forward<A>(a)...);
        if (!p) return E_OUTOFMEMORY;
        p->internalAddRef(); // keeps the object alive through FinalConstruct
        HRESULT hr = p->FinalConstruct();
        if (failed(hr)) {
            p->Release();
            return hr;
        }
        *out = p;
        return S_OK;
    }
    // Makes an object and answers riid on it; the object is destroyed when
    // either step fails.
    template <class... A>
    static HRESULT createInstance(REFIID riid, void** out, A&&... a) {
        if (!out) return E_POINTER;
        *out = nullptr;
        ComObjectT* p = nullptr;
        HRESULT hr = create(&p, std::forward<A>(a)...);
        if (failed(hr)) return hr;
        hr = p->QueryInterface(riid, out);
        p->Release();
        return hr;
    }

private:
    // The object's IUnknown: the table's identity entry (tableIdentity), a
    // pointer that is (by single inheritance) also an IUnknown.
    IUnknown* identity() {
        return static_cast<IUnknown*>(tableIdentity(static_cast<T*>(this), T::interfaceTable()));
    }
};

template <class T>
using ComObject = ComObjectT<T, true>;
template <class T>
using ComCachedObject = ComObjectT<T, false>;

// The object of an aggregate as the outer object sees it through any
// interface other than the inner IUnknown: everything delegates outwards.
template <class T>
class ComContainedObject final : public T {
public:
    template <class... A>
    explicit ComContainedObject(IUnknown* outer, A&&... a) : T(std::forward<A>(a)...) {
        this->setControllingUnknown(outer, true);
    }
    ~ComContainedObject() { this->FinalRelease(); }
    HRESULT QueryInterface(REFIID riid, void** out) override {
        return this->controllingUnknown()->QueryInterface(riid, out);
    }
    ULONG AddRef() override { return this->controllingUnknown()->AddRef(); }
    ULONG Release() override { return this->controllingUnknown()->Release(); }

    HRESULT innerQueryInterface(REFIID riid, void** out) {
        return tableQueryInterface(static_cast<T*>(this), T::interfaceTable(), riid, out,
                                   this->controllingUnknown());
    }
};

template <class T>
class ComAggObject final : public IUnknown {
public:
    template <class... A>
    explicit ComAggObject(IUnknown* outer, A&&... a) : contained_(outer, std::forward<A>(a)...) {
        moduleOf<T>().lock();
    }
    ~ComAggObject() {
        // The inner object's FinalRelease runs after this; guard its count
        // the same way (see ObjectRoot::destructionGuard).
        refs_.store(ObjectRoot::destructionGuard, std::memory_order_relaxed);
        moduleOf<T>().unlock();
    }

    // The inner, non-delegating IUnknown.
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == IID_IUnknown) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return contained_.innerQueryInterface(riid, out);
    }
    ULONG AddRef() override { return static_cast<ULONG>(refs_.fetch_add(1, std::memory_order_relaxed) + 1); }
    ULONG Release() override {
        LONG n = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (n == 0) delete this;
        return static_cast<ULONG>(n);
    }

    T* object() { return &contained_; }

    // Makes the inner object of an aggregate; *inner receives its counted
    // non-delegating IUnknown. outer is required.
    template <class... A>
    static HRESULT createInstance(IUnknown* outer, IUnknown** inner, A&&... a) {
        if (!inner) return E_POINTER;
        *inner = nullptr;
        if (!outer) return E_INVALIDARG;
        auto* p = new (std::nothrow) ComAggObject(outer, std::forward<A>(a)...);
        if (!p) return E_OUTOFMEMORY;
        p->AddRef();
        HRESULT hr = p->contained_.FinalConstruct();
        if (failed(hr)) {
            p->Release();
            return hr;
        }
        *inner = p;
        return S_OK;
    }

private:
    std::atomic<LONG> refs_{0};
    ComContainedObject<T> contained_;
};

} // namespace plat::com
