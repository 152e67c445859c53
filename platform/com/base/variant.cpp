/*
 * Implements the lifetime services of VARIANT. VariantInit resets the tag and union. VariantClear
 * releases whatever a by-value VARIANT owns. VariantCopy and VariantCopyInd build the new value in
 * a temporary through copyValue before clearing dest. derefView turns a by-reference VARIANT into
 * a non-owning by-value view, which VariantCopyInd then copies and VariantDerefView hands out.
 * validType checks the tag before anything is cleared or copied.
 */
#include "platform/com/base/variant.h"

#include "platform/com/base/safearray.h"
#include "platform/com/iface/dispatch.h"

namespace plat::com {

bool isVariantBaseType(VARTYPE t) {
    switch (t) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_BSTR:
    case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_VARIANT: case VT_UNKNOWN: case VT_I1:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
        return true;
    default:
        return false;
    }
}

namespace {

// A type a VARIANT may hold: a base type, by reference, or an array of one.
bool validType(VARTYPE vt) {
    VARTYPE base = vt & VT_TYPEMASK;
    // Any bit outside the type mask and the two modifier flags makes the tag invalid: VT_ARRAY |
    // VT_I4 (0x2003) passes, while a tag with bit 0x1000 set does not.
    if (vt & ~(VT_TYPEMASK | VT_ARRAY | VT_BYREF)) return false;
    if (!isVariantBaseType(base)) return false;
    // Empty and null have no storage, so neither can be an array element or be referred to.
    if ((vt & VT_ARRAY) && (base == VT_EMPTY || base == VT_NULL)) return false;
    if ((vt & VT_BYREF) && (base == VT_EMPTY || base == VT_NULL)) return false;
    // A VARIANT never holds a VARIANT by value.
    if (base == VT_VARIANT && !(vt & (VT_BYREF | VT_ARRAY))) return false;
    return true;
}

} // namespace

void VariantInit(VARIANT* v) {
    if (!v) return;
    v->vt = VT_EMPTY;
    v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
    // No union member is wider than 64 bits, so zeroing llVal clears the whole value and pointer
    // members read as null.
    v->llVal = 0;
}

HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    if (!validType(v->vt)) return DISP_E_BADVARTYPE;
    // By-reference values point at storage owned elsewhere, so only the tag is reset for them.
    if (!(v->vt & VT_BYREF)) {
        if (v->vt & VT_ARRAY) {
            if (v->parray) {
                // A failed destroy returns before VariantInit, so the VARIANT still holds its
                // array.
                HRESULT hr = SafeArrayDestroy(v->parray);
                if (failed(hr)) return hr;
            }
        } else if (v->vt == VT_BSTR) {
            SysFreeString(v->bstrVal);
        } else if (v->vt == VT_UNKNOWN) {
            if (v->punkVal) v->punkVal->Release();
        } else if (v->vt == VT_DISPATCH) {
            if (v->pdispVal) v->pdispVal->Release();
        }
    }
    VariantInit(v);
    return S_OK;
}

