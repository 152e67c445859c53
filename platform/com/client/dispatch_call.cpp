// The call-by-name helper: argument lists to DISPPARAMS, member and
// parameter names to DISPIDs, and failures to DispatchError.
#include "platform/com/client/dispatch_call.h"

#include "platform/text/utf.h"

#include <cstdio>
#include <memory>

namespace plat::com {

namespace {

// A short text for the codes a late-bound call itself gives.
const char* genericText(HRESULT hr) {
    switch (hr) {
    case DISP_E_UNKNOWNNAME: return "unknown name";
    case DISP_E_MEMBERNOTFOUND: return "member not found";
    case DISP_E_PARAMNOTFOUND: return "parameter not found";
    case DISP_E_TYPEMISMATCH: return "type mismatch";
    case DISP_E_OVERFLOW: return "value out of range";
    case DISP_E_BADPARAMCOUNT: return "wrong number of arguments";
    case DISP_E_PARAMNOTOPTIONAL: return "argument not optional";
    case DISP_E_BADVARTYPE: return "bad value type";
    case DISP_E_NONAMEDARGS: return "named arguments not accepted";
    case DISP_E_UNKNOWNINTERFACE: return "unknown interface";
    case DISP_E_EXCEPTION: return "the member failed";
    case E_NOINTERFACE: return "no such interface";
    case E_POINTER: return "null object";
    case E_INVALIDARG: return "invalid argument";
    case E_OUTOFMEMORY: return "out of memory";
    case E_NOTIMPL: return "not implemented";
    case E_UNEXPECTED: return "unexpected failure";
    default: return "failed";
    }
}

// Example: member Item with no description, DISP_E_TYPEMISMATCH and argument 0 gives "Item: type
// mismatch (0x…), argument 1": the code is printed as eight hex digits and the position is
// 1-based.
std::string messageOf(const DispatchError::Details& d) {
    std::string m = d.member.empty() ? std::string("call") : utf16ToUtf8(d.member);
    m += ": ";
    m += d.description.empty() ? std::string(genericText(d.code)) : utf16ToUtf8(d.description);
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(d.code));
    m += " (";
    m += code;
    m += ")";
    if (d.argument) m += ", argument " + std::to_string(*d.argument + 1);
    return m;
}

// No EXCEPINFO is passed, so fromInvoke always records the argument position when one is given.
[[noreturn]] void fail(std::u16string_view member, HRESULT hr, std::optional<size_t> argument = std::nullopt) {
    throw DispatchError::fromInvoke(member, hr, nullptr, argument);
}

// Fixed storage for small calls, the heap beyond.
template <class T, size_t N>
class Slots {
public:
    // The inline array is used when n fits in N (zero included) and a heap array otherwise. heap_
    // is assigned inside p_'s initialiser, which relies on heap_ being declared before p_.
    explicit Slots(size_t n) : p_(n <= N ? local_ : (heap_ = std::make_unique<T[]>(n)).get()) {}
    T& operator[](size_t i) { return p_[i]; }
    T* data() { return p_; }

private:
    T local_[N]{};
    std::unique_ptr<T[]> heap_;
    T* p_;
};

// A shallow view of an argument for DISPPARAMS (owns nothing).
VARIANT viewOf(const Arg& a) {
    // A by-reference argument becomes VT_BYREF | VT_VARIANT pointing at the caller's ComVariant,
    // so the member writes straight into it. Any other argument is a bitwise copy that the Arg
    // still owns, valid only while args lives.
    VARIANT v;
    if (ComVariant* t = a.target()) {
        VariantInit(&v);
        v.vt = VT_BYREF | VT_VARIANT;
        v.pvarVal = t->get();
    } else {
        v = *a.value().get();
    }
    return v;
}

HRESULT convert(const VARIANT& v, VARTYPE vt, VARIANT& out) {
    VariantInit(&out);
    return VariantChangeTypeEx(&out, &v, LOCALE_USER_DEFAULT, 0, vt);
}

} // namespace

// The base is initialised before d_, so messageOf reads d before it is moved from.
DispatchError::DispatchError(Details d) : std::runtime_error(messageOf(d)), d_(std::move(d)) {}

DispatchError DispatchError::fromInvoke(std::u16string_view member, HRESULT hr, EXCEPINFO* excep,
                                        std::optional<size_t> argument) {
    Details d;
    d.code = hr;
    d.invokeResult = hr;
    d.member = member;
    // Exception information is used only for a member's own failure. The fill-in callback runs
    // once and is then cleared. scode replaces the code only when it is a failure, so
    // DISP_E_EXCEPTION remains otherwise.
    if (hr == DISP_E_EXCEPTION && excep) {
        if (excep->pfnDeferredFillIn) {
            excep->pfnDeferredFillIn(excep);
            excep->pfnDeferredFillIn = nullptr;
        }
        if (failed(excep->scode)) d.code = excep->scode;
        // The texts are copied into Details, so the caller may free the EXCEPINFO strings
        // afterwards.
        d.source = bstrView(excep->bstrSource);
        d.description = bstrView(excep->bstrDescription);
        d.helpFile = bstrView(excep->bstrHelpFile);
        d.helpContext = excep->dwHelpContext;
    } else {
        d.argument = argument;
    }
    return DispatchError(std::move(d));
}

