// Generic ITypeInfo and ITypeLib over the compiled-in tables, the process's
// library table, loading by identifier and registration in the store.
#include "platform/com/typelib/type_library.h"

#include "platform/com/obj/com_object.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"
#include "platform/com/typelib/dispatch.h"
#include "platform/dl/library.h"
#include "platform/fs/paths.h"
#include "platform/registry/reg_key.h"

#include <map>
#include <mutex>
#include <unordered_map>

namespace plat::com {

namespace {

// ---- the process's library table -------------------------------------------

struct LibTable {
    // Guards all five containers. The lookups copy libs and drop the lock before they call any
    // description function.
    std::mutex m;
    // Library description functions in registration order; every search walks them in this order.
    std::vector<const TypeLibDesc& (*)()> libs;
    // Keyed by the address of an InterfaceDesc or CoclassDesc, and each value keeps one reference
    // of its own.
    std::unordered_map<const void*, ITypeInfo*> infos; // by description, never released
    // One cached ITypeLib for each description, also never released.
    std::unordered_map<const TypeLibDesc*, ITypeLib*> libObjects;
    std::vector<LibraryHandle> loaded; // modules loaded for their libraries, never unloaded
};

LibTable& table() {
    static LibTable* t = new LibTable; // outlives every static object that may ask
    return *t;
}

// The library (and index in it) that lists a description.
const TypeLibDesc* libraryOf(const void* desc, UINT* index) {
    // A copy is taken so that no description function runs while the lock is held.
    std::vector<const TypeLibDesc& (*)()> libs;
    {
        std::lock_guard<std::mutex> g(table().m);
        libs = table().libs;
    }
    for (auto fn : libs) {
        const TypeLibDesc& lib = fn();
        // Interfaces are counted first and coclasses continue the count, matching
        // TypeLibObject::GetTypeInfo. With 3 interfaces, the second coclass gets index 4.
        UINT i = 0;
        for (auto itf : lib.interfaces) {
            // Matches by address, not by GUID.
            if (&itf() == desc) {
                if (index) *index = i;
                return &lib;
            }
            ++i;
        }
        for (auto cls : lib.coclasses) {
            if (&cls() == desc) {
                if (index) *index = i;
                return &lib;
            }
            ++i;
        }
    }
    return nullptr;
}

HRESULT copyText(const std::u16string& s, BSTR* out) {
    // A null out means the caller did not ask for the text, so this succeeds without allocating.
    if (!out) return S_OK;
    *out = allocBstr(s);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// ---- type information -------------------------------------------------------

class TypeInfoObject : public ObjectRoot, public ITypeInfo {
public:
    VEXCOM_INTERFACES(qiEntry<TypeInfoObject, ITypeInfo>())

    void init(const InterfaceDesc* itf, const CoclassDesc* cls) {
        itf_ = itf;
        cls_ = cls;
    }

    HRESULT GetTypeAttr(TYPEATTR** out) override {
        if (!out) return E_POINTER;
        // Allocated with new, so only ReleaseTypeAttr may free it.
        auto* a = new (std::nothrow) TYPEATTR{};
        if (!(*out = a)) return E_OUTOFMEMORY;
        a->memidConstructor = MEMBERID_NIL;
        a->memidDestructor = MEMBERID_NIL;
        // The version comes from the library that lists this type; it stays 0.0 when no library
        // lists it.
        const TypeLibDesc* lib = libraryOf(desc(), nullptr);
        if (lib) {
            a->wMajorVerNum = lib->major;
            a->wMinorVerNum = lib->minor;
        }
        if (cls_) {
            a->guid = cls_->clsid;
            a->typekind = TKIND_COCLASS;
            a->cImplTypes = static_cast<WORD>(cls_->impls.size());
            a->wTypeFlags = cls_->typeFlags;
        } else {
            a->guid = itf_->iid;
            // Dual and Dispatch interfaces are both reported as TKIND_DISPATCH.
            a->typekind = itf_->kind == InterfaceKind::Custom ? TKIND_INTERFACE : TKIND_DISPATCH;
            a->cFuncs = static_cast<WORD>(funcCount());
            a->cImplTypes = itf_->base ? 1 : 0;
            a->wTypeFlags = itf_->typeFlags;
        }
        return S_OK;
    }
    void ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }

    HRESULT GetFuncDesc(UINT index, FUNCDESC** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Coclasses have no functions.
        if (cls_ || index >= funcCount()) return TYPE_E_ELEMENTNOTFOUND;
        const MemberDesc& m = *funcAt(index);
        auto* f = new (std::nothrow) FUNCDESC{};
        if (!f) return E_OUTOFMEMORY;
        // Only visibleCount parameters are listed. When hasRetval is set, the last parameter's vt
        // becomes the return type.
        size_t visible = m.visibleCount();
        // At least one element is allocated, so the pointer is not null even for zero parameters
        // and delete[] in ReleaseFuncDesc always has a matching new[].
        auto* ps = new (std::nothrow) ELEMDESC[visible ? visible : 1];
        if (!ps) {
            delete f;
            return E_OUTOFMEMORY;
        }
        int16_t opt = 0;
        for (size_t i = 0; i < visible; ++i) {
            const ParamDesc& p = m.params[i];
            // Out parameters gain VT_BYREF, so an out VT_I4 is reported as VT_I4|VT_BYREF.
            ps[i].vt = p.isOut() ? VARTYPE(p.vt | VT_BYREF) : p.vt;
            ps[i].wParamFlags = p.flags;
            if (p.isOptional()) ++opt;
        }
        f->memid = m.id;
        f->invkind = m.kind;
        f->cParams = static_cast<int16_t>(visible);
        f->cParamsOpt = opt;
        f->lprgelemdescParam = ps;
        f->elemdescFunc.vt = m.hasRetval() ? m.params.back().vt : VARTYPE(VT_VOID);
        f->elemdescFunc.wParamFlags = 0;
        *out = f;
        return S_OK;
    }
    void ReleaseFuncDesc(FUNCDESC* desc) override {
        if (!desc) return;
        delete[] desc->lprgelemdescParam;
        delete desc;
    }

    HRESULT GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* count) override {
        if (!names || !count) return E_POINTER;
        *count = 0;
        if (cls_) return TYPE_E_ELEMENTNOTFOUND;
        const DispatchEntry* e = findDispatchEntry(*itf_, id);
        if (!e) return TYPE_E_ELEMENTNOTFOUND;
        const MemberDesc& m = *e->member;
        UINT n = 0;
        // The member name comes first, then the parameter names, stopping at maxNames. With
        // maxNames 2 and three parameters, the result is the name and the first parameter, and
        // count is 2.
        if (n < maxNames && failed(copyText(m.name, &names[n++]))) return E_OUTOFMEMORY;
        for (size_t i = 0; i < m.visibleCount() && n < maxNames; ++i)
            if (failed(copyText(m.params[i].name, &names[n++]))) return E_OUTOFMEMORY;
        *count = n;
        return S_OK;
    }

