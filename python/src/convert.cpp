/*
 * Converts values between Python objects and VARIANTs for the extension's calls. toVariant tests a
 * value's type in a fixed order and recurses for sequences, numpy arrays and bytes, building
 * VT_ARRAY|VT_VARIANT vectors through toSafeArray. fromVariant reads through by-reference VARIANTs
 * and sends arrays to fromSafeArray. fromSafeArray copies numeric arrays into numpy arrays and
 * turns other arrays into nested lists, read element by element with elementAt.
 */
#include "python/src/convert.h"

#include <pybind11/numpy.h>

#include <cstring>
#include <vector>

#include "platform/com/base/safearray.h"
#include "platform/text/utf.h"
#include "python/src/late_object.h"

namespace vexpy {

using namespace plat::com;

std::u16string wide(std::string_view s) { return plat::utf8ToUtf16(s); }
std::string narrow(std::u16string_view s) { return plat::utf16ToUtf8(s); }

namespace {

// numpy's name of a numeric SAFEARRAY element type; null for others.
const char* numpyType(VARTYPE vt) {
    switch (vt) {
    case VT_I1: return "int8";
    case VT_UI1: return "uint8";
    case VT_I2: return "int16";
    case VT_UI2: return "uint16";
    case VT_I4:
    case VT_INT:
    // VT_ERROR holds a 32-bit status code, so its arrays read as int32.
    case VT_ERROR: return "int32";
    case VT_UI4:
    case VT_UINT: return "uint32";
    case VT_I8: return "int64";
    case VT_UI8: return "uint64";
    case VT_R4: return "float32";
    case VT_R8: return "float64";
    default: return nullptr;
    }
}

// Element i (flat, dimension 1 fastest) of a non-numeric array.
py::object elementAt(SAFEARRAY* sa, VARTYPE vt, size_t i) {
    // Elements lie cbElements apart from pvData, so i is a flat index across all dimensions.
    const auto* base = static_cast<const uint8_t*>(sa->pvData) + i * sa->cbElements;
    VARIANT v;
    VariantInit(&v);
    switch (vt) {
    case VT_VARIANT: return fromVariant(*reinterpret_cast<const VARIANT*>(base));
    case VT_BSTR: v.vt = VT_BSTR; v.bstrVal = *reinterpret_cast<const BSTR*>(base); break;
    case VT_DISPATCH: v.vt = VT_DISPATCH; v.pdispVal = *reinterpret_cast<IDispatch* const*>(base); break;
    case VT_UNKNOWN: v.vt = VT_UNKNOWN; v.punkVal = *reinterpret_cast<IUnknown* const*>(base); break;
    case VT_BOOL: v.vt = VT_BOOL; std::memcpy(&v.boolVal, base, sizeof v.boolVal); break;
    default: return py::none();
    }
    return fromVariant(v); // v is a view: owns nothing, not cleared
}

// Nested lists over dimensions d..cDims-1 (the last dimension outermost).
py::object nested(SAFEARRAY* sa, VARTYPE vt, int dim, size_t offset, size_t stride) {
    const size_t n = sa->rgsabound[dim].cElements;
    if (dim == 0) {
        py::list out;
        for (size_t i = 0; i < n; ++i) out.append(elementAt(sa, vt, offset + i));
        return out;
    }
    size_t inner = 1;
    // inner is the element count of one slice at dimension dim. Example: with rgsabound[0] of 3
    // and rgsabound[1] of 2, the outer list holds 2 lists, built from offsets 0 and 3, and each
    // holds 3 elements.
    for (int d = 0; d < dim; ++d) inner *= sa->rgsabound[d].cElements;
    py::list out;
    for (size_t i = 0; i < n; ++i) out.append(nested(sa, vt, dim - 1, offset + i * inner, stride));
    return out;
}

py::object fromSafeArray(SAFEARRAY* sa) {
    if (!sa) return py::none();
    VARTYPE vt = VT_EMPTY;
    if (failed(SafeArrayGetVartype(sa, &vt))) throw py::type_error("an array of an unknown element type");
    const int dims = sa->cDims;
    if (dims == 0) return py::list();
    if (const char* type = numpyType(vt)) {
        // A copy, shaped as the array's dimensions in order (dimension 1
        // varies fastest: Fortran order).
        std::vector<py::ssize_t> shape(static_cast<size_t>(dims));
        std::vector<py::ssize_t> strides(static_cast<size_t>(dims));
        // Example: float64 with 3 elements in rgsabound[0] and 2 in rgsabound[1] gives shape [3,
        // 2] and byte strides [8, 24].
        py::ssize_t step = sa->cbElements;
        for (int d = 0; d < dims; ++d) {
            shape[static_cast<size_t>(d)] = sa->rgsabound[d].cElements;
            strides[static_cast<size_t>(d)] = step;
            step *= sa->rgsabound[d].cElements;
        }
        py::array view(py::dtype(type), shape, strides, sa->pvData, py::none());
        // The array built over pvData uses the SAFEARRAY's memory. copy() gives the result its own
        // data, so it stays valid after the SAFEARRAY is freed.
        return view.attr("copy")();
    }
    // VARIANT_BOOL has no numpy type here, so a one-dimension array of it reads as a flat list of
    // bools.
    if (vt == VT_BOOL && dims == 1) {
        py::list out;
        for (size_t i = 0; i < sa->rgsabound[0].cElements; ++i) out.append(elementAt(sa, vt, i));
        return out;
    }
    // Dimension 1 innermost: a[i][j] is element (j, i) for two dimensions,
    // as the rows of a rows-by-columns array read naturally.
    return nested(sa, vt, dims - 1, 0, 1);
}

SAFEARRAY* toSafeArray(py::sequence seq) {
    const size_t n = py::len(seq);
    // The vector is zero-based, and an empty sequence gives an array of zero elements.
    SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(n));
    if (!sa) throw std::bad_alloc();
    auto* items = static_cast<VARIANT*>(sa->pvData);
    try {
        for (size_t i = 0; i < n; ++i) toVariant(seq[i], &items[i]);
    } catch (...) {
        // Destroying the array also clears the VARIANTs already filled, which releases their
        // strings and references.
        SafeArrayDestroy(sa);
        throw;
    }
    return sa;
}

} // namespace