Arg::Arg(const char16_t* s) {
    VARIANT& x = *value_.get();
    x.vt = VT_BSTR;
    x.bstrVal = s ? SysAllocString(s) : nullptr;
    // A null pointer gives a null BSTR; only a failed allocation of a non-null string throws.
    if (s && !x.bstrVal) throw std::bad_alloc();
}

Arg::Arg(IDispatch* p) {
    VARIANT& x = *value_.get();
    x.vt = VT_DISPATCH;
    x.pdispVal = p;
    if (p) p->AddRef();
}

Arg::Arg(IUnknown* p) {
    VARIANT& x = *value_.get();
    x.vt = VT_UNKNOWN;
    x.punkVal = p;
    if (p) p->AddRef();
}

Arg::Arg(const Dispatch& d) : Arg(d.get()) {}

Arg byRef(ComVariant& target) {
    Arg a;
    // value_ stays VT_EMPTY and only target_ is used, so target must outlive the call.
    a.target_ = &target;
    return a;
}

Arg named(std::u16string_view name, Arg value) {
    value.name_ = name;
    return value;
}

Arg missing() {
    Arg a;
    a.value_.get()->vt = VT_ERROR;
    // VT_ERROR with DISP_E_PARAMNOTFOUND is the automation convention for an omitted optional
    // argument.
    a.value_.get()->scode = DISP_E_PARAMNOTFOUND;
    return a;
}

Dispatch::Dispatch(IUnknown* obj) {
    if (!obj) return;
    HRESULT hr = obj->QueryInterface(IID_IDispatch, obj_.putVoid());
    if (failed(hr)) fail(u"", hr);
}

Dispatch::Dispatch(const VARIANT& v) {
    // Reading through the view also accepts object values held by reference; the view owns
    // nothing, so it needs no clearing.
    VARIANT view;
    if (failed(VariantDerefView(&v, &view))) fail(u"", DISP_E_TYPEMISMATCH);
    if (view.vt == VT_DISPATCH) {
        if (!view.pdispVal) fail(u"", E_POINTER);
        obj_ = ComPtr<IDispatch>(view.pdispVal);
    } else if (view.vt == VT_UNKNOWN) {
        if (!view.punkVal) fail(u"", E_POINTER);
        HRESULT hr = view.punkVal->QueryInterface(IID_IDispatch, obj_.putVoid());
        if (failed(hr)) fail(u"", hr);
    } else {
        fail(u"", DISP_E_TYPEMISMATCH);
    }
}

DISPID Dispatch::idOf(std::u16string_view name) {
    if (!obj_) fail(name, E_POINTER);
    // The cache is a linear list compared exactly, so names that differ only in case are looked up
    // and stored separately.
    for (const auto& [n, id] : ids_)
        if (n == name) return id;
    std::u16string text(name); // GetIDsOfNames wants terminated text
    OLECHAR* names[] = {text.data()};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = obj_->GetIDsOfNames(GUID_NULL, names, 1, lcid_, &id);
    if (failed(hr)) fail(name, hr);
    ids_.emplace_back(std::move(text), id);
    return id;
}

