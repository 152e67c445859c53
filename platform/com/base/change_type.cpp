// Value conversion between automation types: numbers with range checks
// (floating values rounded half to even), BOOL as -1/0, text parsed and
// written with the locale's decimal separator, objects by interface query.
#include "platform/com/base/variant.h"

#include "platform/com/iface/dispatch.h"
#include "platform/text/number.h"
#include "platform/text/utf.h"

#include <atomic>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <string>

namespace plat::com {

namespace {

// Used while no source is set or after a null one is set, giving '.' for every locale.
char16_t defaultSeparator(LCID) { return u'.'; }
std::atomic<DecimalSeparatorSource> g_separatorSource{&defaultSeparator};

// One number in one of three views; only the field that kind names holds it. UInt holds VT_UI8
// values and parsed text above INT64_MAX.
struct Num {
    enum Kind { Int, UInt, Real } kind = Int;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
};

bool isNumeric(VARTYPE t) {
    switch (t) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_INT:
    case VT_UINT: case VT_I8: case VT_UI8: case VT_R4: case VT_R8:
        return true;
    default:
        return false;
    }
}

// Every integer type and BOOL fit int64 and go to Int; VT_UI4 is widened from its unsigned member,
// so 4294967295 stays positive. Any other type gives Int 0.
Num numOf(const VARIANT& v) {
    Num n;
    switch (v.vt) {
    case VT_I1: n.i = v.cVal; break;
    case VT_UI1: n.i = v.bVal; break;
    case VT_I2: n.i = v.iVal; break;
    case VT_UI2: n.i = v.uiVal; break;
    case VT_I4: case VT_INT: n.i = v.lVal; break;
    case VT_UI4: case VT_UINT: n.i = v.ulVal; break;
    case VT_I8: n.i = v.llVal; break;
    case VT_BOOL: n.i = v.boolVal ? -1 : 0; break;
    case VT_UI8: n.kind = Num::UInt; n.u = v.ullVal; break;
    case VT_R4: n.kind = Num::Real; n.d = v.fltVal; break;
    case VT_R8: n.kind = Num::Real; n.d = v.dblVal; break;
    default: break;
    }
    return n;
}

// Integer value of n within [lo, hi] (signed view) or overflow.
HRESULT toSigned(const Num& n, int64_t lo, int64_t hi, int64_t& out) {
    switch (n.kind) {
    case Num::Int:
        if (n.i < lo || n.i > hi) return DISP_E_OVERFLOW;
        out = n.i;
        return S_OK;
    case Num::UInt:
        if (n.u > static_cast<uint64_t>(hi)) return DISP_E_OVERFLOW;
        out = static_cast<int64_t>(n.u);
        return S_OK;
    case Num::Real: {
        // NaN has no integer value and counts as overflow.
        if (std::isnan(n.d)) return DISP_E_OVERFLOW;
        // For example 2.5 rounds to 2, 3.5 to 4 and -0.5 to -0.
        double r = std::nearbyint(n.d); // the default rounding mode: half to even
        // The bounds are -2^63 and 2^63 as exact doubles; 2^63 itself is excluded because int64
        // cannot hold it, so the cast below is defined.
        if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return DISP_E_OVERFLOW;
        int64_t v = static_cast<int64_t>(r);
        if (v < lo || v > hi) return DISP_E_OVERFLOW;
        out = v;
        return S_OK;
    }
    }
    return DISP_E_OVERFLOW;
}

HRESULT toUnsigned(const Num& n, uint64_t hi, uint64_t& out) {
    switch (n.kind) {
    case Num::Int:
        // A negative integer never fits an unsigned target: -1 to VT_UI1 overflows instead of
        // wrapping to 255.
        if (n.i < 0 || static_cast<uint64_t>(n.i) > hi) return DISP_E_OVERFLOW;
        out = static_cast<uint64_t>(n.i);
        return S_OK;
    case Num::UInt:
        if (n.u > hi) return DISP_E_OVERFLOW;
        out = n.u;
        return S_OK;
    case Num::Real: {
        if (std::isnan(n.d)) return DISP_E_OVERFLOW;
        double r = std::nearbyint(n.d);
        // Rounding comes first, so -0.4 becomes -0, which passes r < 0 and converts to 0.
        if (r < 0 || r >= 18446744073709551616.0) return DISP_E_OVERFLOW;
        uint64_t v = static_cast<uint64_t>(r);
        if (v > hi) return DISP_E_OVERFLOW;
        out = v;
        return S_OK;
    }
    }
    return DISP_E_OVERFLOW;
}

double realOf(const Num& n) {
    switch (n.kind) {
    case Num::Int: return static_cast<double>(n.i);
    case Num::UInt: return static_cast<double>(n.u);
    case Num::Real: return n.d;
    }
    return 0;
}

// Stores n as type vt into out.
HRESULT numberTo(const Num& n, VARTYPE vt, VARIANT& out) {
    int64_t s = 0;
    uint64_t u = 0;
    HRESULT hr = S_OK;
    // On failure out stays VT_EMPTY, even though a member may already have been written.
    VariantInit(&out);
    switch (vt) {
    case VT_I1: hr = toSigned(n, INT8_MIN, INT8_MAX, s); out.cVal = static_cast<int8_t>(s); break;
    case VT_I2: hr = toSigned(n, INT16_MIN, INT16_MAX, s); out.iVal = static_cast<int16_t>(s); break;
    case VT_I4: case VT_INT: hr = toSigned(n, INT32_MIN, INT32_MAX, s); out.lVal = static_cast<int32_t>(s); break;
    case VT_I8: hr = toSigned(n, INT64_MIN, INT64_MAX, s); out.llVal = s; break;
    case VT_UI1: hr = toUnsigned(n, UINT8_MAX, u); out.bVal = static_cast<uint8_t>(u); break;
    case VT_UI2: hr = toUnsigned(n, UINT16_MAX, u); out.uiVal = static_cast<uint16_t>(u); break;
    case VT_UI4: case VT_UINT: hr = toUnsigned(n, UINT32_MAX, u); out.ulVal = static_cast<uint32_t>(u); break;
    case VT_UI8: hr = toUnsigned(n, UINT64_MAX, u); out.ullVal = u; break;
    case VT_R4: {
        double d = realOf(n);
        // Infinities and NaN go into float unchanged; only finite values beyond FLT_MAX overflow.
        // Precision is lost without an error, so 16777217 becomes 16777216.
        if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
        out.fltVal = static_cast<float>(d);
        break;
    }
    case VT_R8: out.dblVal = realOf(n); break;
    case VT_BOOL: {
        // Any nonzero value, NaN included, is true.
        bool nonzero = n.kind == Num::Int ? n.i != 0 : n.kind == Num::UInt ? n.u != 0 : n.d != 0;
        out.boolVal = nonzero ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    }
    default: return DISP_E_BADVARTYPE;
    }
    if (failed(hr)) return hr;
    out.vt = vt;
    return S_OK;
}

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Text to a number: blanks trimmed, the locale's decimal separator, no digit
// grouping. Mismatch when the text is not a number, overflow when it does
// not fit a double.
HRESULT parseNumber(std::u16string_view text, char16_t sep, Num& n) {
    size_t b = 0, e = text.size();
    while (b < e && isBlank(text[b])) ++b;
    while (e > b && isBlank(text[e - 1])) --e;
    if (b == e) return DISP_E_TYPEMISMATCH;
    std::string s;
    s.reserve(e - b);
    for (size_t k = b; k < e; ++k) {
        char16_t c = text[k];
        // With sep ',' the text "1,5" becomes "1.5" and a literal '.' is refused; with sep '.'
        // nothing changes.
        if (c == sep) c = u'.';
        else if (c == u'.' && sep != u'.') return DISP_E_TYPEMISMATCH;
        // Non-ASCII units cannot be part of a number and would not survive the narrowing to char.
        if (c > 0x7F) return DISP_E_TYPEMISMATCH;
        s.push_back(static_cast<char>(c));
    }
    // s is not empty here because b < e.
    bool negative = s[0] == '-';
    size_t start = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    if (start == s.size()) return DISP_E_TYPEMISMATCH;
    // After one optional sign the text must start with a digit or '.', which rules out "inf",
    // "nan" and a second sign.
    if (!(s[start] >= '0' && s[start] <= '9') && s[start] != '.') return DISP_E_TYPEMISMATCH;
    const char* first = s.data() + start;
    const char* last = s.data() + s.size();
    bool integral = true;
    for (const char* p = first; p < last; ++p)
        if (*p < '0' || *p > '9') integral = false;
    // Digits only: read exactly as an integer. Positive values up to INT64_MAX become Int and
    // larger ones UInt; a negative one may reach INT64_MIN, as with "-9223372036854775808".
    if (integral) {
        uint64_t mag = 0;
        auto [p, ec] = std::from_chars(first, last, mag);
        if (ec == std::errc() && p == last) {
            if (!negative) {
                n.kind = Num::UInt;
                n.u = mag;
                if (mag <= static_cast<uint64_t>(INT64_MAX)) {
                    n.kind = Num::Int;
                    n.i = static_cast<int64_t>(mag);
                }
                return S_OK;
            }
            if (mag <= static_cast<uint64_t>(INT64_MAX) + 1) {
                n.kind = Num::Int;
                // INT64_MIN is set directly because negating 2^63 as int64 would overflow.
                n.i = mag == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(mag);
                return S_OK;
            }
        }
        // Too long for 64 bits: read as a real below.
    }
    // The sign was stripped, so from_chars reads the magnitude and the sign is applied afterwards;
    // "1e400" gives DISP_E_OVERFLOW and "1x" gives DISP_E_TYPEMISMATCH.
    double d = 0;
    auto [p, ec] = std::from_chars(first, last, d, std::chars_format::general);
    // The end position is checked first; from_chars still reports where a number that is out of
    // range ended.
    if (p != last) return DISP_E_TYPEMISMATCH;
    if (ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
    if (ec != std::errc()) return DISP_E_TYPEMISMATCH;
    n.kind = Num::Real;
    n.d = negative ? -d : d;
    return S_OK;
}

// General form with at most digits significant digits, the exponent letter in upper case and the
// point swapped for sep, so 1e20 with 15 digits gives "1E+20". A failed formatting gives empty
// text.
std::u16string realText(double d, int digits, char16_t sep) {
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, digits);
    std::u16string out;
    if (ec != std::errc()) return out;
    for (char* c = buf; c < p; ++c) {
        char16_t u = static_cast<char16_t>(*c == 'e' ? 'E' : *c);
        if (u == u'.') u = sep;
        out.push_back(u);
    }
    return out;
}

// VT_EMPTY gives an allocated empty BSTR, not null. Integer types other than VT_UI8 print from the
// int64 view; VT_UI8 has its own path because numOf leaves its int64 view at 0.
HRESULT textOf(const VARIANT& v, LCID lcid, uint16_t flags, BSTR& out) {
    std::u16string s;
    char16_t sep = decimalSeparator(lcid);
    switch (v.vt) {
    case VT_EMPTY: break;
    case VT_BOOL:
        if (flags & VARIANT_ALPHABOOL) s = v.boolVal ? u"True" : u"False";
        else s = v.boolVal ? u"-1" : u"0";
        break;
    case VT_R4: s = realText(v.fltVal, 7, sep); break;
    case VT_R8: s = realText(v.dblVal, 15, sep); break;
    case VT_UI8: s = toU16(static_cast<unsigned long long>(v.ullVal)); break;
    default:
        if (!isNumeric(v.vt)) return DISP_E_TYPEMISMATCH;
        s = toU16(static_cast<long long>(numOf(v).i));
        break;
    }
    out = allocBstr(s);
    return out ? S_OK : E_OUTOFMEMORY;
}

// Array targets pass here, but convert then refuses every array target unless the source has
// exactly the same type.
bool validTarget(VARTYPE vt) {
    if (vt & VT_BYREF) return false;
    VARTYPE base = vt & ~VT_ARRAY;
    if (vt & VT_ARRAY) return isVariantBaseType(base) && base != VT_EMPTY && base != VT_NULL;
    return isVariantBaseType(vt) && vt != VT_VARIANT;
}

HRESULT convert(const VARIANT& s, VARTYPE vt, LCID lcid, uint16_t flags, VARIANT& out) {
    VariantInit(&out);
    // Equal types are copied, arrays and BSTRs included; this is the only way an array conversion
    // succeeds.
    if (s.vt == vt) return VariantCopy(&out, &s);
    // A VT_EMPTY target always succeeds and drops the value.
    if (vt == VT_EMPTY) return S_OK;
    if ((s.vt & VT_ARRAY) || (vt & VT_ARRAY)) return DISP_E_TYPEMISMATCH;
    if (vt == VT_NULL || vt == VT_ERROR || s.vt == VT_NULL || s.vt == VT_ERROR) return DISP_E_TYPEMISMATCH;

    bool srcObject = s.vt == VT_UNKNOWN || s.vt == VT_DISPATCH;
    if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
        if (!srcObject) return DISP_E_TYPEMISMATCH;
        // A null object converts to a null object of the target type without a QueryInterface
        // call.
        IUnknown* unk = s.punkVal; // both union members point at an IUnknown
        if (s.vt == VT_DISPATCH) unk = s.pdispVal;
        void* p = nullptr;
        // The reference from QueryInterface becomes out's, so clearing out later releases it.
        if (unk && failed(unk->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &p)))
            return DISP_E_TYPEMISMATCH;
        out.vt = vt;
        if (vt == VT_DISPATCH) out.pdispVal = static_cast<IDispatch*>(p);
        else out.punkVal = static_cast<IUnknown*>(p);
        return S_OK;
    }
    // Objects convert only to object types; nothing is read through IDispatch.
    if (srcObject) return DISP_E_TYPEMISMATCH;

    if (vt == VT_BSTR) {
        BSTR b = nullptr;
        HRESULT hr = textOf(s, lcid, flags, b);
        if (failed(hr)) return hr;
        out.vt = VT_BSTR;
        out.bstrVal = b;
        return S_OK;
    }

    Num n;
    // VT_EMPTY acts as 0 for every numeric target and for BOOL.
    if (s.vt == VT_EMPTY) {
        n.i = 0;
    } else if (s.vt == VT_BSTR) {
        std::u16string_view text = bstrView(s.bstrVal);
        // Only a BOOL target accepts the words True and False, in any letter case and with blanks
        // trimmed; other targets parse the text as a number, so "True" to VT_I4 is a mismatch.
        if (vt == VT_BOOL) {
            size_t b = 0, e = text.size();
            while (b < e && isBlank(text[b])) ++b;
            while (e > b && isBlank(text[e - 1])) --e;
            std::u16string_view word = text.substr(b, e - b);
            if (equalsNoCase(word, u"True")) return numberTo(Num{Num::Int, -1, 0, 0}, vt, out);
            if (equalsNoCase(word, u"False")) return numberTo(Num{}, vt, out);
        }
        HRESULT hr = parseNumber(text, decimalSeparator(lcid), n);
        if (failed(hr)) return hr;
    } else if (s.vt == VT_BOOL || isNumeric(s.vt)) {
        n = numOf(s);
    } else {
        // Any other source type cannot be converted to a number.
        return DISP_E_BADVARTYPE;
    }
    return numberTo(n, vt, out);
}

} // namespace

