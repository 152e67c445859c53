#pragma once
// Persistence: an object's class identifier (IPersist), saving to and
// loading from a stream (IPersistStream), and named values (IPropertyBag,
// with failures reported to an IErrorLog).
#include "platform/com/iface/dispatch.h"
#include "platform/com/iface/stream.h"

namespace plat::com {

struct IPersist : IUnknown {
    static constexpr IID iid = makeGuid("0000010C-0000-0000-C000-000000000046");
    virtual HRESULT GetClassID(CLSID* out) = 0;

protected:
    ~IPersist() = default;
};

struct IPersistStream : IPersist {
    static constexpr IID iid = makeGuid("00000109-0000-0000-C000-000000000046");
    // S_OK when changed since the last save, S_FALSE otherwise.
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* stream) = 0;
    virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
    virtual HRESULT GetSizeMax(uint64_t* size) = 0;

protected:
    ~IPersistStream() = default;
};

struct IErrorLog : IUnknown {
    static constexpr IID iid = makeGuid("3127CA40-446E-11CE-8135-00AA004BB851");
    virtual HRESULT AddError(const OLECHAR* propName, EXCEPINFO* info) = 0;

protected:
    ~IErrorLog() = default;
};

struct IPropertyBag : IUnknown {
    static constexpr IID iid = makeGuid("55272A00-42CB-11CE-8135-00AA004BB851");
    // value's type on entry is the type asked for (VT_EMPTY: as stored).
    virtual HRESULT Read(const OLECHAR* name, VARIANT* value, IErrorLog* log) = 0;
    virtual HRESULT Write(const OLECHAR* name, VARIANT* value) = 0;

protected:
    ~IPropertyBag() = default;
};

} // namespace plat::com