ComVariant Dispatch::invoke(std::u16string_view name, WORD flags, std::span<Arg> args) {
    if (!obj_) fail(name, E_POINTER);
    const bool isPut = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    // A put needs a value, and that value must be the unnamed last argument.
    if (isPut && (args.empty() || !args.back().name().empty())) fail(name, E_INVALIDARG);
    const size_t n = args.size();
    // The put's value is sent as a named argument under DISPID_PROPERTYPUT, so it counts toward
    // the named total.
    size_t namedCount = isPut ? 1 : 0;
    for (size_t i = 0; i < n; ++i)
        if (!args[i].name().empty()) ++namedCount;

    // rgvarg: the named arguments first (a put's value at 0), then the
    // positional ones last first. natural[k] is rgvarg[k]'s place in args.
    Slots<VARIANT, 8> rgvarg(n);
    Slots<DISPID, 8> namedIds(namedCount ? namedCount : 1);
    Slots<size_t, 8> natural(n);
    DISPID member = DISPID_UNKNOWN;
    // Example: a method called with (a, named x = b, c) gives rgvarg = [b, c, a], namedIds[0] =
    // x's id and natural = [1, 2, 0].
    size_t k = 0;
    if (isPut) {
        natural[k] = n - 1;
        namedIds[k] = DISPID_PROPERTYPUT;
        rgvarg[k++] = viewOf(args[n - 1]);
    }
    const size_t plainEnd = isPut ? n - 1 : n;
    // The combined lookup runs only for real named arguments; a put whose only named entry is its
    // value resolves the member through the cached idOf.
    if (namedCount > (isPut ? 1u : 0u)) {
        // Member and parameter names in one lookup.
        std::vector<std::u16string> texts{std::u16string(name)};
        std::vector<size_t> which; // the argument of each parameter name
        for (size_t i = 0; i < plainEnd; ++i)
            if (!args[i].name().empty()) {
                texts.push_back(args[i].name());
                which.push_back(i);
            }
        std::vector<OLECHAR*> ptrs;
        for (std::u16string& t : texts) ptrs.push_back(t.data());
        // The ids are preset to DISPID_UNKNOWN so the names left unresolved after a failure can be
        // found.
        std::vector<DISPID> ids(texts.size(), DISPID_UNKNOWN);
        HRESULT hr = obj_->GetIDsOfNames(GUID_NULL, ptrs.data(), static_cast<UINT>(ptrs.size()), lcid_, ids.data());
        if (failed(hr)) {
            std::optional<size_t> bad;
            // This reports the first unresolved parameter name by its caller position (which[j -
            // 1], since ids[0] is the member); when the member name itself is unknown, no argument
            // is named.
            for (size_t j = 1; j < ids.size(); ++j)
                if (ids[j] == DISPID_UNKNOWN) {
                    bad = which[j - 1];
                    break;
                }
            if (ids[0] == DISPID_UNKNOWN) bad.reset();
            fail(name, hr, bad);
        }
        member = ids[0];
        for (size_t j = 0; j < which.size(); ++j) {
            natural[k] = which[j];
            namedIds[k] = ids[j + 1];
            rgvarg[k++] = viewOf(args[which[j]]);
        }
    } else {
        member = idOf(name);
    }
    // The loop counts down from plainEnd - 1 to 0 and does nothing when plainEnd is 0; named
    // arguments were placed already.
    for (size_t i = plainEnd; i-- > 0;) {
        if (!args[i].name().empty()) continue;
        natural[k] = i;
        rgvarg[k++] = viewOf(args[i]);
    }

    // cArgs counts every argument, named ones included; empty lists are passed as null pointers.
    DISPPARAMS params{n ? rgvarg.data() : nullptr, namedCount ? namedIds.data() : nullptr, static_cast<UINT>(n),
                      static_cast<UINT>(namedCount)};
    ComVariant result;
    EXCEPINFO excep{};
    // All-ones marks an index the object left unset, and the range check below rejects it.
    UINT argErr = ~0u;
    HRESULT hr = obj_->Invoke(member, GUID_NULL, lcid_, flags, &params, isPut ? nullptr : result.get(), &excep,
                              &argErr);
    if (failed(hr)) {
        std::optional<size_t> bad;
        // The error index is trusted only for codes tied to one argument; natural maps that rgvarg
        // index back to the caller's position.
        if (argErr < n &&
            (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND || hr == DISP_E_OVERFLOW ||
             hr == DISP_E_PARAMNOTOPTIONAL))
            bad = natural[argErr];
        // The error copies the exception texts before clearExcepInfo frees them, and only then is
        // thrown.
        DispatchError e = DispatchError::fromInvoke(name, hr, &excep, bad);
        clearExcepInfo(&excep);
        throw e;
    }
    return result;
}

std::u16string toString(const VARIANT& v) {
    VARIANT view;
    // A BSTR, whether held or referred to, is copied without conversion.
    if (succeeded(VariantDerefView(&v, &view)) && view.vt == VT_BSTR) return std::u16string(bstrView(view.bstrVal));
    VARIANT out;
    HRESULT hr = convert(v, VT_BSTR, out);
    if (failed(hr)) fail(u"", hr);
    std::u16string s(bstrView(out.bstrVal));
    VariantClear(&out);
    return s;
}

int32_t toInt32(const VARIANT& v) {
    VARIANT out;
    HRESULT hr = convert(v, VT_I4, out);
    if (failed(hr)) fail(u"", hr);
    // A VT_I4 result owns nothing, so out needs no clearing.
    return out.lVal;
}

double toDouble(const VARIANT& v) {
    VARIANT out;
    HRESULT hr = convert(v, VT_R8, out);
    if (failed(hr)) fail(u"", hr);
    return out.dblVal;
}

bool toBool(const VARIANT& v) {
    VARIANT out;
    HRESULT hr = convert(v, VT_BOOL, out);
    if (failed(hr)) fail(u"", hr);
    // Any non-zero VARIANT_BOOL counts as true, not only VARIANT_TRUE.
    return out.boolVal != VARIANT_FALSE;
}

} // namespace plat::com