// Null restores the default source; the atomic lets another thread swap the source while
// conversions run.
void setDecimalSeparatorSource(DecimalSeparatorSource source) {
    g_separatorSource.store(source ? source : &defaultSeparator);
}

char16_t decimalSeparator(LCID lcid) {
    char16_t c = g_separatorSource.load()(lcid);
    // A source that answers 0 falls back to '.'.
    return c ? c : u'.';
}

HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, uint16_t flags, VARTYPE vt) {
    if (!dest || !src) return E_INVALIDARG;
    if (!validTarget(vt)) return DISP_E_BADVARTYPE;
    VARIANT holder;
    VariantInit(&holder);
    const VARIANT* s = src;
    // A by-reference source is first copied through to the value it points at, so convert only
    // sees plain values.
    if (src->vt & VT_BYREF) {
        HRESULT hr = VariantCopyInd(&holder, src);
        if (failed(hr)) return hr;
        s = &holder;
    } else {
        VARTYPE base = src->vt & ~VT_ARRAY;
        if (!isVariantBaseType(base) || src->vt == VT_VARIANT) return DISP_E_BADVARTYPE;
    }
    VARIANT out;
    HRESULT hr = convert(*s, vt, lcid, flags, out);
    // holder is cleared whether or not the conversion succeeded.
    VariantClear(&holder);
    if (failed(hr)) return hr;
    // dest is cleared only after the conversion succeeded, so on failure it keeps its old value,
    // and dest and src may be the same variant.
    hr = VariantClear(dest);
    if (failed(hr)) {
        VariantClear(&out);
        return hr;
    }
    *dest = out;
    return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, uint16_t flags, VARTYPE vt) {
    // LOCALE_USER_DEFAULT is the locale handed to the separator source.
    return VariantChangeTypeEx(dest, src, LOCALE_USER_DEFAULT, flags, vt);
}

} // namespace plat::com
