#pragma once
// IUnknown and IClassFactory, the roots of every component interface.
// Interfaces are abstract classes with single inheritance from IUnknown;
// each names its identifier as a static member `iid`, so typed helpers
// (ComPtr, queryInterface, the QueryInterface tables) can find it.
#include "platform/com/base/guid.h"

namespace plat::com {

// The identifier of an interface type.
template <class T>
constexpr const IID& iidOf() { return T::iid; }

struct IUnknown {
    static constexpr IID iid = makeGuid("00000000-0000-0000-C000-000000000046");
    // Fills *out with a counted pointer to the interface asked for, or null
    // and E_NOINTERFACE. A query for IUnknown always gives the same pointer
    // for one object (its identity).
    virtual HRESULT QueryInterface(REFIID riid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

    // Typed query.
    template <class T>
    HRESULT QueryInterface(T** out) { return QueryInterface(T::iid, reinterpret_cast<void**>(out)); }

protected:
    ~IUnknown() = default;
};

// Makes new objects of one class; handed out by a server module.
struct IClassFactory : IUnknown {
    static constexpr IID iid = makeGuid("00000001-0000-0000-C000-000000000046");
    // outer non-null asks for an aggregated object (riid must then be IUnknown).
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

inline constexpr IID IID_IUnknown = IUnknown::iid;
inline constexpr IID IID_IClassFactory = IClassFactory::iid;

} // namespace plat::com
