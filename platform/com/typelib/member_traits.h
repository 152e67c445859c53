/*
 * Turns C++ member-function pointers into dispatch entries and assembles interface descriptions
 * from them. Scalar ties a C++ type to a VARTYPE and a VARIANT union field. Each Arg
 * specialization covers one parameter shape and gives a static desc() plus a per-call
 * init/get/done sequence. Invoker<Fn> collects the descs into a parameter list and supplies call,
 * and memberDesc hands both to makeMemberDesc. On each call, every slot's init runs in order until
 * one fails, then the member runs, then every slot's done runs. describeInterface and
 * describeDispatchInterface fill an InterfaceDesc and pass it to describeInterfaceWith, which
 * keeps it.
 */
#pragma once
// From a C++ member-function pointer to a dispatch entry: the parameter
// types give each parameter's VARTYPE and direction, and a generated invoker
// unpacks the coerced VARIANT arguments and calls the member. Nothing is
// called by vtable slot; the compiler writes each call.
#include "platform/com/typelib/type_model.h"

#include <initializer_list>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace plat::com {

// Declared only so that SAFEARRAY* can appear in the Scalar table; a pointer needs no complete
// type.
struct SAFEARRAY;

namespace dispatch_detail {

// Any type not listed below stays false, so the scalar Arg specializations, which are chosen
// through this value, never match it.
template <class T>
struct Scalar : std::false_type {};
// The accessor returns a reference into the union, so out parameters can be written straight into
// the VARIANT.
#define VEXCOM_SCALAR(T, VT, FIELD)                                \
    template <>                                                    \
    struct Scalar<T> : std::true_type {                            \
        static constexpr VARTYPE vt = VT;                          \
        static T& field(VARIANT& v) { return v.FIELD; }            \
    };
VEXCOM_SCALAR(int8_t, VT_I1, cVal)
VEXCOM_SCALAR(uint8_t, VT_UI1, bVal)
VEXCOM_SCALAR(int16_t, VT_I2, iVal)
VEXCOM_SCALAR(uint16_t, VT_UI2, uiVal)
VEXCOM_SCALAR(int32_t, VT_I4, lVal)
VEXCOM_SCALAR(uint32_t, VT_UI4, ulVal)
VEXCOM_SCALAR(int64_t, VT_I8, llVal)
VEXCOM_SCALAR(uint64_t, VT_UI8, ullVal)
VEXCOM_SCALAR(float, VT_R4, fltVal)
VEXCOM_SCALAR(double, VT_R8, dblVal)
VEXCOM_SCALAR(VARIANT_BOOL, VT_BOOL, boolVal)
VEXCOM_SCALAR(BSTR, VT_BSTR, bstrVal)
VEXCOM_SCALAR(SAFEARRAY*, VT_ARRAY, parray)
#undef VEXCOM_SCALAR

template <class T>
constexpr bool isInterface = std::is_class_v<T> && std::is_base_of_v<IUnknown, T>;

// Any interface derived from IDispatch, a dual one for example, is described as VT_DISPATCH; every
// other interface is VT_UNKNOWN.
template <class I>
constexpr VARTYPE interfaceVt() {
    return std::is_base_of_v<IDispatch, I> ? VT_DISPATCH : VT_UNKNOWN;
}

// One argument: how it is described and how it is passed.
template <class T, class = void>
struct Arg {
    // The condition is always false but depends on T, so it fires only when a parameter type
    // without a specialization is instantiated.
    static_assert(sizeof(T) == 0, "parameter type has no automation mapping");
};

// In: a scalar, a BSTR or an array.
template <class T>
struct Arg<T, std::enable_if_t<Scalar<T>::value>> {
    // The name field is left empty and the trailing interface id is null for scalars.
    static ParamDesc desc() { return ParamDesc{{}, Scalar<T>::vt, PARAMFLAG_FIN, {}, nullptr}; }
    // The slot holds a reference to the caller's args element, so that array must outlive the
    // call.
    VARIANT& v;
    HRESULT init() { return S_OK; }
    // Reads the union member for this type without checking v.vt; this relies on the argument
    // already being coerced to vt.
    T get() { return Scalar<T>::field(v); }
    void done() {}
};

// In: a VARIANT (by value, not owned by the callee).
template <>
struct Arg<VARIANT> {
    static ParamDesc desc() { return ParamDesc{{}, VT_VARIANT, PARAMFLAG_FIN, {}, nullptr}; }
    VARIANT& v;
    HRESULT init() { return S_OK; }
    // This is a struct copy: any BSTR or interface pointer inside is shared with the caller's
    // argument, and no reference is added.
    VARIANT get() { return v; }
    void done() {}
};

// In: an interface pointer.
template <class I>
struct Arg<I*, std::enable_if_t<isInterface<I>>> {
    static ParamDesc desc() {
        bool plain = std::is_same_v<I, IUnknown> || std::is_same_v<I, IDispatch>;
        return ParamDesc{{}, interfaceVt<I>(), PARAMFLAG_FIN, {}, plain ? nullptr : &I::iid};
    }
    VARIANT& v;
    I* p = nullptr;
    // True only when QueryInterface added a reference that done must release.
    bool counted = false;
    HRESULT init() {
        // IUnknown and IDispatch are taken straight from the union without AddRef; the VARIANT
        // keeps the reference.
        if constexpr (std::is_same_v<I, IUnknown>) {
            p = v.punkVal;
        } else if constexpr (std::is_same_v<I, IDispatch>) {
            p = v.pdispVal;
        } else {
            // A VT_DISPATCH argument is read through pdispVal and any other vt through punkVal. A
            // null pointer skips the query and passes null on.
            IUnknown* unk = v.vt == VT_DISPATCH ? static_cast<IUnknown*>(v.pdispVal) : v.punkVal;
            if (unk) {
                // The Invoker fold turns this failure into this parameter's index in badParam.
                if (failed(unk->QueryInterface(I::iid, reinterpret_cast<void**>(&p)))) return DISP_E_TYPEMISMATCH;
                counted = true;
            }
        }
        return S_OK;
    }
    I* get() { return p; }
    void done() {
        // Only a reference gained by QueryInterface is released; borrowed pointers are left alone.
        if (counted && p) p->Release();
    }
};

// Out: a scalar, BSTR or array.
template <class T>
struct Arg<T*, std::enable_if_t<Scalar<T>::value>> {
    static ParamDesc desc() { return ParamDesc{{}, Scalar<T>::vt, PARAMFLAG_FOUT, {}, nullptr}; }
    VARIANT& v;
    HRESULT init() { return S_OK; }
    // The callee writes directly into the union member of the result VARIANT; v.vt is not set
    // here.
    T* get() { return &Scalar<T>::field(v); }
    void done() {}
};

// Out: a VARIANT.
template <>
struct Arg<VARIANT*> {
    static ParamDesc desc() { return ParamDesc{{}, VT_VARIANT, PARAMFLAG_FOUT, {}, nullptr}; }
    VARIANT& v;
    HRESULT init() { return S_OK; }
    VARIANT* get() { return &v; }
    void done() {}
};

// Out: an interface pointer.
template <class I>
struct Arg<I**, std::enable_if_t<isInterface<I>>> {
    static ParamDesc desc() {
        bool plain = std::is_same_v<I, IUnknown> || std::is_same_v<I, IDispatch>;
        return ParamDesc{{}, interfaceVt<I>(), PARAMFLAG_FOUT, {}, plain ? nullptr : &I::iid};
    }
    VARIANT& v;
    I* p = nullptr;
    HRESULT init() { return S_OK; }
    // The callee stores its pointer in p; done then moves it into the VARIANT unchanged, with no
    // AddRef or Release.
    I** get() { return &p; }
    void done() {
        // The field choice matches interfaceVt. done also runs after a failed call, so p is stored
        // even then; it is null unless the callee set it.
        if constexpr (std::is_base_of_v<IDispatch, I>)
            v.pdispVal = p;
        else
            v.punkVal = p;
    }
};

// Left undefined: only a member pointer returning HRESULT matches the specialization below, and
// anything else fails to compile.
template <auto Fn>
struct Invoker;

template <class I, class... A, HRESULT (I::*Fn)(A...)>
struct Invoker<Fn> {
    using Interface = I;
    // One ParamDesc for each C++ parameter, in declaration order.
    static std::vector<ParamDesc> params() { return {Arg<A>::desc()...}; }

