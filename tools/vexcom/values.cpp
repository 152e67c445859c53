/*
 * Renders VARIANT results of late-bound calls in two forms, one line of text and JSON, which
 * follow the same path. plain first strips one reference level into an owned copy. Arrays are then
 * walked element by element through forEachElement, each element rendered recursively, and objects
 * are named through interfaceNameOf. showValue also serves writeValue as the fallback for values
 * JSON has no form for, such as arrays of other shapes and unlisted types. typeName gives the
 * short type labels.
 */
#include "tools/vexcom/values.h"

#include <charconv>
#include <cmath>
#include <functional>

#include "platform/com/base/safearray.h"
#include "platform/com/iface/dispatch.h"
#include "platform/com/iface/typeinfo.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"
#include "tools/vexcom/failures.h"

namespace vexcom {

using namespace plat::com;

namespace {

// std::to_chars without a format gives the shortest text that reads back to the same double, so
// 0.1 prints as "0.1" rather than to_string's "0.100000". Non-finite values get fixed words before
// that.
std::string shortest(double d) {
    if (!std::isfinite(d)) return std::isnan(d) ? "nan" : (d < 0 ? "-inf" : "inf");
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    return ec == std::errc() ? std::string(buf, end) : std::to_string(d);
}

// The elements of a one-dimensional array, each as a VARIANT (false for an
// array of any other shape or element type).
bool forEachElement(SAFEARRAY* a, VARTYPE element, const std::function<void(const VARIANT&)>& each) {
    // Only a one-dimensional array is walked, from lower to upper bound inclusive, so bounds need
    // not start at 0. An empty array (upper bound one below lower) yields no elements and still
    // returns true.
    if (!a || SafeArrayGetDim(a) != 1) return false;
    LONG lo = 0, hi = -1;
    if (failed(SafeArrayGetLBound(a, 1, &lo)) || failed(SafeArrayGetUBound(a, 1, &hi))) return false;
    for (LONG i = lo; i <= hi; ++i) {
        ComVariant item;
        VARIANT* v = item.get();
        if (element == VT_VARIANT) {
            // Variant elements are copied whole, type tag included.
            if (failed(SafeArrayGetElement(a, &i, v))) return false;
        } else {
            // Other elements are copied into the value union and then tagged with the array's
            // element type, so the callback sees a VARIANT of that type.
            if (failed(SafeArrayGetElement(a, &i, &v->llVal))) return false;
            v->vt = element;
        }
        // Each element is a fresh copy held by item and destroyed after the callback, so a
        // callback must not keep a reference to it.
        each(*v);
    }
    return true;
}

// The value with one level of reference taken away (a copy).
ComVariant plain(const VARIANT& v) {
    // VariantCopyInd follows one VT_BYREF level, so a reference to an i4 becomes a plain i4 and
    // the switches below only need plain type tags.
    ComVariant out;
    if (v.vt & VT_BYREF) VariantCopyInd(out.get(), &v);
    else VariantCopy(out.get(), &v);
    return out;
}

IUnknown* objectOf(const VARIANT& v) {
    // Only called for VT_DISPATCH and VT_UNKNOWN, the two tags whose pointers are read here.
    return (v.vt == VT_DISPATCH) ? static_cast<IUnknown*>(v.pdispVal) : v.punkVal;
}

// Works byte by byte on the UTF-8 text, replacing newline, carriage return and tab with a
// backslash and a letter. So "a", newline, "b" prints as the four characters a\nb.
std::string oneLine(const std::u16string_view text) {
    std::string s = vextool::utf8(text);
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '\n') out.append("\\n");
        else if (c == '\r') out.append("\\r");
        else if (c == '\t') out.append("\\t");
        else out.push_back(c);
    }
    return out;
}

} // namespace

// Asks for IDispatch, then its type information 0 with locale 0, and reads the type's own name
// through MEMBERID_NIL. Any failing step, or an object without type information, gives an empty
// name.
std::string interfaceNameOf(IUnknown* object) {
    if (!object) return {};
    ComPtr<IDispatch> d;
    if (failed(object->QueryInterface(IID_IDispatch, d.putVoid())) || !d) return {};
    UINT count = 0;
    if (failed(d->GetTypeInfoCount(&count)) || count == 0) return {};
    ComPtr<ITypeInfo> info;
    if (failed(d->GetTypeInfo(0, 0, info.put())) || !info) return {};
    ComBstr name;
    if (failed(info->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr))) return {};
    return vextool::utf8(name.view());
}

std::string typeName(VARTYPE vt) {
    // The array flag is handled first by recursing on the element type, so VT_ARRAY|VT_I4 reads
    // "array of i4". VT_BYREF is masked off and does not show.
    if (vt & VT_ARRAY) return "array of " + typeName(static_cast<VARTYPE>(vt & VT_TYPEMASK));
    switch (vt & VT_TYPEMASK) {
    case VT_EMPTY: return "empty";
    case VT_NULL: return "null";
    case VT_I1: return "i1";
    case VT_I2: return "i2";
    case VT_I4: return "i4";
    case VT_INT: return "int";
    case VT_I8: return "i8";
    case VT_UI1: return "ui1";
    case VT_UI2: return "ui2";
    case VT_UI4: return "ui4";
    case VT_UINT: return "uint";
    case VT_UI8: return "ui8";
    case VT_R4: return "r4";
    case VT_R8: return "r8";
    case VT_BSTR: return "bstr";
    case VT_BOOL: return "bool";
    case VT_ERROR: return "error";
    case VT_HRESULT: return "hresult";
    case VT_DISPATCH: return "dispatch";
    case VT_UNKNOWN: return "unknown";
    case VT_VARIANT: return "variant";
    // Unlisted base types are named by their number.
    default: return "type " + std::to_string(vt & VT_TYPEMASK);
    }
}

