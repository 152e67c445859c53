// loadServer: a server module's classes into the in-process class table.
#include "platform/com/activation/load_server.h"

#include "platform/com/obj/com_ptr.h"
#include "platform/dl/library.h"

#include <map>
#include <mutex>

namespace plat::com {

namespace {

// Servers whose classes are registered, by their DllGetClassObject (one per
// module).
struct LoadedTable {
    std::mutex m;
    std::map<DllGetClassObjectFn, LoadedServer> servers;
};

LoadedTable& loaded() {
    static LoadedTable* t = new LoadedTable; // usable until the very end of the process
    return *t;
}

void revokeAll(const std::vector<LoadedServer::Class>& classes) {
    for (const LoadedServer::Class& c : classes)
        if (c.cookie) CoRevokeClassObject(c.cookie);
}

} // namespace

HRESULT loadServer(std::u16string_view path, LoadedServer* out) {
    if (out) *out = LoadedServer{};
    if (path.empty()) return E_INVALIDARG;
    // Loaded outside any lock: the module's static initialisers may register
    // classes or type libraries.
    LibraryHandle lib = loadLibrary(path);
    if (!lib) return CO_E_DLLNOTFOUND;
    LoadedServer s;
    s.getClassObject = reinterpret_cast<DllGetClassObjectFn>(librarySymbol(lib, "DllGetClassObject"));
    auto table = reinterpret_cast<VexGetClassTableFn>(librarySymbol(lib, classTableExport));
    if (!s.getClassObject || !table) {
        freeLibrary(lib);
        return CO_E_ERRORINDLL;
    }
    s.path = libraryPath(lib);
    s.canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(librarySymbol(lib, "DllCanUnloadNow"));
    s.registerServer = reinterpret_cast<DllRegisterServerFn>(librarySymbol(lib, "DllRegisterServer"));
    s.unregisterServer = reinterpret_cast<DllRegisterServerFn>(librarySymbol(lib, "DllUnregisterServer"));

    std::lock_guard<std::mutex> g(loaded().m);
    if (auto it = loaded().servers.find(s.getClassObject); it != loaded().servers.end()) {
        freeLibrary(lib); // one load is enough; the first one is kept
        if (out) *out = it->second;
        return S_FALSE;
    }
    uint32_t count = 0;
    const ServerClassInfo* entries = table(&count);
    if (count && !entries) return CO_E_ERRORINDLL;
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].clsid == GUID_NULL) return CO_E_ERRORINDLL;
    for (uint32_t i = 0; i < count; ++i) {
        const ServerClassInfo& e = entries[i];
        LoadedServer::Class c{e.clsid, e.progId ? e.progId : u"",
                              e.versionIndependentProgId ? e.versionIndependentProgId : u"", 0};
        ComPtr<IUnknown> factory;
        HRESULT hr = s.getClassObject(e.clsid, IID_IUnknown, factory.putVoid());
        if (succeeded(hr) && !factory) hr = CO_E_ERRORINDLL;
        if (succeeded(hr)) hr = registerClassObject(c.clsid, c.progId, c.versionIndependentProgId, factory.get(), &c.cookie);
        if (failed(hr)) {
            revokeAll(s.classes);
            return hr;
        }
        s.classes.push_back(std::move(c));
    }
    if (out) *out = s;
    loaded().servers.emplace(s.getClassObject, std::move(s));
    return S_OK;
}

HRESULT revokeServer(const LoadedServer& server) {
    LoadedServer s;
    {
        std::lock_guard<std::mutex> g(loaded().m);
        auto it = loaded().servers.find(server.getClassObject);
        if (it == loaded().servers.end()) return E_INVALIDARG;
        s = std::move(it->second);
        loaded().servers.erase(it);
    }
    revokeAll(s.classes); // outside the lock: releasing a class object may call back
    return S_OK;
}

} // namespace plat::com
