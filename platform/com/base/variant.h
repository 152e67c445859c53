#pragma once
// VARIANT: a tagged value of one of the automation types, and the services
// that initialise, clear, copy and convert it. A VARIANT owns what it holds
// (a BSTR, a counted interface pointer, an array) unless it is by-reference.
#include "platform/com/base/bstr.h"
#include "platform/com/base/types.h"

namespace plat::com {

struct IUnknown;
struct IDispatch;
struct SAFEARRAY;
struct VARIANT;

// The automation Boolean: -1 true, 0 false. A type of its own (not a plain
// 16-bit integer) so that dispatch tables can tell it from VT_I2.
enum VARIANT_BOOL : int16_t { VARIANT_FALSE = 0, VARIANT_TRUE = -1 };
constexpr VARIANT_BOOL toVariantBool(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_CLSID = 72, // a class identifier (type descriptions only)
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        int64_t llVal;
        uint64_t ullVal;
        int32_t lVal;
        uint32_t ulVal;
        int32_t intVal;
        uint32_t uintVal;
        int16_t iVal;
        uint16_t uiVal;
        int8_t cVal;
        uint8_t bVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        int64_t* pllVal;
        uint64_t* pullVal;
        int32_t* plVal;
        uint32_t* pulVal;
        int32_t* pintVal;
        uint32_t* puintVal;
        int16_t* piVal;
        uint16_t* puiVal;
        int8_t* pcVal;
        uint8_t* pbVal;
        float* pfltVal;
        double* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        void* byref;
    };
};
using VARIANTARG = VARIANT;

// Flags of VariantChangeType.
inline constexpr uint16_t VARIANT_ALPHABOOL = 0x2; // BOOL to text as "True"/"False"

// Sets the type to VT_EMPTY (nothing is freed).
void VariantInit(VARIANT* v);
// Frees what the VARIANT owns and leaves it VT_EMPTY. DISP_E_BADVARTYPE for
// a type that is not an automation type (the VARIANT is left as it was);
// DISP_E_ARRAYISLOCKED when it holds a locked array.
HRESULT VariantClear(VARIANT* v);
// Clears dest, then copies src: BSTRs and arrays deeply, interfaces counted,
// by-reference values as the same pointers.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// As VariantCopy, but a by-reference src is copied as the value it refers to.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);

// The value a VARIANT holds or (when by-reference) refers to, as a
// by-value VARIANT that owns nothing and must not be cleared.
HRESULT VariantDerefView(const VARIANT* src, VARIANT* view);

// Converts src to type vt into dest (dest may equal src). On failure dest is
// unchanged: DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW or DISP_E_BADVARTYPE.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, uint16_t flags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, uint16_t flags, VARTYPE vt);

// The decimal separator that text conversions use for a locale. The default
// source answers '.'; the locale layer may install its own.
using DecimalSeparatorSource = char16_t (*)(LCID lcid);
void setDecimalSeparatorSource(DecimalSeparatorSource source);
char16_t decimalSeparator(LCID lcid);

// True when t (without VT_BYREF / VT_ARRAY) is a type a VARIANT may hold.
bool isVariantBaseType(VARTYPE t);

} // namespace plat::com
