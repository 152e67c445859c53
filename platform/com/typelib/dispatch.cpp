// The generic late binding: member lookup, argument checks and conversion,
// the call through the member's generated invoker, out values, the result
// and exception information.
#include "platform/com/typelib/dispatch.h"

#include "platform/com/base/safearray.h"
#include "platform/com/error/error_info.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/text/utf.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace plat::com {

namespace {

constexpr UINT noArg = ~0u;

bool kindMatches(INVOKEKIND k, WORD flags) {
    switch (k) {
    case INVOKE_FUNC: return flags & DISPATCH_METHOD;
    case INVOKE_PROPERTYGET: return flags & DISPATCH_PROPERTYGET;
    case INVOKE_PROPERTYPUT: return flags & DISPATCH_PROPERTYPUT;
    case INVOKE_PROPERTYPUTREF: return flags & DISPATCH_PROPERTYPUTREF;
    }
    return false;
}

const DispatchEntry* findEntry(const InterfaceDesc& d, DISPID id, WORD flags) {
    auto lo = std::lower_bound(d.byId.begin(), d.byId.end(), id,
                               [](const DispatchEntry& e, DISPID v) { return e.member->id < v; });
    for (auto it = lo; it != d.byId.end() && it->member->id == id; ++it)
        if (kindMatches(it->member->kind, flags)) return &*it;
    return nullptr;
}

bool isMissing(const VARIANT& v) { return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND; }

// Per parameter: where its value came from and where an out value goes.
struct SlotInfo {
    UINT argIndex = noArg; // index in rgvarg; noArg when not passed
    bool owned = false;    // the slot's VARIANT is ours to clear
    VARIANT* dest = nullptr; // by-reference argument receiving an out value
};

// The type a parameter's storage has while the member runs.
VARTYPE slotType(const ParamDesc& p) {
    if (p.vt == VT_VARIANT) return VT_EMPTY;
    if (p.vt == VT_ARRAY) return VT_ARRAY | VT_UI1; // re-typed from the array after the call
    return p.vt;
}

// After the call: an array value is typed by its elements.
void fixArrayType(const ParamDesc& p, VARIANT& v) {
    if (p.vt != VT_ARRAY) return;
    VARTYPE elem = VT_EMPTY;
    if (v.parray && succeeded(SafeArrayGetVartype(v.parray, &elem)))
        v.vt = VT_ARRAY | elem;
    else if (!v.parray)
        v.vt = VT_EMPTY;
}

// The default of a missing optional parameter, converted to its type.
HRESULT defaultOf(const ParamDesc& p, LCID lcid, VARIANT& out) {
    VariantInit(&out);
    if (!p.hasDefault()) {
        out.vt = VT_ERROR;
        out.scode = DISP_E_PARAMNOTFOUND;
        return S_OK;
    }
    VARIANT d;
    VariantInit(&d);
    const DefaultValue& dv = p.defaultValue;
    d.vt = dv.vt;
    switch (dv.vt) {
    case VT_I4: d.lVal = static_cast<int32_t>(dv.i); break;
    case VT_R8: d.dblVal = dv.d; break;
    case VT_BOOL: d.boolVal = dv.i ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_BSTR:
        d.bstrVal = SysAllocString(dv.s ? dv.s : u"");
        if (!d.bstrVal) return E_OUTOFMEMORY;
        break;
    default: return DISP_E_BADVARTYPE;
    }
    if (p.vt == VT_VARIANT || p.vt == d.vt) {
        out = d;
        return S_OK;
    }
    HRESULT hr = VariantChangeTypeEx(&out, &d, lcid, 0, p.vt);
    VariantClear(&d);
    return hr;
}

// A conversion's failure as an argument error.
HRESULT argumentFailure(HRESULT hr) {
    return (hr == DISP_E_OVERFLOW || hr == DISP_E_TYPEMISMATCH || hr == E_OUTOFMEMORY) ? hr : DISP_E_TYPEMISMATCH;
}

// An in value of type p.vt for the argument a (by-reference arguments read
// through). The value is a view of a when no conversion is needed.
HRESULT inValue(const ParamDesc& p, const VARIANT& a, LCID lcid, VARIANT& out, bool& owned) {
    VARIANT view;
    if (failed(VariantDerefView(&a, &view))) return DISP_E_TYPEMISMATCH;
    owned = false;
    if (p.vt == VT_VARIANT) {
        out = view;
        return S_OK;
    }
    if (p.vt == VT_ARRAY) {
        if (!(view.vt & VT_ARRAY)) return DISP_E_TYPEMISMATCH;
        out = view;
        return S_OK;
    }
    if (view.vt == p.vt) {
        out = view;
        return S_OK;
    }
    if (p.vt == VT_BSTR && view.vt == VT_NULL) {
        // A late-bound caller's way to pass a null text (None, Nothing).
        VariantInit(&out);
        out.vt = VT_BSTR;
        out.bstrVal = nullptr;
        return S_OK;
    }
    VariantInit(&out);
    HRESULT hr = VariantChangeTypeEx(&out, &view, lcid, 0, p.vt);
    if (failed(hr)) return argumentFailure(hr);
    owned = true;
    return S_OK;
}

// True when a by-reference argument may receive the parameter's out value.
bool acceptsOut(const ParamDesc& p, const VARIANT& a) {
    if (!(a.vt & VT_BYREF) || !a.byref) return false;
    VARTYPE base = a.vt & ~VT_BYREF;
    if (base == VT_VARIANT) return true;
    if (p.vt == VT_VARIANT) return false;
    if (p.vt == VT_ARRAY) return (base & VT_ARRAY) != 0;
    return base == p.vt;
}

size_t storageSize(VARTYPE base) {
    if (base & VT_ARRAY) return sizeof(SAFEARRAY*);
    switch (base) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    case VT_I8: case VT_UI8: case VT_R8: return 8;
    case VT_BSTR: return sizeof(BSTR);
    case VT_UNKNOWN: return sizeof(IUnknown*);
    case VT_DISPATCH: return sizeof(IDispatch*);
    default: return 0;
    }
}

