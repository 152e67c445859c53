#pragma once
// Error objects: the details of a failure (source, description, help file and
// context, interface) that a member leaves as its thread's current error.
#include "platform/com/iface/unknown.h"
#include "platform/com/base/bstr.h"

namespace plat::com {

// Read side of an error object.
struct IErrorInfo : IUnknown {
    static constexpr IID iid = makeGuid("1CF2B120-547D-101B-8E65-08002B2BD119");
    virtual HRESULT GetGUID(GUID* out) = 0;
    virtual HRESULT GetSource(BSTR* out) = 0;
    virtual HRESULT GetDescription(BSTR* out) = 0;
    virtual HRESULT GetHelpFile(BSTR* out) = 0;
    virtual HRESULT GetHelpContext(DWORD* out) = 0;

protected:
    ~IErrorInfo() = default;
};

// Write side of an error object made by CreateErrorInfo.
struct ICreateErrorInfo : IUnknown {
    static constexpr IID iid = makeGuid("22F03340-547D-101B-8E65-08002B2BD119");
    virtual HRESULT SetGUID(REFGUID g) = 0;
    virtual HRESULT SetSource(const OLECHAR* source) = 0;
    virtual HRESULT SetDescription(const OLECHAR* description) = 0;
    virtual HRESULT SetHelpFile(const OLECHAR* helpFile) = 0;
    virtual HRESULT SetHelpContext(DWORD context) = 0;

protected:
    ~ICreateErrorInfo() = default;
};

// Tells clients which interfaces of an object leave error objects.
struct ISupportErrorInfo : IUnknown {
    static constexpr IID iid = makeGuid("DF0B3D60-548F-101B-8E65-08002B2BD119");
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;

protected:
    ~ISupportErrorInfo() = default;
};

} // namespace plat::com