    // itf must point to an I, and args must hold one VARIANT for each parameter, in C++ parameter
    // order.
    static HRESULT call(void* itf, VARIANT* args, UINT* badParam) {
        return callWith(itf, args, badParam, std::index_sequence_for<A...>{});
    }

private:
    template <size_t... N>
    static HRESULT callWith(void* itf, VARIANT* args, UINT* badParam, std::index_sequence<N...>) {
        // Slot N binds args[N]. The tuple keeps every Arg alive across the call so that done can
        // run afterwards.
        std::tuple<Arg<A>...> slots{Arg<A>{args[N]}...};
        (void)args;
        (void)badParam;
        HRESULT hr = S_OK;
        // Interface arguments are queried first; the first refusal names its position.
        ((succeeded(hr) ? (failed(hr = std::get<N>(slots).init()) ? (void)(*badParam = N) : (void)0) : (void)0),
         ...);
        // The member runs only when every init succeeded, and it receives each slot's get() in
        // order.
        if (succeeded(hr)) hr = (static_cast<I*>(itf)->*Fn)(std::get<N>(slots).get()...);
        // Every slot finishes: out pointers are stored, queried inputs released.
        (std::get<N>(slots).done(), ...);
        // Either the first init failure or the member's own HRESULT.
        return hr;
    }
};

// Describes parameters from a plain function type; sourceMemberDesc uses it where there is no
// member to invoke.
template <class Sig>
struct SourceSig;
template <class... A>
struct SourceSig<HRESULT(A...)> {
    static std::vector<ParamDesc> params() { return {Arg<A>::desc()...}; }
};

// Parameter names from the text of a parameter list: "(int32_t a, VARIANT b)".
std::vector<std::u16string> paramNames(std::string_view signature);

} // namespace dispatch_detail