// Moves v into what the by-reference argument a refers to, releasing the
// value that was there.
void storeOut(VARIANT& a, VARIANT& v) {
    VARTYPE base = a.vt & ~VT_BYREF;
    if (base == VT_VARIANT) {
        VariantClear(a.pvarVal);
        *a.pvarVal = v;
        VariantInit(&v);
        return;
    }
    VARIANT old;
    if (succeeded(VariantDerefView(&a, &old))) VariantClear(&old);
    std::memcpy(a.byref, &v.llVal, storageSize(base));
    VariantInit(&v);
}

// True when an error object for interface g belongs to a call of entry
// through d: g is d, the included interface that declares the member, or an
// interface on the way from there to the member's own.
bool errorBelongs(const InterfaceDesc& d, const DispatchEntry& entry, REFGUID g) {
    if (g == d.iid) return true;
    const InterfaceDesc* at = entry.include ? entry.include : &d;
    for (uint8_t k = 0; at; ++k, at = at->base) {
        if (g == at->iid) return true;
        if (k == entry.baseSteps) break;
    }
    return false;
}

// The member's failure: the thread's error object (taken out) fills the
// texts when it was set during this call for the invoked interface; the
// thread's error was cleared before the call, so an object found now is
// this call's, and its interface tells a nested call's error from the
// member's own.
void fillExcepInfo(EXCEPINFO* e, HRESULT hr, const InterfaceDesc& d, const DispatchEntry& entry) {
    *e = EXCEPINFO{};
    ComPtr<IErrorInfo> info;
    GUID g{};
    if (GetErrorInfo(0, info.put()) == S_OK && info && succeeded(info->GetGUID(&g)) && errorBelongs(d, entry, g)) {
        info->GetSource(&e->bstrSource);
        info->GetDescription(&e->bstrDescription);
        info->GetHelpFile(&e->bstrHelpFile);
        info->GetHelpContext(&e->dwHelpContext);
    }
    e->scode = hr;
}

// Storage for the slots of one call; small calls use the stack.
template <class T, size_t N>
class SmallArray {
public:
    explicit SmallArray(size_t n) : p_(n <= N ? local_ : (heap_ = std::make_unique<T[]>(n)).get()) {}
    T& operator[](size_t i) { return p_[i]; }
    T* data() { return p_; }

private:
    T local_[N];
    std::unique_ptr<T[]> heap_;
    T* p_;
};

} // namespace