namespace {

// Copies src's value (already known valid and not by-reference when
// deref is set) into a fresh VARIANT.
HRESULT copyValue(VARIANT& out, const VARIANT& src) {
    VariantInit(&out);
    out.vt = src.vt;
    // The raw 64-bit copy carries every scalar and every pointer; the branches below only replace
    // or count what the copy must own.
    out.llVal = src.llVal;
    if (src.vt & VT_BYREF) return S_OK;
    if (src.vt & VT_ARRAY) {
        out.parray = nullptr;
        if (src.parray) {
            HRESULT hr = SafeArrayCopy(src.parray, &out.parray);
            if (failed(hr)) {
                VariantInit(&out);
                return hr;
            }
        }
    } else if (src.vt == VT_BSTR) {
        if (src.bstrVal) {
            out.bstrVal = SysAllocStringLen(src.bstrVal, SysStringLen(src.bstrVal));
            if (!out.bstrVal) {
                VariantInit(&out);
                return E_OUTOFMEMORY;
            }
        }
    } else if (src.vt == VT_UNKNOWN) {
        // out already holds the same pointer from the union copy; this reference is the one the
        // copy owns.
        if (out.punkVal) out.punkVal->AddRef();
    } else if (src.vt == VT_DISPATCH) {
        if (out.pdispVal) out.pdispVal->AddRef();
    }
    return S_OK;
}

// The value a by-reference VARIANT refers to, as a by-value VARIANT that
// does not own anything (a view).
HRESULT derefView(const VARIANT& src, VARIANT& view) {
    VariantInit(&view);
    if (!(src.vt & VT_BYREF)) {
        view = src;
        return S_OK;
    }
    if (!src.byref) return E_INVALIDARG;
    VARTYPE base = src.vt & ~VT_BYREF;
    if (base == VT_VARIANT) {
        const VARIANT& inner = *src.pvarVal;
        // Only one level of VT_BYREF | VT_VARIANT is followed; an inner VARIANT that again refers
        // to a VARIANT is refused, so the recursion stops at depth two.
        if (inner.vt == (VT_BYREF | VT_VARIANT)) return E_INVALIDARG;
        return derefView(inner, view);
    }
    view.vt = base;
    if (base & VT_ARRAY) {
        view.parray = *src.pparray;
        return S_OK;
    }
    // Each case reads through the pointer of its own width, with VT_INT and VT_UINT sharing the
    // 32-bit members; strings and interfaces are taken without copying or AddRef.
    switch (base) {
    case VT_I1: view.cVal = *src.pcVal; break;
    case VT_UI1: view.bVal = *src.pbVal; break;
    case VT_I2: view.iVal = *src.piVal; break;
    case VT_UI2: view.uiVal = *src.puiVal; break;
    case VT_BOOL: view.boolVal = *src.pboolVal; break;
    case VT_I4: case VT_INT: view.lVal = *src.plVal; break;
    case VT_UI4: case VT_UINT: view.ulVal = *src.pulVal; break;
    case VT_ERROR: view.scode = *src.pscode; break;
    case VT_I8: view.llVal = *src.pllVal; break;
    case VT_UI8: view.ullVal = *src.pullVal; break;
    case VT_R4: view.fltVal = *src.pfltVal; break;
    case VT_R8: view.dblVal = *src.pdblVal; break;
    case VT_BSTR: view.bstrVal = *src.pbstrVal; break;
    case VT_UNKNOWN: view.punkVal = *src.ppunkVal; break;
    case VT_DISPATCH: view.pdispVal = *src.ppdispVal; break;
    default: return DISP_E_BADVARTYPE;
    }
    return S_OK;
}

} // namespace

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src) return E_INVALIDARG;
    if (!validType(src->vt)) return DISP_E_BADVARTYPE;
    if (dest == src) return S_OK;
    VARIANT tmp;
    // The copy is complete before dest is cleared, so a failed allocation leaves dest as it was;
    // if clearing dest fails, the fresh copy is released instead.
    HRESULT hr = copyValue(tmp, *src);
    if (failed(hr)) return hr;
    hr = VariantClear(dest);
    if (failed(hr)) {
        VariantClear(&tmp);
        return hr;
    }
    *dest = tmp;
    return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src) return E_INVALIDARG;
    if (!validType(src->vt)) return DISP_E_BADVARTYPE;
    VARIANT view;
    HRESULT hr = derefView(*src, view);
    if (failed(hr)) return hr;
    VARIANT tmp;
    hr = copyValue(tmp, view);
    if (failed(hr)) return hr;
    hr = VariantClear(dest);
    if (failed(hr)) {
        VariantClear(&tmp);
        return hr;
    }
    *dest = tmp;
    return S_OK;
}

HRESULT VariantDerefView(const VARIANT* src, VARIANT* view) {
    if (!src || !view) return E_INVALIDARG;
    return derefView(*src, *view);
}

// The strings are freed first, then the whole structure is value-initialised, so scode, the help
// context and the deferred fill-in pointer are reset too.
void clearExcepInfo(EXCEPINFO* e) {
    if (!e) return;
    SysFreeString(e->bstrSource);
    SysFreeString(e->bstrDescription);
    SysFreeString(e->bstrHelpFile);
    *e = EXCEPINFO{};
}

} // namespace plat::com