    HRESULT GetIDsOfNames(OLECHAR** names, UINT count, MEMBERID* ids) override {
        // A coclass has no members to name.
        if (cls_) return DISP_E_UNKNOWNNAME;
        return dispatchGetIDsOfNames(*itf_, names, count, ids);
    }

    HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                   UINT* argErr) override {
        // Coclasses and custom interfaces cannot be invoked.
        if (cls_ || !itf_->dispatches()) return DISP_E_MEMBERNOTFOUND;
        return dispatchInvoke(*itf_, instance, id, LOCALE_USER_DEFAULT, flags, params, result, excep, argErr);
    }

    HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override {
        // Every output is cleared first, so an early return leaves no stale pointers.
        if (name) *name = nullptr;
        if (doc) *doc = nullptr;
        if (helpFile) *helpFile = nullptr;
        if (helpContext) *helpContext = 0;
        const std::u16string* n = nullptr;
        const std::u16string* d = nullptr;
        // MEMBERID_NIL describes the type itself. A coclass has no members, so any other id fails
        // for it.
        if (id == MEMBERID_NIL) {
            n = cls_ ? &cls_->name : &itf_->name;
            d = cls_ ? &cls_->doc : &itf_->doc;
        } else {
            const DispatchEntry* e = cls_ ? nullptr : findDispatchEntry(*itf_, id);
            if (!e) return TYPE_E_ELEMENTNOTFOUND;
            n = &e->member->name;
            d = &e->member->doc;
        }
        if (failed(copyText(*n, name)) || failed(copyText(*d, doc))) return E_OUTOFMEMORY;
        // The help file comes from the containing library and stays null when no library lists
        // this type.
        if (helpFile) {
            const TypeLibDesc* lib = libraryOf(desc(), nullptr);
            if (lib && failed(copyText(lib->helpFile, helpFile))) return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* out) override {
        if (!out) return E_POINTER;
        // An interface has at most one implemented type, its base at index 0; a coclass has one
        // for each impls entry.
        if (cls_ ? index >= cls_->impls.size() : (index != 0 || !itf_->base)) return TYPE_E_ELEMENTNOTFOUND;
        *out = index;
        return S_OK;
    }
    HRESULT GetImplTypeFlags(UINT index, int32_t* flags) override {
        if (!flags) return E_POINTER;
        *flags = 0;
        if (cls_ ? index >= cls_->impls.size() : (index != 0 || !itf_->base)) return TYPE_E_ELEMENTNOTFOUND;
        // An interface's base always reports flags 0.
        if (cls_) *flags = cls_->impls[index].flags;
        return S_OK;
    }
    HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (cls_) {
            if (ref >= cls_->impls.size()) return TYPE_E_ELEMENTNOTFOUND;
            return getTypeInfoOf(cls_->impls[ref].itf(), out);
        }
        if (ref != 0 || !itf_->base) return TYPE_E_ELEMENTNOTFOUND;
        return getTypeInfoOf(*itf_->base, out);
    }
    HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) override {
        if (lib) *lib = nullptr;
        UINT i = 0;
        const TypeLibDesc* d = libraryOf(desc(), &i);
        if (!d) return TYPE_E_ELEMENTNOTFOUND;
        if (index) *index = i;
        return lib ? getTypeLibOf(*d, lib) : S_OK;
    }

