#pragma once
// A server module: the lock count that says whether the library may be
// unloaded, the critical section that serialises creation of class objects,
// and the class table behind the exported class-object function. Each
// server library owns one; objects made by the runtime itself count on the
// process module.
#include "platform/com/iface/unknown.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace plat::com {

struct TypeLibDesc;

class Module {
public:
    // One class with a class object.
    struct ClassEntry {
        CLSID clsid;
        // Makes the class object (counted) answering riid.
        HRESULT (*createClassObject)(REFIID riid, void** out) = nullptr;
        // Applies or removes the class's registration (may be null).
        HRESULT (*updateRegistry)(bool doRegister, const std::u16string& modulePath) = nullptr;
        void (*startHook)() = nullptr;
        void (*stopHook)() = nullptr;
    };

    Module() = default;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    ~Module();

    LONG lock() { return ++locks_; }
    LONG unlock() { return --locks_; }
    LONG lockCount() const { return locks_.load(); }

    std::recursive_mutex& criticalSection() { return cs_; }

    // Sets the class table (in order) and calls each class's start hook.
    void init(std::vector<ClassEntry> classes);
    // Stop hooks, then release of the cached class objects.
    void term();

    // The class object of clsid, made on first request under the critical
    // section and cached. E_POINTER for a null out; CLASS_E_CLASSNOTAVAILABLE
    // for a class that is not in the table.
    HRESULT getClassObject(REFCLSID clsid, REFIID riid, void** out);
    // S_OK when the lock count is 0, else S_FALSE.
    HRESULT canUnloadNow() const { return lockCount() == 0 ? S_OK : S_FALSE; }

    // Runs every class's registration (in table order) or removal.
    HRESULT updateRegistry(bool doRegister, const std::u16string& modulePath);

    // The registration exports: every class's registration in table order,
    // then the type library (when given). Removal runs every class's removal
    // (all of them, even after a failure), then removes the type library;
    // the first failure is returned (TYPE_E_REGISTRYACCESS when the library
    // was not registered).
    HRESULT registerServer(const std::u16string& modulePath, const TypeLibDesc* lib);
    HRESULT unregisterServer(const std::u16string& modulePath, const TypeLibDesc* lib);

    const std::vector<ClassEntry>& classes() const { return classes_; }

    // The module of objects that the runtime itself makes.
    static Module& process();

private:
    std::atomic<LONG> locks_{0};
    std::recursive_mutex cs_;
    std::vector<ClassEntry> classes_;
    std::vector<IUnknown*> cached_; // parallel to classes_
};

// The module whose lock count objects of class T raise: T::module() when T
// declares one, else the process module.
template <class T>
Module& moduleOf() {
    if constexpr (requires { T::module(); })
        return T::module();
    else
        return Module::process();
}

} // namespace plat::com
