#pragma once
// IEnumVARIANT: walks a collection's items as VARIANTs.
#include "platform/com/base/variant.h"
#include "platform/com/iface/unknown.h"

namespace plat::com {

struct IEnumVARIANT : IUnknown {
    static constexpr IID iid = makeGuid("00020404-0000-0000-C000-000000000046");
    // out receives copies the caller clears; S_FALSE when fewer were returned.
    virtual HRESULT Next(ULONG count, VARIANT* out, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumVARIANT** out) = 0;

protected:
    ~IEnumVARIANT() = default;
};

} // namespace plat::com