// Options of a member's parameters (indices count C++ parameters from 0).
struct ParamOption {
    enum Kind : uint8_t { Optional, Retval, InOut } kind = Optional;
    int index = -1; // -1: the last parameter
    // Used only by Optional entries that carry a default.
    DefaultValue value;
};
inline ParamOption optionalParam(int index) { return ParamOption{ParamOption::Optional, index, {}}; }
inline ParamOption optionalParam(int index, int32_t def) {
    // DefaultValue holds the VARTYPE, then an integer, a double and a text pointer; only the field
    // that matches the VARTYPE is set.
    return ParamOption{ParamOption::Optional, index, DefaultValue{VT_I4, def, 0, nullptr}};
}
inline ParamOption optionalParam(int index, double def) {
    return ParamOption{ParamOption::Optional, index, DefaultValue{VT_R8, 0, def, nullptr}};
}
inline ParamOption optionalParam(int index, bool def) {
    // True is stored as -1, the value of VARIANT_TRUE.
    return ParamOption{ParamOption::Optional, index, DefaultValue{VT_BOOL, def ? -1 : 0, 0, nullptr}};
}
inline ParamOption optionalParam(int index, const char16_t* def) {
    return ParamOption{ParamOption::Optional, index, DefaultValue{VT_BSTR, 0, 0, def}};
}
// A return value always targets the last parameter.
inline ParamOption retvalParam() { return ParamOption{ParamOption::Retval, -1, {}}; }
inline ParamOption inOutParam(int index) { return ParamOption{ParamOption::InOut, index, {}}; }