void toVariant(py::handle value, VARIANT* out) {
    VariantInit(out);
    if (value.is_none()) return;
    // This test comes before the int test because Python's bool is a subclass of int; otherwise
    // True would become VT_I4 1.
    if (py::isinstance<py::bool_>(value)) {
        out->vt = VT_BOOL;
        out->boolVal = value.cast<bool>() ? VARIANT_TRUE : VARIANT_FALSE;
        return;
    }
    if (py::isinstance<py::int_>(value)) {
        const long long v = value.cast<long long>(); // OverflowError beyond 64 bits
        // Example: 2147483647 stays VT_I4, 2147483648 becomes VT_I8, and -2147483648 stays VT_I4.
        if (v >= INT32_MIN && v <= INT32_MAX) {
            out->vt = VT_I4;
            out->lVal = static_cast<int32_t>(v);
        } else {
            out->vt = VT_I8;
            out->llVal = v;
        }
        return;
    }
    if (py::isinstance<py::float_>(value)) {
        out->vt = VT_R8;
        out->dblVal = value.cast<double>();
        return;
    }
    if (py::isinstance<py::str>(value)) {
        const std::u16string s = wide(value.cast<std::string>());
        // vt is set only after the allocation succeeds, so a throw leaves *out empty.
        out->bstrVal = allocBstr(s);
        if (!out->bstrVal) throw std::bad_alloc();
        out->vt = VT_BSTR;
        return;
    }
    if (LateObject* o = LateObject::fromPython(value)) {
        IDispatch* d = o->dispatch();
        IUnknown* u = o->unknown();
        // IDispatch is preferred, and the AddRef gives *out its own reference.
        if (d) {
            out->vt = VT_DISPATCH;
            out->pdispVal = d;
            d->AddRef();
        } else {
            out->vt = VT_UNKNOWN;
            out->punkVal = u;
            if (u) u->AddRef();
        }
        return;
    }
    // numpy arrays (one dimension and more): as the nested lists they hold;
    // bytes and bytearray: as lists of their bytes.
    if (py::hasattr(value, "ndim") && py::hasattr(value, "tolist") && value.attr("ndim").cast<int>() > 0) {
        toVariant(value.attr("tolist")(), out);
        return;
    }
    if (py::isinstance<py::bytes>(value) || PyByteArray_Check(value.ptr())) {
        // Each byte becomes an int, so bytes arrive as a VT_ARRAY of VT_I4 VARIANTs.
        toVariant(py::list(py::reinterpret_borrow<py::object>(value)), out);
        return;
    }
    // numpy scalars and anything else that is a number.
    if (py::hasattr(value, "__index__")) {
        toVariant(py::int_(py::reinterpret_borrow<py::object>(value)), out);
        return;
    }
    // Sequences are left to the list and tuple branch below, even when they offer __float__.
    if (py::hasattr(value, "__float__") && !py::isinstance<py::sequence>(value)) {
        toVariant(py::float_(py::reinterpret_borrow<py::object>(value)), out);
        return;
    }
    if (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value)) {
        out->parray = toSafeArray(py::reinterpret_borrow<py::sequence>(value));
        out->vt = VT_ARRAY | VT_VARIANT;
        return;
    }
    throw py::type_error("vexauto cannot pass a value of type " +
                         py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>());
}

