#pragma once
// Class information: the type information of an object's class and the
// identifier of its default outgoing interface.
#include "platform/com/iface/typeinfo.h"

namespace plat::com {

struct IProvideClassInfo : IUnknown {
    static constexpr IID iid = makeGuid("B196B283-BAB4-101A-B69C-00AA00341D07");
    virtual HRESULT GetClassInfo(ITypeInfo** out) = 0;

protected:
    ~IProvideClassInfo() = default;
};

struct IProvideClassInfo2 : IProvideClassInfo {
    static constexpr IID iid = makeGuid("A6BC3AC0-DBAA-11CE-9DE3-00AA004BB851");
    // kind GUIDKIND_DEFAULT_SOURCE_DISP_IID: the default outgoing interface.
    virtual HRESULT GetGUID(DWORD kind, GUID* out) = 0;

protected:
    ~IProvideClassInfo2() = default;
};

} // namespace plat::com
