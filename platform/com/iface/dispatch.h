#pragma once
// IDispatch: calls by member identifier (DISPID) with VARIANT arguments, for
// late-bound clients. DISPPARAMS carries the arguments in reverse order;
// EXCEPINFO receives the details of a member's failure.
#include "platform/com/base/variant.h"
#include "platform/com/iface/unknown.h"

namespace plat::com {

struct ITypeInfo;

struct DISPPARAMS {
    VARIANTARG* rgvarg;        // arguments, last one first
    DISPID* rgdispidNamedArgs; // identifiers of the first cNamedArgs entries of rgvarg
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};

// Frees the texts of an EXCEPINFO and zeroes it.
void clearExcepInfo(EXCEPINFO* e);

struct IDispatch : IUnknown {
    static constexpr IID iid = makeGuid("00020400-0000-0000-C000-000000000046");
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** out) = 0;
    // Names compared without regard to ASCII case. rgszNames[0] is the member;
    // further names are its parameters.
    virtual HRESULT GetIDsOfNames(REFIID riid, OLECHAR** names, UINT count, LCID lcid, DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* excep, UINT* argErr) = 0;

protected:
    ~IDispatch() = default;
};

inline constexpr IID IID_IDispatch = IDispatch::iid;

} // namespace plat::com
