/*
 * Reads the registry store under HKEY_CLASSES_ROOT to describe a loaded server's classes and to
 * find classes by name. serverClasses starts from the server's own class table. It then finds the
 * type library through the TypeLib entry of one of those classes and adds each coclass the store
 * names without an InprocServer32 key. storeNames reads one CLSID key and is shared by the
 * listing, by the ProgID search in classNamedInStore and by whyNotCreatable. Every answer reflects
 * the store as it stands when called.
 */
#include "tools/vexcom/server_classes.h"

#include <algorithm>
#include <cstdlib>

#include "platform/com/base/guid.h"
#include "platform/com/iface/typeinfo.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/typelib/type_library.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"

namespace vexcom {

using namespace plat::com;

namespace {

std::u16string classKey(const CLSID& clsid) { return u"CLSID\\" + guidToString(clsid); }

// Returns false only when HKCR\CLSID\{clsid} cannot be opened, and then leaves out untouched.
// Otherwise each name is the default value of its subkey, or empty when the subkey or value is
// missing. The class counts as client-creatable exactly when an InprocServer32 subkey opens.
bool storeNames(const CLSID& clsid, ServerClass* out) {
    plat::RegKey key;
    if (key.open(plat::HKEY_CLASSES_ROOT, classKey(clsid)) != plat::ERROR_SUCCESS) return false;
    auto text = [&](const char16_t* sub) {
        plat::RegKey k;
        if (k.open(key.handle(), sub) != plat::ERROR_SUCCESS) return std::u16string();
        return k.queryString(u"").value_or(u"");
    };
    out->clsid = clsid;
    out->progId = text(u"ProgID");
    out->versionIndependentProgId = text(u"VersionIndependentProgID");
    plat::RegKey server;
    out->clientCreatable = server.open(key.handle(), u"InprocServer32") == plat::ERROR_SUCCESS;
    return true;
}

// The type library the store names for the server's classes.
ComPtr<ITypeLib> typeLibraryOf(const LoadedServer& server) {
    // Tries the server's classes in table order and returns the first library that loads. A class
    // is passed over if it has no TypeLib value, has an unparsable LIBID or has no TypeLib\{libid}
    // key. The result is null when none works.
    for (const LoadedServer::Class& c : server.classes) {
        plat::RegKey lib;
        if (lib.open(plat::HKEY_CLASSES_ROOT, classKey(c.clsid) + u"\\TypeLib") != plat::ERROR_SUCCESS) continue;
        GUID libid{};
        if (!guidFromString(lib.queryString(u"").value_or(u""), &libid)) continue;
        plat::RegKey versions;
        if (versions.open(plat::HKEY_CLASSES_ROOT, u"TypeLib\\" + guidToString(libid)) != plat::ERROR_SUCCESS)
            continue;
        std::u16string name;
        // Version subkeys are tried in enumeration order and the first that loads wins, which need
        // not be the highest version.
        for (uint32_t i = 0; versions.subKeyName(i, &name) == plat::ERROR_SUCCESS; ++i) {
            const std::string v = plat::utf16ToUtf8(name);
            const size_t dot = v.find('.');
            if (dot == std::string::npos) continue;
            // Both parts are read as hexadecimal, so a subkey "1.a" asks for major 1, minor 10.
            const auto major = static_cast<WORD>(std::strtoul(v.substr(0, dot).c_str(), nullptr, 16));
            const auto minor = static_cast<WORD>(std::strtoul(v.substr(dot + 1).c_str(), nullptr, 16));
            ComPtr<ITypeLib> out;
            if (succeeded(LoadRegTypeLib(libid, major, minor, 0, out.put())) && out) return out;
        }
    }
    return {};
}

} // namespace

std::vector<ServerClass> serverClasses(const LoadedServer& server) {
    std::vector<ServerClass> out;
    for (const LoadedServer::Class& c : server.classes)
        out.push_back({c.clsid, c.progId, c.versionIndependentProgId, true});
    const ComPtr<ITypeLib> lib = typeLibraryOf(server);
    if (!lib) return out;
    for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
        TYPEKIND kind{};
        if (failed(lib->GetTypeInfoType(i, &kind)) || kind != TKIND_COCLASS) continue;
        ComPtr<ITypeInfo> info;
        TYPEATTR* attr = nullptr;
        if (failed(lib->GetTypeInfo(i, info.put())) || !info || failed(info->GetTypeAttr(&attr)) || !attr) continue;
        const CLSID clsid = attr->guid;
        // The CLSID is copied out first because attr must not be used once it is released.
        info->ReleaseTypeAttr(attr);
        // A coclass already in the class table is not listed twice.
        if (std::any_of(out.begin(), out.end(), [&](const ServerClass& c) { return c.clsid == clsid; })) continue;
        ServerClass c;
        // A coclass the store does not name at all, or names with an InprocServer32 key, is left
        // out.
        if (storeNames(clsid, &c) && !c.clientCreatable) out.push_back(std::move(c));
    }
    return out;
}

// Scans every subkey of HKCR\CLSID in enumeration order and returns the first class whose ProgID
// or VersionIndependentProgID matches; out is written only on true. An empty progId matches the
// first class lacking one of the two names.
bool classNamedInStore(const std::u16string& progId, CLSID* out) {
    plat::RegKey all;
    if (all.open(plat::HKEY_CLASSES_ROOT, u"CLSID") != plat::ERROR_SUCCESS) return false;
    auto same = [](std::u16string_view a, std::u16string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
                   // Only ASCII A–Z fold, by adding 32 to reach a–z; other characters must match
                   // exactly.
                   auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
                   return lower(x) == lower(y);
               });
    };
    std::u16string name;
    for (uint32_t i = 0; all.subKeyName(i, &name) == plat::ERROR_SUCCESS; ++i) {
        CLSID clsid{};
        ServerClass c;
        // Subkeys that are not GUIDs, or whose class key cannot be opened, are skipped.
        if (!guidFromString(name, &clsid) || !storeNames(clsid, &c)) continue;
        if (same(c.progId, progId) || same(c.versionIndependentProgId, progId)) {
            *out = clsid;
            return true;
        }
    }
    return false;
}

std::string whyNotCreatable(const CLSID& clsid) {
    ServerClass c;
    // Empty both for a class the store does not name and for one with an InprocServer32 key.
    if (!storeNames(clsid, &c) || c.clientCreatable) return {};
    return "the registry store names this class without a server: its objects are made only by other objects of "
           "its server (e.g. an item of a collection), not by clients";
}

} // namespace vexcom
