#pragma once
// Making objects by class identifier: the process's in-process class table
// (with programmatic identifiers), class identifiers from text, and
// creation through the class table first, then through the server module
// that the registry store names for the class.
#include "platform/com/iface/unknown.h"

#include <string_view>

namespace plat::com {

// Registers a class object in the process's class table. progId (may be
// empty) also makes the class findable by programmatic identifier. The
// table holds one reference to factory until the registration is revoked.
// cookie receives a nonzero number for CoRevokeClassObject.
HRESULT registerClassObject(REFCLSID clsid, std::u16string_view progId, IUnknown* factory, DWORD* cookie);
// The same with a second programmatic identifier (the version-independent
// one) that also finds the class.
HRESULT registerClassObject(REFCLSID clsid, std::u16string_view progId, std::u16string_view versionIndependentProgId,
                            IUnknown* factory, DWORD* cookie);
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags, DWORD* cookie);
// E_INVALIDARG for a cookie that is not registered.
HRESULT CoRevokeClassObject(DWORD cookie);

// The class of a programmatic identifier: the class table first, then the
// registry store (HKCR\<progId>\CLSID). CO_E_CLASSSTRING when neither knows
// it (an empty text included); E_INVALIDARG for a null text.
HRESULT CLSIDFromProgID(const OLECHAR* progId, CLSID* out);

// The class object of clsid answering riid: from the class table, then the
// runtime's own classes (the Global Interface Table), else from
// the module named by HKCR\CLSID\{clsid}\InprocServer32 (loaded once, never
// unloaded) through its exported DllGetClassObject. Every context counts as
// in-process. REGDB_E_CLASSNOTREG when the class is unknown;
// CO_E_DLLNOTFOUND when the module cannot be loaded; CO_E_ERRORINDLL when
// it has no DllGetClassObject; other failures of the module pass through.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID riid, void** out);

// A new object of clsid answering riid (outer non-null: an aggregated
// object, riid must then be IUnknown, else CLASS_E_NOAGGREGATION).
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** out);

// The signature of a server module's exports.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID clsid, REFIID riid, void** out);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();

} // namespace plat::com