// Builds a member's entry (names, flags) from its parameters' descriptions.
MemberDesc makeMemberDesc(std::u16string name, DISPID id, INVOKEKIND kind, std::u16string doc,
                          std::string_view signature, std::vector<ParamDesc> params,
                          std::initializer_list<ParamOption> options, MemberInvoker invoke);

// Fn is the member pointer itself. The entry takes its parameter list from Invoker and uses
// Inv::call as its invoker.
template <auto Fn>
MemberDesc memberDesc(std::u16string name, DISPID id, INVOKEKIND kind, std::u16string doc,
                      std::string_view signature, std::initializer_list<ParamOption> options = {}) {
    using Inv = dispatch_detail::Invoker<Fn>;
    return makeMemberDesc(std::move(name), id, kind, std::move(doc), signature, Inv::params(), options, &Inv::call);
}

template <class Sig>
MemberDesc sourceMemberDesc(std::u16string name, DISPID id, std::u16string doc, std::string_view signature,
                            std::initializer_list<ParamOption> options = {}) {
    // The kind is always INVOKE_FUNC, and the invoker is null, so the entry only describes.
    return makeMemberDesc(std::move(name), id, INVOKE_FUNC, std::move(doc), signature,
                          dispatch_detail::SourceSig<Sig>::params(), options, nullptr);
}

// Interface descriptions, made once by each interface's typeDesc() and kept
// for the life of the process (the returned reference stays valid).
const InterfaceDesc& describeInterfaceWith(InterfaceDesc d);

template <class I, class Base>
const InterfaceDesc& describeInterface(std::u16string name, std::u16string doc, InterfaceKind kind,
                                       std::initializer_list<MemberDesc> members) {
    // Base must be a base of I, because toBase depends on that conversion.
    static_assert(std::is_base_of_v<Base, I>);
    InterfaceDesc d;
    d.iid = I::iid;
    d.name = std::move(name);
    d.doc = std::move(doc);
    d.kind = kind;
    d.members.assign(members.begin(), members.end());
    // The void* must hold an I*; the static_cast then adjusts it to the IUnknown subobject.
    d.toUnknown = [](void* s) -> IUnknown* { return static_cast<I*>(s); };
    // When Base has no static typeDesc(), base and toBase are left unset and no base is reported.
    if constexpr (requires { Base::typeDesc(); }) {
        d.base = &Base::typeDesc();
        // The cast goes through I* first, because a void* can only be adjusted to Base once its
        // real type is known.
        d.toBase = [](void* s) -> void* { return static_cast<Base*>(static_cast<I*>(s)); };
    }
    // Only dual interfaces gain these flags; other kinds keep the default typeFlags.
    if (kind == InterfaceKind::Dual) d.typeFlags |= TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE;
    return describeInterfaceWith(std::move(d));
}

template <class... Included>
const InterfaceDesc& describeDispatchInterface(const IID& iid, std::u16string name, std::u16string doc) {
    InterfaceDesc d;
    d.iid = iid;
    d.name = std::move(name);
    d.doc = std::move(doc);
    d.kind = InterfaceKind::Dispatch;
    d.typeFlags = TYPEFLAG_FDISPATCHABLE;
    // This interface has no members of its own. It lists each Included type's description in
    // template-argument order.
    d.includes = {&Included::typeDesc()...};
    // The object behind the void* is treated as an IDispatch*.
    d.toUnknown = [](void* s) -> IUnknown* { return static_cast<IDispatch*>(s); };
    return describeInterfaceWith(std::move(d));
}

const InterfaceDesc& describeSourceInterface(const IID& iid, std::u16string name, std::u16string doc,
                                             std::initializer_list<MemberDesc> members);

} // namespace plat::com
