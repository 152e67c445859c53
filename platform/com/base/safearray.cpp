/*
 * Implements SAFEARRAY creation, copying, locking and element access over one calloc'd header plus
 * one data block. The header holds the element type, size and per-dimension bounds, and everything
 * else reads those fields. Element ownership depends on vt: BSTR, interface and VARIANT elements
 * are copied in, AddRef'd and released through copyElement and releaseElement. Other types are
 * moved as raw bytes. Lock counts gate destruction, and a process-wide counter tracks how many
 * arrays are live.
 */
#include "platform/com/base/safearray.h"

#include "platform/com/iface/dispatch.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace plat::com {

namespace {

// Incremented only by a successful SafeArrayCreate and decremented only by a successful
// SafeArrayDestroy; it is a plain tally, so relaxed ordering suffices.
std::atomic<long long> g_live{0};

// rgsabound is declared with one entry, but headerSize allocates room for cDims entries, so
// indexing beyond 0 stays inside the block.
SAFEARRAYBOUND* boundsOf(SAFEARRAY* psa) { return psa->rgsabound; }

size_t headerSize(UINT cDims) {
    // For example, cDims=3 adds two extra bounds after the struct's built-in one.
    return sizeof(SAFEARRAY) + (cDims > 1 ? (cDims - 1) * sizeof(SAFEARRAYBOUND) : 0);
}

// FADF_HAVEVARTYPE is always set; the owning element kinds also get their own flag.
uint16_t featuresFor(VARTYPE vt) {
    switch (vt) {
    case VT_BSTR: return FADF_HAVEVARTYPE | FADF_BSTR;
    case VT_UNKNOWN: return FADF_HAVEVARTYPE | FADF_UNKNOWN;
    case VT_DISPATCH: return FADF_HAVEVARTYPE | FADF_DISPATCH;
    case VT_VARIANT: return FADF_HAVEVARTYPE | FADF_VARIANT;
    default: return FADF_HAVEVARTYPE;
    }
}

// The product of every dimension's cElements, so any zero-length dimension gives 0 elements.
size_t elementCount(SAFEARRAY* psa) {
    size_t n = 1;
    for (UINT d = 0; d < psa->cDims; ++d) n *= boundsOf(psa)[d].cElements;
    return n;
}

// Each element is released according to vt and the storage is then zeroed. The data block is left
// holding empty elements rather than dangling pointers.
void releaseElements(SAFEARRAY* psa) {
    size_t n = elementCount(psa);
    char* data = static_cast<char*>(psa->pvData);
    for (size_t i = 0; i < n; ++i) {
        void* e = data + i * psa->cbElements;
        switch (psa->vt) {
        case VT_BSTR: SysFreeString(*static_cast<BSTR*>(e)); break;
        case VT_UNKNOWN:
            if (auto* p = *static_cast<IUnknown**>(e)) p->Release();
            break;
        case VT_DISPATCH:
            if (auto* p = *static_cast<IDispatch**>(e)) p->Release();
            break;
        case VT_VARIANT: VariantClear(static_cast<VARIANT*>(e)); break;
        default: break;
        }
    }
    std::memset(data, 0, n * psa->cbElements);
}

// Copies one element of type vt from src storage into dst storage (dst is
// assumed empty/zeroed).
HRESULT copyElement(VARTYPE vt, void* dst, const void* src, ULONG size) {
    // BSTRs are duplicated, with a null source staying null without an allocation. Interfaces are
    // AddRef'd and VARIANTs are deep-copied. Other types are copied byte for byte.
    switch (vt) {
    case VT_BSTR: {
        BSTR s = *static_cast<const BSTR*>(src);
        BSTR c = nullptr;
        if (s && !(c = SysAllocStringLen(s, SysStringLen(s)))) return E_OUTOFMEMORY;
        *static_cast<BSTR*>(dst) = c;
        return S_OK;
    }
    case VT_UNKNOWN: {
        IUnknown* p = *static_cast<IUnknown* const*>(src);
        if (p) p->AddRef();
        *static_cast<IUnknown**>(dst) = p;
        return S_OK;
    }
    case VT_DISPATCH: {
        IDispatch* p = *static_cast<IDispatch* const*>(src);
        if (p) p->AddRef();
        *static_cast<IDispatch**>(dst) = p;
        return S_OK;
    }
    case VT_VARIANT: {
        VARIANT* d = static_cast<VARIANT*>(dst);
        VariantInit(d);
        return VariantCopy(d, static_cast<const VARIANT*>(src));
    }
    default:
        std::memcpy(dst, src, size);
        return S_OK;
    }
}

void releaseElement(VARTYPE vt, void* e) {
    switch (vt) {
    case VT_BSTR: SysFreeString(*static_cast<BSTR*>(e)); break;
    case VT_UNKNOWN:
        if (auto* p = *static_cast<IUnknown**>(e)) p->Release();
        break;
    case VT_DISPATCH:
        if (auto* p = *static_cast<IDispatch**>(e)) p->Release();
        break;
    case VT_VARIANT: VariantClear(static_cast<VARIANT*>(e)); break;
    default: break;
    }
}

} // namespace