void toArgument(py::handle value, VARTYPE declared, VARIANT* out) {
    const VARTYPE base = static_cast<VARTYPE>(declared & ~VT_BYREF);
    // VT_BYREF is stripped first, so a by-reference object parameter also gets a typed null
    // instead of VT_EMPTY.
    if (value.is_none() && (base == VT_DISPATCH || base == VT_UNKNOWN)) {
        VariantInit(out);
        out->vt = base;
        out->punkVal = nullptr; // pdispVal shares the slot
        return;
    }
    toVariant(value, out);
}

py::object fromVariant(const VARIANT& in) {
    VARIANT v;
    // The view reads through VT_BYREF, so plain and by-reference VARIANTs both take the switch
    // below.
    if (failed(VariantDerefView(&in, &v))) throw py::type_error("a value of an unknown type");
    if (v.vt & VT_ARRAY) return fromSafeArray(v.parray);
    switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL: return py::none();
    case VT_I1: return py::int_(v.cVal);
    case VT_UI1: return py::int_(v.bVal);
    case VT_I2: return py::int_(v.iVal);
    case VT_UI2: return py::int_(v.uiVal);
    case VT_I4:
    case VT_INT: return py::int_(v.lVal);
    case VT_UI4:
    case VT_UINT: return py::int_(v.ulVal);
    case VT_I8: return py::int_(v.llVal);
    case VT_UI8: return py::int_(v.ullVal);
    case VT_R4: return py::float_(v.fltVal);
    case VT_R8: return py::float_(v.dblVal);
    // Any value other than VARIANT_FALSE reads as true.
    case VT_BOOL: return py::bool_(v.boolVal != VARIANT_FALSE);
    // The code is cast to unsigned, so a failure code such as 0x80004005 reads as a positive int.
    case VT_ERROR: return py::int_(static_cast<uint32_t>(v.scode));
    case VT_BSTR: return py::str(narrow(bstrView(v.bstrVal)));
    case VT_DISPATCH: return v.pdispVal ? wrapObject(v.pdispVal) : py::none();
    case VT_UNKNOWN: return v.punkVal ? wrapObject(v.punkVal) : py::none();
    default: throw py::type_error("vexauto cannot read a value of type " + std::to_string(v.vt));
    }
}

} // namespace vexpy