std::string showValue(const VARIANT& in) {
    // All rendering works on the dereferenced copy, so a by-reference argument shows as its value.
    ComVariant held = plain(in);
    const VARIANT& v = *held.get();
    if (v.vt & VT_ARRAY) {
        std::string out = "[";
        const bool ok = forEachElement(v.parray, static_cast<VARTYPE>(v.vt & VT_TYPEMASK), [&](const VARIANT& e) {
            // out holds more than "[" once an element is in, so the separator goes before every
            // element but the first.
            if (out.size() > 1) out.append(", ");
            out.append(showValue(e));
        });
        // A multi-dimensional or unreadable array is described by its dimension count instead, and
        // any elements already written are dropped.
        if (!ok) return "(array of " + std::to_string(v.parray ? SafeArrayGetDim(v.parray) : 0) + " dimensions)";
        return out + "]";
    }
    switch (v.vt) {
    case VT_EMPTY: return "(nothing)";
    case VT_NULL: return "null";
    case VT_BOOL: return v.boolVal != VARIANT_FALSE ? "true" : "false";
    // cVal is a char, which to_string prints as a number rather than as a character.
    case VT_I1: return std::to_string(v.cVal);
    case VT_I2: return std::to_string(v.iVal);
    case VT_I4:
    case VT_INT: return std::to_string(v.lVal);
    case VT_I8: return std::to_string(v.llVal);
    case VT_UI1: return std::to_string(v.bVal);
    case VT_UI2: return std::to_string(v.uiVal);
    case VT_UI4:
    case VT_UINT: return std::to_string(v.ulVal);
    case VT_UI8: return std::to_string(v.ullVal);
    case VT_R4: return shortest(v.fltVal);
    case VT_R8: return shortest(v.dblVal);
    case VT_BSTR: return oneLine(bstrView(v.bstrVal));
    case VT_ERROR:
    // VT_ERROR and VT_HRESULT both carry a result code in scode and show it in the same hex form
    // as failureText's suffix.
    case VT_HRESULT: return hexCode(v.scode);
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        IUnknown* o = objectOf(v);
        if (!o) return "(null object)";
        const std::string name = interfaceNameOf(o);
        return name.empty() ? "(object)" : "(object " + name + ")";
    }
    default: {
        ComVariant text;
        // Any other type is shown as its conversion to a string when VariantChangeType can make
        // one, else by its type name in parentheses.
        if (succeeded(VariantChangeType(text.get(), &v, 0, VT_BSTR))) return oneLine(bstrView(text.get()->bstrVal));
        return "(" + typeName(v.vt) + ")";
    }
    }
}

// Mirrors showValue's cases but writes typed JSON values. Cases JSON cannot hold are written as
// showValue's text in a string.
void writeValue(vextool::JsonWriter& json, const VARIANT& in) {
    ComVariant held = plain(in);
    const VARIANT& v = *held.get();
    if (v.vt & VT_ARRAY) {
        // Only one-dimensional arrays become JSON arrays; any other shape is written as
        // showValue's dimension description.
        if (!v.parray || SafeArrayGetDim(v.parray) != 1) {
            json.str(showValue(v)); // another shape: its description
            return;
        }
        json.beginArray();
        // Each element recurses into writeValue, so nested variant arrays become nested JSON
        // arrays.
        forEachElement(v.parray, static_cast<VARTYPE>(v.vt & VT_TYPEMASK), [&](const VARIANT& e) { writeValue(json, e); });
        json.endArray();
        return;
    }
    switch (v.vt) {
    case VT_EMPTY:
    // Empty and null both become JSON null, whereas the text form tells them apart.
    case VT_NULL: json.null(); return;
    case VT_BOOL: json.boolean(v.boolVal != VARIANT_FALSE); return;
    case VT_I1: json.num(int64_t{v.cVal}); return;
    case VT_I2: json.num(int64_t{v.iVal}); return;
    case VT_I4:
    case VT_INT: json.num(int64_t{v.lVal}); return;
    case VT_I8: json.num(v.llVal); return;
    case VT_UI1: json.num(int64_t{v.bVal}); return;
    case VT_UI2: json.num(int64_t{v.uiVal}); return;
    case VT_UI4:
    case VT_UINT: json.num(int64_t{v.ulVal}); return;
    case VT_UI8:
        // Values up to INT64_MAX stay exact integers. Larger ones are written as a double, which
        // rounds, e.g. 18446744073709551615 becomes about 1.8e19.
        if (v.ullVal <= static_cast<uint64_t>(INT64_MAX)) json.num(static_cast<int64_t>(v.ullVal));
        else json.num(static_cast<double>(v.ullVal));
        return;
    case VT_R4: json.num(static_cast<double>(v.fltVal)); return;
    case VT_R8: json.num(v.dblVal); return;
    // Strings go to the writer without oneLine's escaping.
    case VT_BSTR: json.str(bstrView(v.bstrVal)); return;
    case VT_ERROR:
    case VT_HRESULT: json.str(hexCode(v.scode)); return;
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        IUnknown* o = objectOf(v);
        if (!o) {
            json.null();
            return;
        }
        // The name is empty when the object gives no type information.
        json.beginObject().key("object").str(interfaceNameOf(o)).endObject();
        return;
    }
    // Unlisted types fall back to the text form as a string.
    default: json.str(showValue(v)); return;
    }
}

} // namespace vexcom
