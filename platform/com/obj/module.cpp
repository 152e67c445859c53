/*
 * Implements the module's class table, with one lazily created class object cached per entry in a
 * parallel vector under a recursive mutex. init sizes the cache and runs start hooks; term runs
 * stop hooks and releases the cache; registration walks the table in order.
 */
#include "platform/com/obj/module.h"

#include "platform/com/typelib/type_library.h"

namespace plat::com {

Module::~Module() { term(); }

void Module::init(std::vector<ClassEntry> classes) {
    std::lock_guard<std::recursive_mutex> g(cs_);
    classes_ = std::move(classes);
    // Every cache entry starts empty, so the first getClassObject for a class creates its object.
    cached_.assign(classes_.size(), nullptr);
    for (const ClassEntry& c : classes_)
        if (c.startHook) c.startHook();
}

void Module::term() {
    std::vector<IUnknown*> release;
    {
        std::lock_guard<std::recursive_mutex> g(cs_);
        for (const ClassEntry& c : classes_)
            if (c.stopHook) c.stopHook();
        // Swapping leaves a fresh empty cache, so a request after term creates the class object
        // again.
        release.swap(cached_);
        cached_.assign(classes_.size(), nullptr);
    }
    // Releases happen after the lock is left, so a class object's destruction can call back into
    // the module.
    for (IUnknown* p : release)
        if (p) p->Release();
}

HRESULT Module::getClassObject(REFCLSID clsid, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::lock_guard<std::recursive_mutex> g(cs_);
    for (size_t i = 0; i < classes_.size(); ++i) {
        if (classes_[i].clsid != clsid) continue;
        if (!cached_[i]) {
            if (!classes_[i].createClassObject) return CLASS_E_CLASSNOTAVAILABLE;
            IUnknown* made = nullptr;
            // The object is created for IUnknown and cached with that reference; the requested
            // interface is then queried from it.
            HRESULT hr = classes_[i].createClassObject(IID_IUnknown, reinterpret_cast<void**>(&made));
            if (failed(hr)) return hr;
            cached_[i] = made;
        }
        // A failed query leaves the class object cached for later requests.
        return cached_[i]->QueryInterface(riid, out);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT Module::updateRegistry(bool doRegister, const std::u16string& modulePath) {
    for (const ClassEntry& c : classes_) {
        if (!c.updateRegistry) continue;
        HRESULT hr = c.updateRegistry(doRegister, modulePath);
        if (failed(hr)) return hr;
    }
    return S_OK;
}

HRESULT Module::registerServer(const std::u16string& modulePath, const TypeLibDesc* lib) {
    HRESULT hr = updateRegistry(true, modulePath);
    // Stops at the first class that fails, and then leaves the type library unregistered; with no
    // library, the class result is returned.
    if (failed(hr) || !lib) return hr;
    return RegisterTypeLib(*lib, modulePath);
}

HRESULT Module::unregisterServer(const std::u16string& modulePath, const TypeLibDesc* lib) {
    HRESULT first = S_OK;
    for (const ClassEntry& c : classes_) {
        if (!c.updateRegistry) continue;
        HRESULT hr = c.updateRegistry(false, modulePath);
        // Keeps going after a failure and returns only the earliest failure.
        if (failed(hr) && succeeded(first)) first = hr;
    }
    if (lib) {
        HRESULT hr = UnRegisterTypeLib(*lib);
        if (failed(hr) && succeeded(first)) first = hr;
    }
    return first;
}

Module& Module::process() {
    static Module* m = new Module; // never destroyed: objects may outlive static destruction
    return *m;
}

} // namespace plat::com