const DispatchEntry* findDispatchEntry(const InterfaceDesc& d, DISPID id) {
    auto lo = std::lower_bound(d.byId.begin(), d.byId.end(), id,
                               [](const DispatchEntry& e, DISPID v) { return e.member->id < v; });
    return (lo != d.byId.end() && lo->member->id == id) ? &*lo : nullptr;
}

HRESULT dispatchGetIDsOfNames(const InterfaceDesc& d, OLECHAR** names, UINT count, DISPID* ids) {
    if (count == 0) return S_OK;
    if (!names || !ids) return E_INVALIDARG;
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (!names[0]) return DISP_E_UNKNOWNNAME;
    std::u16string_view wanted(names[0]);
    const MemberDesc* found = nullptr;
    for (const DispatchEntry& e : d.dispatchMembers)
        if (equalsNoCase(e.member->name, wanted)) {
            found = e.member;
            break;
        }
    if (!found) return DISP_E_UNKNOWNNAME;
    ids[0] = found->id;
    HRESULT hr = S_OK;
    for (UINT i = 1; i < count; ++i) {
        bool known = false;
        for (size_t k = 0; names[i] && k < found->visibleCount(); ++k)
            if (equalsNoCase(found->params[k].name, std::u16string_view(names[i]))) {
                ids[i] = static_cast<DISPID>(k);
                known = true;
                break;
            }
        if (!known) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT dispatchInvoke(const InterfaceDesc& d, void* itf, DISPID id, LCID lcid, WORD flags, DISPPARAMS* params,
                       VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
    static DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (!params) params = &none;
    if ((params->cArgs && !params->rgvarg) || params->cNamedArgs > params->cArgs ||
        (params->cNamedArgs && !params->rgdispidNamedArgs))
        return E_INVALIDARG;
    if (!itf) return E_POINTER;

    const DispatchEntry* entry = findEntry(d, id, flags);
    if (!entry || !entry->member->invoke) return DISP_E_MEMBERNOTFOUND;
    const MemberDesc& m = *entry->member;
    UINT unusedArgErr = 0;
    if (!argErr) argErr = &unusedArgErr;

    const bool isPut = m.kind == INVOKE_PROPERTYPUT || m.kind == INVOKE_PROPERTYPUTREF;
    const UINT named = params->cNamedArgs;
    const size_t visible = m.visibleCount();
    const size_t positional = params->cArgs - named;
    const size_t positionalParams = isPut ? visible - 1 : visible;
    if (isPut) {
        bool valueNamed = false;
        for (UINT k = 0; k < named; ++k) valueNamed |= params->rgdispidNamedArgs[k] == DISPID_PROPERTYPUT;
        if (!valueNamed) return DISP_E_PARAMNOTFOUND;
    }
    if (positional > positionalParams) return DISP_E_BADPARAMCOUNT;

    const size_t n = m.params.size();
    SmallArray<VARIANT, 8> vals(n);
    SmallArray<SlotInfo, 8> info(n);
    for (size_t i = 0; i < n; ++i) {
        VariantInit(&vals[i]);
        info[i] = SlotInfo{};
    }
    // Which argument each parameter takes: positional ones last first, then
    // the named ones (a put's value is named DISPID_PROPERTYPUT).
    for (size_t i = 0; i < positional; ++i) info[i].argIndex = static_cast<UINT>(params->cArgs - 1 - i);
    for (UINT k = 0; k < named; ++k) {
        DISPID nid = params->rgdispidNamedArgs[k];
        size_t target;
        if (nid == DISPID_PROPERTYPUT && isPut) {
            target = visible - 1;
        } else if (nid >= 0 && static_cast<size_t>(nid) < positionalParams) {
            target = static_cast<size_t>(nid);
        } else {
            *argErr = k;
            return DISP_E_PARAMNOTFOUND;
        }
        if (info[target].argIndex != noArg) { // named twice, or also passed by position
            *argErr = k;
            return DISP_E_PARAMNOTFOUND;
        }
        info[target].argIndex = k;
    }
    for (size_t i = 0; i < positionalParams; ++i)
        if (info[i].argIndex == noArg && !m.params[i].isOptional()) return DISP_E_BADPARAMCOUNT;

    auto cleanup = [&] {
        for (size_t i = 0; i < n; ++i)
            if (info[i].owned) VariantClear(&vals[i]);
    };

    HRESULT hr = S_OK;
    for (size_t i = 0; i < n; ++i) {
        const ParamDesc& p = m.params[i];
        VARIANT& v = vals[i];
        SlotInfo& s = info[i];
        if (p.isRetval()) {
            v.vt = slotType(p);
            s.owned = true;
            continue;
        }
        const VARIANT* a = s.argIndex == noArg ? nullptr : &params->rgvarg[s.argIndex];
        if (p.isOut()) {
            if (a && isMissing(*a) && !p.isOptional()) {
                hr = DISP_E_PARAMNOTOPTIONAL;
                *argErr = s.argIndex;
                break;
            }
            if (a && !isMissing(*a)) {
                if (!acceptsOut(p, *a)) {
                    hr = DISP_E_TYPEMISMATCH;
                    *argErr = s.argIndex;
                    break;
                }
                s.dest = const_cast<VARIANT*>(a);
            }
            s.owned = true;
            if (p.isIn() && s.dest) {
                // In/out: the member gets its own copy of the current value.
                VARIANT cur;
                bool curOwned = false;
                hr = inValue(p, *s.dest, lcid, cur, curOwned);
                if (succeeded(hr) && !curOwned) hr = VariantCopy(&v, &cur);
                else if (succeeded(hr)) v = cur;
                if (failed(hr)) {
                    *argErr = s.argIndex;
                    break;
                }
                if (p.vt == VT_VARIANT) continue;
            }
            if (v.vt == VT_EMPTY) v.vt = slotType(p);
            continue;
        }
        if (!a || isMissing(*a)) {
            if (!p.isOptional()) {
                hr = DISP_E_PARAMNOTOPTIONAL;
                *argErr = s.argIndex;
                break;
            }
            hr = defaultOf(p, lcid, v);
            if (failed(hr)) break;
            s.owned = true;
            continue;
        }
        bool owned = false;
        hr = inValue(p, *a, lcid, v, owned);
        if (failed(hr)) {
            *argErr = s.argIndex;
            break;
        }
        s.owned = owned;
    }
    if (failed(hr)) {
        cleanup();
        return hr;
    }

    // The pointer of the interface that declared the member.
    ComPtr<IUnknown> included;
    void* target = itf;
    const InterfaceDesc* at = &d;
    if (entry->include) {
        void* q = nullptr;
        IUnknown* unk = d.toUnknown ? d.toUnknown(itf) : nullptr;
        if (!unk || failed(unk->QueryInterface(entry->include->iid, &q)) || !q) {
            cleanup();
            return DISP_E_MEMBERNOTFOUND;
        }
        at = entry->include;
        included = ComPtr<IUnknown>::adopt(at->toUnknown(q));
        target = q;
    }
    for (uint8_t k = 0; k < entry->baseSteps; ++k) {
        target = at->toBase(target);
        at = at->base;
    }

    UINT bad = noArg;
    SetErrorInfo(0, nullptr); // an error object found after the call is this call's
    hr = m.invoke(target, vals.data(), &bad);
    if (bad != noArg) {
        *argErr = bad < n ? info[bad].argIndex : 0;
        cleanup();
        return DISP_E_TYPEMISMATCH;
    }
    if (failed(hr)) {
        cleanup();
        if (excep) {
            fillExcepInfo(excep, hr, d, *entry);
            return DISP_E_EXCEPTION;
        }
        return hr;
    }
    for (size_t i = 0; i < n; ++i) {
        const ParamDesc& p = m.params[i];
        if (!p.isOut()) continue;
        fixArrayType(p, vals[i]);
        if (p.isRetval()) {
            if (result) {
                VariantClear(result);
                *result = vals[i];
                VariantInit(&vals[i]);
            }
        } else if (info[i].dest) {
            storeOut(*info[i].dest, vals[i]);
        }
    }
    cleanup();
    return hr;
}

} // namespace plat::com
