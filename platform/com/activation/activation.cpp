/*
 * Keeps the process's table of registered class objects and resolves class ids and progIds when
 * objects are created. CoCreateInstance asks CoGetClassObject for an IClassFactory, which tries
 * the table first, then the runtime's own classes, then a server module named in the registry.
 * Server entry points are cached by path in the same table under one mutex, but the modules
 * themselves are loaded outside it. Registration hands out a cookie, which CoRevokeClassObject
 * later uses to remove the record and drop its reference.
 */
#include "platform/com/activation/activation.h"

#include "platform/com/obj/com_ptr.h"
#include "platform/com/runtime/marshal.h"
#include "platform/dl/library.h"
#include "platform/registry/reg_key.h"
#include "platform/text/utf.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace plat::com {

namespace {

// The factory's reference is taken at registration and dropped at revocation.
struct ClassRecord {
    DWORD cookie;
    CLSID clsid;
    std::u16string progId;
    std::u16string versionIndependentProgId;
    IUnknown* factory; // counted
};

struct ClassTable {
    std::mutex m;
    std::vector<ClassRecord> records;
    // Skips 0 when it wraps, so a cookie of 0 is never issued.
    DWORD nextCookie = 1;
    // Server modules loaded for their classes, by path; never unloaded.
    std::map<std::u16string, DllGetClassObjectFn> servers;
};

ClassTable& classes() {
    static ClassTable* t = new ClassTable; // usable until the very end of the process
    return *t;
}

// The registered class object of clsid, counted, or null.
ComPtr<IUnknown> tableFactory(REFCLSID clsid) {
    std::lock_guard<std::mutex> g(classes().m);
    // Records are kept in registration order, so the earliest live registration of a clsid wins.
    for (const ClassRecord& r : classes().records)
        if (r.clsid == clsid) return ComPtr<IUnknown>(r.factory);
    return nullptr;
}

// Reads the server module from the default value of the registry key CLSID\{clsid}\InprocServer32,
// then returns its DllGetClassObject, loading the module only on first use.
HRESULT serverFor(REFCLSID clsid, DllGetClassObjectFn* fn) {
    std::u16string path = u"CLSID\\";
    path.append(guidToString(clsid)).append(u"\\InprocServer32");
    RegKey key;
    if (key.open(HKEY_CLASSES_ROOT, path) != ERROR_SUCCESS) return REGDB_E_CLASSNOTREG;
    std::optional<std::u16string> module = key.queryString(u"");
    if (!module || module->empty()) return REGDB_E_CLASSNOTREG;
    {
        std::lock_guard<std::mutex> g(classes().m);
        auto it = classes().servers.find(*module);
        if (it != classes().servers.end()) {
            *fn = it->second;
            return S_OK;
        }
    }
    // Loaded outside the table lock: the module's static initialisers may
    // register classes or type libraries.
    LibraryHandle lib = loadLibrary(*module);
    // A module that fails to load gives CO_E_DLLNOTFOUND. One without DllGetClassObject is freed
    // again and gives CO_E_ERRORINDLL.
    if (!lib) return CO_E_DLLNOTFOUND;
    auto entry = reinterpret_cast<DllGetClassObjectFn>(librarySymbol(lib, "DllGetClassObject"));
    if (!entry) {
        freeLibrary(lib);
        return CO_E_ERRORINDLL;
    }
    std::lock_guard<std::mutex> g(classes().m);
    // emplace keeps the entry that is already present, so every caller gets the same entry point
    // for a path.
    auto [it, added] = classes().servers.emplace(*module, entry);
    if (!added) freeLibrary(lib); // another thread loaded it meanwhile
    *fn = it->second;
    return S_OK;
}

} // namespace

// Registers the class with no version-independent progId.
HRESULT registerClassObject(REFCLSID clsid, std::u16string_view progId, IUnknown* factory, DWORD* cookie) {
    return registerClassObject(clsid, progId, {}, factory, cookie);
}

HRESULT registerClassObject(REFCLSID clsid, std::u16string_view progId, std::u16string_view versionIndependentProgId,
                            IUnknown* factory, DWORD* cookie) {
    // *cookie is zeroed before any check, so a failure never leaves a stale cookie.
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!factory) return E_INVALIDARG;
    // This reference is taken before locking, and it is the one the record owns.
    factory->AddRef();
    std::lock_guard<std::mutex> g(classes().m);
    DWORD c = classes().nextCookie++;
    if (classes().nextCookie == 0) classes().nextCookie = 1;
    classes().records.push_back(
        ClassRecord{c, clsid, std::u16string(progId), std::u16string(versionIndependentProgId), factory});
    *cookie = c;
    return S_OK;
}

// The context and flags arguments are ignored, and the class gets no progId.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD, DWORD, DWORD* cookie) {
    return registerClassObject(clsid, {}, factory, cookie);
}

// Removes the first record with this cookie. The factory is released after the lock is dropped, so
// code run by the final Release can use the table without blocking on the mutex.
HRESULT CoRevokeClassObject(DWORD cookie) {
    IUnknown* factory = nullptr;
    {
        std::lock_guard<std::mutex> g(classes().m);
        auto& rs = classes().records;
        for (auto it = rs.begin(); it != rs.end(); ++it)
            if (it->cookie == cookie) {
                factory = it->factory;
                rs.erase(it);
                break;
            }
    }
    // An unknown or already revoked cookie gives E_INVALIDARG.
    if (!factory) return E_INVALIDARG;
    factory->Release();
    return S_OK;
}

// Registered progIds are matched first, ignoring case, against either name. Otherwise the registry
// key "<progId>\CLSID" supplies the id, and every failure leaves *out as GUID_NULL.
HRESULT CLSIDFromProgID(const OLECHAR* progId, CLSID* out) {
    if (!out) return E_POINTER;
    *out = GUID_NULL;
    if (!progId) return E_INVALIDARG;
    std::u16string_view name(progId);
    if (name.empty()) return CO_E_CLASSSTRING;
    {
        std::lock_guard<std::mutex> g(classes().m);
        for (const ClassRecord& r : classes().records)
            if ((!r.progId.empty() && equalsNoCase(r.progId, name)) ||
                (!r.versionIndependentProgId.empty() && equalsNoCase(r.versionIndependentProgId, name))) {
                *out = r.clsid;
                return S_OK;
            }
    }
    std::u16string path(name);
    path.append(u"\\CLSID");
    RegKey key;
    if (key.open(HKEY_CLASSES_ROOT, path) != ERROR_SUCCESS) return CO_E_CLASSSTRING;
    std::optional<std::u16string> text = key.queryString(u"");
    if (!text || !guidFromString(*text, out)) {
        *out = GUID_NULL;
        return CO_E_CLASSSTRING;
    }
    return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD, void*, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (ComPtr<IUnknown> f = tableFactory(clsid)) return f->QueryInterface(riid, out);
    HRESULT own = getRuntimeClassObject(clsid, riid, out);
    // Any result from the runtime other than CLASS_E_CLASSNOTAVAILABLE is final, and only that
    // result moves on to the registry.
    if (own != CLASS_E_CLASSNOTAVAILABLE) return own;
    DllGetClassObjectFn fn = nullptr;
    HRESULT hr = serverFor(clsid, &fn);
    if (failed(hr)) return hr;
    return fn(clsid, riid, out);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Aggregation is allowed only when IUnknown is requested. Otherwise the class object is
    // fetched as IClassFactory and asked to create the instance.
    if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    ComPtr<IClassFactory> factory;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, factory.putVoid());
    if (failed(hr)) return hr;
    return factory->CreateInstance(outer, riid, out);
}

} // namespace plat::com