// A return of 0 marks an unsupported type, and SafeArrayCreate rejects it.
ULONG safeArrayElementSize(VARTYPE vt) {
    switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: case VT_R4: return 4;
    case VT_I8: case VT_UI8: case VT_R8: return 8;
    case VT_BSTR: return sizeof(BSTR);
    case VT_UNKNOWN: return sizeof(IUnknown*);
    case VT_DISPATCH: return sizeof(IDispatch*);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
    }
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* bounds) {
    ULONG size = safeArrayElementSize(vt);
    // cDims must fit the 16-bit header field.
    if (!size || cDims == 0 || cDims > 0xFFFF || !bounds) return nullptr;
    size_t count = 1;
    for (UINT d = 0; d < cDims; ++d) {
        // The check runs before the multiply, so the running product can never wrap; it caps
        // arrays at 2^40 elements. For example, bounds of 2^20 and then 2^21 fail, since 2^40/2^21
        // = 2^19 < 2^20. Zero-length dimensions skip the division.
        if (bounds[d].cElements && count > (size_t(1) << 40) / bounds[d].cElements) return nullptr;
        count *= bounds[d].cElements;
    }
    // calloc zeroes the header, so cLocks starts at 0.
    auto* psa = static_cast<SAFEARRAY*>(std::calloc(1, headerSize(cDims)));
    if (!psa) return nullptr;
    psa->cDims = static_cast<uint16_t>(cDims);
    psa->fFeatures = featuresFor(vt);
    psa->cbElements = size;
    psa->vt = vt;
    for (UINT d = 0; d < cDims; ++d) boundsOf(psa)[d] = bounds[d];
    // A zero-element array still gets a one-element block, so pvData is non-null; zeroed data
    // means null BSTRs and interfaces.
    psa->pvData = std::calloc(count ? count : 1, size);
    if (!psa->pvData) {
        std::free(psa);
        return nullptr;
    }
    g_live.fetch_add(1, std::memory_order_relaxed);
    return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    SAFEARRAYBOUND b{cElements, lLbound};
    return SafeArrayCreate(vt, 1, &b);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (!psa) return S_OK;
    // A locked array is left completely untouched.
    if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
    releaseElements(psa);
    std::free(psa->pvData);
    std::free(psa);
    g_live.fetch_sub(1, std::memory_order_relaxed);
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!psa) return S_OK;
    // The copy reuses the source's type and bounds and starts unlocked with zeroed elements, which
    // meets copyElement's precondition.
    SAFEARRAY* c = SafeArrayCreate(psa->vt, psa->cDims, boundsOf(psa));
    if (!c) return E_OUTOFMEMORY;
    size_t n = elementCount(psa);
    const char* from = static_cast<const char*>(psa->pvData);
    char* to = static_cast<char*>(c->pvData);
    for (size_t i = 0; i < n; ++i) {
        HRESULT hr = copyElement(psa->vt, to + i * c->cbElements, from + i * psa->cbElements, psa->cbElements);
        if (failed(hr)) {
            // Destroying the partial copy releases the elements already copied.
            SafeArrayDestroy(c);
            return hr;
        }
    }
    *out = c;
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* vt) {
    if (!psa || !vt) return E_INVALIDARG;
    *vt = psa->vt;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* out) {
    if (!psa || !out) return E_INVALIDARG;
    if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
    *out = boundsOf(psa)[nDim - 1].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* out) {
    if (!psa || !out) return E_INVALIDARG;
    if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
    const SAFEARRAYBOUND& b = boundsOf(psa)[nDim - 1];
    *out = static_cast<LONG>(static_cast<int64_t>(b.lLbound) + b.cElements - 1);
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    // AccessData uses this same counter, so Lock/Unlock and AccessData/UnaccessData must balance
    // before Destroy will succeed.
    ++psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    if (psa->cLocks == 0) return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data) {
    if (!psa || !data) return E_INVALIDARG;
    ++psa->cLocks;
    *data = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, const LONG* indices, void** out) {
    if (!psa || !indices || !out) return E_INVALIDARG;
    // Dimension 1 varies fastest, and stride is the product of the earlier dimensions' lengths.
    // For example, bounds {3, lb 1} and {4, lb 0} with indices {2, 3} give an offset of 1 + 3*3 =
    // 10 elements. indices must hold cDims entries.
    size_t offset = 0, stride = 1;
    for (UINT d = 0; d < psa->cDims; ++d) {
        const SAFEARRAYBOUND& b = boundsOf(psa)[d];
        int64_t rel = static_cast<int64_t>(indices[d]) - b.lLbound;
        if (rel < 0 || rel >= static_cast<int64_t>(b.cElements)) return DISP_E_BADINDEX;
        offset += static_cast<size_t>(rel) * stride;
        stride *= b.cElements;
    }
    *out = static_cast<char*>(psa->pvData) + offset * psa->cbElements;
    return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* indices, const void* value) {
    void* slot = nullptr;
    HRESULT hr = SafeArrayPtrOfIndex(psa, indices, &slot);
    if (failed(hr)) return hr;
    // BSTR and interface elements are passed as the pointer itself.
    const void* src = value;
    BSTR b = nullptr;
    IUnknown* u = nullptr;
    IDispatch* dp = nullptr;
    switch (psa->vt) {
    // The pointer value is wrapped in a local, so copyElement reads it like a stored element; null
    // is allowed for these types.
    case VT_BSTR: b = static_cast<BSTR>(const_cast<void*>(value)); src = &b; break;
    case VT_UNKNOWN: u = static_cast<IUnknown*>(const_cast<void*>(value)); src = &u; break;
    case VT_DISPATCH: dp = static_cast<IDispatch*>(const_cast<void*>(value)); src = &dp; break;
    default:
        if (!value) return E_INVALIDARG;
        break;
    }
    // Sized and aligned for a VARIANT to hold any element type.
    alignas(VARIANT) unsigned char fresh[sizeof(VARIANT)] = {};
    // The new copy is made before the old element is released. A failed copy leaves the slot
    // intact, and storing an element's own current value cannot free it before the copy is taken.
    hr = copyElement(psa->vt, fresh, src, psa->cbElements);
    if (failed(hr)) return hr;
    releaseElement(psa->vt, slot);
    std::memcpy(slot, fresh, psa->cbElements);
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* indices, void* out) {
    if (!out) return E_INVALIDARG;
    void* slot = nullptr;
    HRESULT hr = SafeArrayPtrOfIndex(psa, indices, &slot);
    if (failed(hr)) return hr;
    // copyElement treats out as empty, so any previous contents of out are overwritten without
    // being released.
    return copyElement(psa->vt, out, slot, psa->cbElements);
}

long long liveSafeArrayCount() { return g_live.load(std::memory_order_relaxed); }

} // namespace plat::com
