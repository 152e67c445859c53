#pragma once
// Type information and type libraries over the compiled-in tables, the
// process's table of libraries (by library identifier), loading a library
// by identifier through the registry store, and registering a library in
// the store.
#include "platform/com/typelib/type_model.h"

#include <string_view>

namespace plat::com {

// The generic type information of an interface or class (one object per
// description, cached for the process).
HRESULT getTypeInfoOf(const InterfaceDesc& d, ITypeInfo** out);
HRESULT getTypeInfoOf(const CoclassDesc& d, ITypeInfo** out);

// The generic library object of a description (cached for the process).
HRESULT getTypeLibOf(const TypeLibDesc& d, ITypeLib** out);

// The process's table of libraries. A library that carries type libraries
// registers them from a static object (TypeLibRegistration) so that loading
// it is enough to make them known.
void registerTypeLibDesc(const TypeLibDesc& (*lib)());
void unregisterTypeLibDesc(const TypeLibDesc& (*lib)());

struct TypeLibRegistration {
    explicit TypeLibRegistration(const TypeLibDesc& (*lib)()) : lib_(lib) { registerTypeLibDesc(lib); }
    ~TypeLibRegistration() { unregisterTypeLibDesc(lib_); }
    TypeLibRegistration(const TypeLibRegistration&) = delete;
    TypeLibRegistration& operator=(const TypeLibRegistration&) = delete;

private:
    const TypeLibDesc& (*lib_)();
};

// A registered library with that identifier and major version whose minor
// version is at least minor, or null.
const TypeLibDesc* findTypeLibDesc(REFGUID libid, WORD major, WORD minor);

// The library with that identifier and version: from the process's table,
// else from the module that the registry store names under
// HKCR\TypeLib\{libid}\<major>.<minor>\0\<typeLibPlatformKey> (loaded once
// and never unloaded; its static registration fills the table).
// TYPE_E_LIBNOTREGISTERED when neither knows it; TYPE_E_CANTLOADLIBRARY when
// the named module cannot be loaded.
HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** out);

// The key under a library version that names its module for this platform.
inline constexpr std::u16string_view typeLibPlatformKey = u"linux64";

// Writes HKCR\TypeLib\{libid}\<major>.<minor> = the library's text, with
// 0\<platform key> = modulePath, FLAGS = "0" and HELPDIR = the module's
// folder, and for each dual and dispatch-only interface of the library
// HKCR\Interface\{iid} = its name with TypeLib = {libid} (value Version).
HRESULT RegisterTypeLib(const TypeLibDesc& lib, std::u16string_view modulePath);

// Removes what RegisterTypeLib wrote (the library key itself only when no
// other version is left under it). TYPE_E_REGISTRYACCESS when the version's
// key is absent.
HRESULT UnRegisterTypeLib(const TypeLibDesc& lib);

// The text form of a version key ("1.0"; hexadecimal numbers).
std::u16string typeLibVersionKey(WORD major, WORD minor);

} // namespace plat::com