private:
    // The same key is used by libraryOf and by the info cache.
    const void* desc() const { return cls_ ? static_cast<const void*>(cls_) : itf_; }
    // A dispatching interface lists every member its dispatch reaches; a
    // custom one its own members.
    size_t funcCount() const { return itf_->dispatches() ? itf_->dispatchMembers.size() : itf_->members.size(); }
    // Indexes the same list that funcCount measures.
    const MemberDesc* funcAt(size_t i) const {
        return itf_->dispatches() ? itf_->dispatchMembers[i].member : &itf_->members[i];
    }

    const InterfaceDesc* itf_ = nullptr;
    const CoclassDesc* cls_ = nullptr;
};

// Creates at most one object for each description, lazily and under the table lock. Each call adds
// a reference for the caller, while the cache's own reference is never dropped.
HRESULT cachedTypeInfo(const InterfaceDesc* itf, const CoclassDesc* cls, ITypeInfo** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    const void* key = cls ? static_cast<const void*>(cls) : itf;
    std::lock_guard<std::mutex> g(table().m);
    // operator[] inserts a null slot, which is erased on failure so that a later call can retry.
    ITypeInfo*& slot = table().infos[key];
    if (!slot) {
        ComCachedObject<TypeInfoObject>* p = nullptr;
        HRESULT hr = ComCachedObject<TypeInfoObject>::create(&p);
        if (failed(hr)) {
            table().infos.erase(key);
            return hr;
        }
        p->init(itf, cls);
        slot = p;
    }
    slot->AddRef();
    *out = slot;
    return S_OK;
}

// ---- libraries ---------------------------------------------------------------

class TypeLibObject : public ObjectRoot, public ITypeLib {
public:
    VEXCOM_INTERFACES(qiEntry<TypeLibObject, ITypeLib>())

    void init(const TypeLibDesc* lib) { lib_ = lib; }

