#pragma once
// Type information: ITypeInfo describes one interface or class, ITypeLib a
// library of them. Only what dispatch and class information need is offered;
// the attribute structures are small subsets of our own.
#include "platform/com/iface/dispatch.h"

namespace plat::com {

struct ITypeLib;
using HREFTYPE = DWORD;

enum TYPEKIND : int32_t {
    TKIND_ENUM = 0,
    TKIND_RECORD = 1,
    TKIND_MODULE = 2,
    TKIND_INTERFACE = 3,
    TKIND_DISPATCH = 4,
    TKIND_COCLASS = 5,
};

enum INVOKEKIND : int32_t {
    INVOKE_FUNC = 1,
    INVOKE_PROPERTYGET = 2,
    INVOKE_PROPERTYPUT = 4,
    INVOKE_PROPERTYPUTREF = 8,
};

// Type flags.
inline constexpr WORD TYPEFLAG_FAPPOBJECT = 0x1;
inline constexpr WORD TYPEFLAG_FCANCREATE = 0x2;
inline constexpr WORD TYPEFLAG_FHIDDEN = 0x10;
inline constexpr WORD TYPEFLAG_FDUAL = 0x40;
inline constexpr WORD TYPEFLAG_FDISPATCHABLE = 0x1000;
// Implemented-interface flags of a class.
inline constexpr int32_t IMPLTYPEFLAG_FDEFAULT = 0x1;
inline constexpr int32_t IMPLTYPEFLAG_FSOURCE = 0x2;
// Parameter flags.
inline constexpr WORD PARAMFLAG_FIN = 0x1;
inline constexpr WORD PARAMFLAG_FOUT = 0x2;
inline constexpr WORD PARAMFLAG_FRETVAL = 0x8;
inline constexpr WORD PARAMFLAG_FOPT = 0x10;
inline constexpr WORD PARAMFLAG_FHASDEFAULT = 0x20;

struct TYPEATTR {
    GUID guid;
    LCID lcid;
    MEMBERID memidConstructor;
    MEMBERID memidDestructor;
    TYPEKIND typekind;
    WORD cFuncs;
    WORD cVars;
    WORD cImplTypes;
    WORD wTypeFlags;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
};

struct ELEMDESC {
    VARTYPE vt;       // with VT_BYREF for out parameters
    WORD wParamFlags; // PARAMFLAG_*
};

struct FUNCDESC {
    MEMBERID memid;
    INVOKEKIND invkind;
    int16_t cParams;
    int16_t cParamsOpt;
    const ELEMDESC* lprgelemdescParam; // cParams entries
    ELEMDESC elemdescFunc;             // the result (VT_HRESULT when none)
    WORD wFuncFlags;
};

struct TLIBATTR {
    GUID guid;
    LCID lcid;
    int32_t syskind;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    WORD wLibFlags;
};

struct ITypeInfo : IUnknown {
    static constexpr IID iid = makeGuid("00020401-0000-0000-C000-000000000046");
    virtual HRESULT GetTypeAttr(TYPEATTR** out) = 0;
    virtual void ReleaseTypeAttr(TYPEATTR* attr) = 0;
    virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** out) = 0;
    virtual void ReleaseFuncDesc(FUNCDESC* desc) = 0;
    // names[0] is the member's name, then its parameters' names.
    virtual HRESULT GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* count) = 0;
    virtual HRESULT GetIDsOfNames(OLECHAR** names, UINT count, MEMBERID* ids) = 0;
    // instance is a pointer of the described interface (for a dispatch-only
    // interface: the object's IDispatch).
    virtual HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* excep, UINT* argErr) = 0;
    // id MEMBERID_NIL (-1) asks for the type itself. Any out may be null.
    virtual HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* helpContext,
                                     BSTR* helpFile) = 0;
    virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* out) = 0;
    virtual HRESULT GetImplTypeFlags(UINT index, int32_t* flags) = 0;
    virtual HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** out) = 0;
    virtual HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) = 0;

protected:
    ~ITypeInfo() = default;
};

inline constexpr MEMBERID MEMBERID_NIL = -1;

// Name binding on type information (kept for type information that must
// offer it; nothing in the system binds through it).
struct ITypeComp : IUnknown {
    static constexpr IID iid = makeGuid("00020403-0000-0000-C000-000000000046");
    virtual HRESULT Bind(OLECHAR* name, DWORD hash, WORD flags, ITypeInfo** info, void* desckind,
                         void* bindptr) = 0;
    virtual HRESULT BindType(OLECHAR* name, DWORD hash, ITypeInfo** info, ITypeComp** comp) = 0;

protected:
    ~ITypeComp() = default;
};

struct ITypeLib : IUnknown {
    static constexpr IID iid = makeGuid("00020402-0000-0000-C000-000000000046");
    virtual UINT GetTypeInfoCount() = 0;
    virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** out) = 0;
    virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) = 0;
    virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** out) = 0;
    virtual HRESULT GetLibAttr(TLIBATTR** out) = 0;
    virtual void ReleaseTLibAttr(TLIBATTR* attr) = 0;
    // index -1: the library itself.
    virtual HRESULT GetDocumentation(int32_t index, BSTR* name, BSTR* doc, DWORD* helpContext,
                                     BSTR* helpFile) = 0;

protected:
    ~ITypeLib() = default;
};

} // namespace plat::com
