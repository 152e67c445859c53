#pragma once
// SAFEARRAY: a self-describing array of automation values with one or more
// dimensions. Bounds are stored in the order they were given at creation
// (dimension 1 first) and elements are laid out with dimension 1 varying
// fastest. Arrays of BSTRs, interfaces and VARIANTs own their elements.
#include "platform/com/base/variant.h"

namespace plat::com {

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

struct SAFEARRAY {
    uint16_t cDims;
    uint16_t fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    VARTYPE vt;
    SAFEARRAYBOUND rgsabound[1]; // cDims entries follow in memory
};

inline constexpr uint16_t FADF_HAVEVARTYPE = 0x0080;
inline constexpr uint16_t FADF_BSTR = 0x0100;
inline constexpr uint16_t FADF_UNKNOWN = 0x0200;
inline constexpr uint16_t FADF_DISPATCH = 0x0400;
inline constexpr uint16_t FADF_VARIANT = 0x0800;

// Element types: I1, UI1, I2, UI2, I4, UI4, INT, UINT, I8, UI8, R4, R8, BOOL,
// ERROR, BSTR, DISPATCH, UNKNOWN, VARIANT. Any other type, no dimension or
// an allocation failure gives null. Elements start zeroed (empty VARIANTs).
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
// Releases the elements and the array; DISP_E_ARRAYISLOCKED while locked
// (nothing is freed then). Null is harmless.
HRESULT SafeArrayDestroy(SAFEARRAY* psa);
// A deep copy (BSTRs copied, interfaces counted, VARIANTs copied).
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** out);

UINT SafeArrayGetDim(SAFEARRAY* psa);
UINT SafeArrayGetElemsize(SAFEARRAY* psa);
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* vt);
// nDim counts from 1. DISP_E_BADINDEX for a dimension that does not exist.
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* out);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* out);

HRESULT SafeArrayLock(SAFEARRAY* psa);
HRESULT SafeArrayUnlock(SAFEARRAY* psa); // E_UNEXPECTED when not locked
// Locks the array and gives its data; UnaccessData unlocks.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);

// indices holds one index per dimension, dimension 1 first.
// value: for BSTR the BSTR itself (copied), for DISPATCH/UNKNOWN the pointer
// (counted), for VARIANT a VARIANT* (copied), otherwise a pointer to the value.
// The replaced element is released. DISP_E_BADINDEX out of bounds.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* indices, const void* value);
// out: a pointer to storage of the element type; receives a copy that the
// caller owns (BSTR copied, interface counted, VARIANT copied).
HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* indices, void* out);
// The address of an element (no copy, no lock).
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, const LONG* indices, void** out);

// Element size for an element type, 0 when it is not one.
ULONG safeArrayElementSize(VARTYPE vt);

// Number of arrays currently allocated in the process (diagnostics, tests).
long long liveSafeArrayCount();

} // namespace plat::com