    // Interfaces come first, then coclasses.
    UINT GetTypeInfoCount() override { return static_cast<UINT>(lib_->interfaces.size() + lib_->coclasses.size()); }
    HRESULT GetTypeInfo(UINT index, ITypeInfo** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (index < lib_->interfaces.size()) return getTypeInfoOf(lib_->interfaces[index](), out);
        // After the interfaces are skipped, the index counts coclasses: with 2 interfaces, index 3
        // becomes coclass 1.
        index -= static_cast<UINT>(lib_->interfaces.size());
        if (index < lib_->coclasses.size()) return getTypeInfoOf(lib_->coclasses[index](), out);
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override {
        if (!kind) return E_POINTER;
        if (index < lib_->interfaces.size()) {
            *kind = lib_->interfaces[index]().kind == InterfaceKind::Custom ? TKIND_INTERFACE : TKIND_DISPATCH;
            return S_OK;
        }
        if (index < GetTypeInfoCount()) {
            *kind = TKIND_COCLASS;
            return S_OK;
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }
    // Interfaces are searched before coclasses, and the first match wins.
    HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        for (auto itf : lib_->interfaces)
            if (itf().iid == guid) return getTypeInfoOf(itf(), out);
        for (auto cls : lib_->coclasses)
            if (cls().clsid == guid) return getTypeInfoOf(cls(), out);
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetLibAttr(TLIBATTR** out) override {
        if (!out) return E_POINTER;
        auto* a = new (std::nothrow) TLIBATTR{};
        if (!(*out = a)) return E_OUTOFMEMORY;
        a->guid = lib_->libid;
        a->wMajorVerNum = lib_->major;
        a->wMinorVerNum = lib_->minor;
        return S_OK;
    }
    void ReleaseTLibAttr(TLIBATTR* attr) override { delete attr; }
    HRESULT GetDocumentation(int32_t index, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override {
        // A negative index describes the library itself.
        if (index < 0) {
            if (helpContext) *helpContext = 0;
            if (failed(copyText(lib_->name, name)) || failed(copyText(lib_->doc, doc)) ||
                failed(copyText(lib_->helpFile, helpFile)))
                return E_OUTOFMEMORY;
            return S_OK;
        }
        ComPtr<ITypeInfo> info;
        // Any other index uses that type's own MEMBERID_NIL documentation.
        HRESULT hr = GetTypeInfo(static_cast<UINT>(index), info.put());
        if (failed(hr)) return hr;
        return info->GetDocumentation(MEMBERID_NIL, name, doc, helpContext, helpFile);
    }

private:
    const TypeLibDesc* lib_ = nullptr;
};

} // namespace

HRESULT getTypeInfoOf(const InterfaceDesc& d, ITypeInfo** out) { return cachedTypeInfo(&d, nullptr, out); }
HRESULT getTypeInfoOf(const CoclassDesc& d, ITypeInfo** out) { return cachedTypeInfo(nullptr, &d, out); }

// Cached the same way as cachedTypeInfo, with one object for each library description.
HRESULT getTypeLibOf(const TypeLibDesc& d, ITypeLib** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::lock_guard<std::mutex> g(table().m);
    ITypeLib*& slot = table().libObjects[&d];
    if (!slot) {
        ComCachedObject<TypeLibObject>* p = nullptr;
        HRESULT hr = ComCachedObject<TypeLibObject>::create(&p);
        if (failed(hr)) {
            table().libObjects.erase(&d);
            return hr;
        }
        p->init(&d);
        slot = p;
    }
    slot->AddRef();
    *out = slot;
    return S_OK;
}

// There is no duplicate check: a function registered twice is listed twice, and each unregister
// removes one entry.
void registerTypeLibDesc(const TypeLibDesc& (*lib)()) {
    std::lock_guard<std::mutex> g(table().m);
    table().libs.push_back(lib);
}

void unregisterTypeLibDesc(const TypeLibDesc& (*lib)()) {
    std::lock_guard<std::mutex> g(table().m);
    auto& libs = table().libs;
    for (auto it = libs.begin(); it != libs.end(); ++it)
        if (*it == lib) {
            libs.erase(it);
            break;
        }
}

// The major version must match exactly and the minor must be at least the one asked for. The first
// registered match wins, not the highest: asking for 1.2 finds 1.3, never 2.0.
const TypeLibDesc* findTypeLibDesc(REFGUID libid, WORD major, WORD minor) {
    std::vector<const TypeLibDesc& (*)()> libs;
    {
        std::lock_guard<std::mutex> g(table().m);
        libs = table().libs;
    }
    for (auto fn : libs) {
        const TypeLibDesc& lib = fn();
        if (lib.libid == libid && lib.major == major && lib.minor >= minor) return &lib;
    }
    return nullptr;
}

// Lowercase hex without padding: major 1, minor 10 gives "1.a".
std::u16string typeLibVersionKey(WORD major, WORD minor) {
    static const char16_t digits[] = u"0123456789abcdef";
    auto hex = [&](WORD v) {
        std::u16string s;
        // The do-while makes a zero value yield the single digit "0".
        do {
            s.insert(s.begin(), digits[v & 0xF]);
            v = static_cast<WORD>(v >> 4);
        } while (v);
        return s;
    };
    std::u16string k = hex(major);
    k.push_back(u'.');
    k.append(hex(minor));
    return k;
}

namespace {

std::u16string libKeyPath(REFGUID libid) {
    std::u16string p = u"TypeLib\\";
    p.append(guidToString(libid));
    return p;
}

} // namespace

// The LCID is ignored. Already-registered descriptions are searched first; otherwise the module
// named under the library's registry key is loaded and the search is repeated, which succeeds only
// if loading registered the description.
HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID, ITypeLib** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (const TypeLibDesc* d = findTypeLibDesc(libid, major, minor)) return getTypeLibOf(*d, out);

    std::u16string path = libKeyPath(libid);
    // The registry path uses the exact requested version, unlike the minimum-minor rule in
    // findTypeLibDesc.
    path.append(u"\\").append(typeLibVersionKey(major, minor)).append(u"\\0\\").append(typeLibPlatformKey);
    RegKey key;
    if (key.open(HKEY_CLASSES_ROOT, path) != ERROR_SUCCESS) return TYPE_E_LIBNOTREGISTERED;
    std::optional<std::u16string> module = key.queryString(u"");
    if (!module || module->empty()) return TYPE_E_LIBNOTREGISTERED;
    LibraryHandle lib = loadLibrary(*module);
    if (!lib) return TYPE_E_CANTLOADLIBRARY;
    {
        std::lock_guard<std::mutex> g(table().m);
        // The module is kept loaded for the rest of the process.
        table().loaded.push_back(lib);
    }
    if (const TypeLibDesc* d = findTypeLibDesc(libid, major, minor)) return getTypeLibOf(*d, out);
    return TYPE_E_LIBNOTREGISTERED;
}

namespace {

HRESULT fromStatus(LSTATUS s) { return s == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<uint32_t>(s)); }

std::u16string interfaceKeyPath(REFIID iid) {
    std::u16string p = u"Interface\\";
    p.append(guidToString(iid));
    return p;
}

// Only Dual and Dispatch interfaces get an Interface key.
bool registersInterface(const InterfaceDesc& d) {
    return d.kind == InterfaceKind::Dual || d.kind == InterfaceKind::Dispatch;
}

} // namespace

// Writes the version key, FLAGS, HELPDIR and the 0\platform module path, then each registered
// interface's keys. It stops at the first failure and leaves any keys already written.
HRESULT RegisterTypeLib(const TypeLibDesc& lib, std::u16string_view modulePath) {
    std::u16string version = typeLibVersionKey(lib.major, lib.minor);
    std::u16string base = libKeyPath(lib.libid);
    base.append(u"\\").append(version);
    RegKey key;
    LSTATUS s = key.create(HKEY_CLASSES_ROOT, base);
    // The version key's default value is the library's doc text.
    if (s == ERROR_SUCCESS) s = key.setString(u"", lib.doc);
    if (s == ERROR_SUCCESS) {
        RegKey flags;
        s = flags.create(key.handle(), u"FLAGS");
        if (s == ERROR_SUCCESS) s = flags.setString(u"", u"0");
    }
    if (s == ERROR_SUCCESS) {
        RegKey dir;
        s = dir.create(key.handle(), u"HELPDIR");
        if (s == ERROR_SUCCESS) s = dir.setString(u"", directoryOf(modulePath));
    }
    if (s == ERROR_SUCCESS) {
        std::u16string sub = u"0\\";
        sub.append(typeLibPlatformKey);
        RegKey mod;
        s = mod.create(key.handle(), sub);
        if (s == ERROR_SUCCESS) s = mod.setString(u"", modulePath);
    }
    if (s != ERROR_SUCCESS) return fromStatus(s);
    std::u16string libText = guidToString(lib.libid);
    for (auto fn : lib.interfaces) {
        const InterfaceDesc& d = fn();
        if (!registersInterface(d)) continue;
        RegKey itf;
        s = itf.create(HKEY_CLASSES_ROOT, interfaceKeyPath(d.iid));
        if (s == ERROR_SUCCESS) s = itf.setString(u"", d.name);
        if (s == ERROR_SUCCESS) {
            RegKey tl;
            s = tl.create(itf.handle(), u"TypeLib");
            if (s == ERROR_SUCCESS) s = tl.setString(u"", libText);
            if (s == ERROR_SUCCESS) s = tl.setString(u"Version", version);
        }
        if (s != ERROR_SUCCESS) return fromStatus(s);
    }
    return S_OK;
}

// Removes this version's subtree, then the libid key once no version remains, then the Interface
// keys, whose results are ignored.
HRESULT UnRegisterTypeLib(const TypeLibDesc& lib) {
    std::u16string base = libKeyPath(lib.libid);
    RegKey libKey;
    if (libKey.open(HKEY_CLASSES_ROOT, base, KEY_ALL_ACCESS) != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
    LSTATUS s = libKey.removeTree(typeLibVersionKey(lib.major, lib.minor));
    // A missing version key counts as a registry access failure.
    if (s == ERROR_FILE_NOT_FOUND) return TYPE_E_REGISTRYACCESS;
    if (s != ERROR_SUCCESS) return fromStatus(s);
    std::u16string any;
    if (libKey.subKeyName(0, &any) == ERROR_NO_MORE_ITEMS) {
        // The key is closed before the libid key itself is deleted.
        libKey.close();
        deleteKey(HKEY_CLASSES_ROOT, base);
    }
    for (auto fn : lib.interfaces) {
        const InterfaceDesc& d = fn();
        if (registersInterface(d)) deleteTree(HKEY_CLASSES_ROOT, interfaceKeyPath(d.iid));
    }
    return S_OK;
}

} // namespace plat::com
