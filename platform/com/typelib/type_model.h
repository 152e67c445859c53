#pragma once
// The compiled-in type model: libraries, interfaces, members and classes as
// constant tables. Generic type information (ITypeInfo, ITypeLib) and the
// generic dispatch (GetIDsOfNames, Invoke) work over these tables. Tables are
// produced by the declaration macros of interface_macros.h, so each member is
// written once and its C++ method, dispatch entry and documentation follow.
#include "platform/com/iface/typeinfo.h"

#include <string>
#include <string_view>
#include <vector>

namespace plat::com {

// A parameter's default value (for optional parameters).
struct DefaultValue {
    VARTYPE vt = VT_EMPTY; // VT_EMPTY: none
    int64_t i = 0;
    double d = 0;
    const char16_t* s = nullptr;
};

struct ParamDesc {
    std::u16string name;
    // Base type: a VT_* value; VT_VARIANT for a VARIANT; VT_ARRAY for any
    // array; VT_UNKNOWN/VT_DISPATCH for interface pointers.
    VARTYPE vt = VT_EMPTY;
    WORD flags = PARAMFLAG_FIN; // PARAMFLAG_*
    DefaultValue defaultValue;
    // For interface parameters other than IUnknown/IDispatch: the interface
    // the object must answer.
    const IID* itf = nullptr;

    bool isIn() const { return flags & PARAMFLAG_FIN; }
    bool isOut() const { return flags & PARAMFLAG_FOUT; }
    bool isRetval() const { return flags & PARAMFLAG_FRETVAL; }
    bool isOptional() const { return flags & PARAMFLAG_FOPT; }
    bool hasDefault() const { return defaultValue.vt != VT_EMPTY; }
};

// Calls the C++ member. itf points at the member's own interface; args
// holds one VARIANT per C++ parameter, in order: in parameters already of
// the parameter's type, out parameters empty storage of their base type.
// On a parameter the object cannot take, *badParam gets its position.
using MemberInvoker = HRESULT (*)(void* itf, VARIANT* args, UINT* badParam);

struct InterfaceDesc;

struct MemberDesc {
    std::u16string name;
    DISPID id = 0;
    INVOKEKIND kind = INVOKE_FUNC;
    std::u16string doc;
    std::vector<ParamDesc> params; // C++ parameters in order, the retval last
    MemberInvoker invoke = nullptr; // null for members of outgoing interfaces
    const InterfaceDesc* owner = nullptr;

    bool hasRetval() const { return !params.empty() && params.back().isRetval(); }
    // Parameters a caller passes (all but the retval).
    size_t visibleCount() const { return params.size() - (hasRetval() ? 1 : 0); }
};

enum class InterfaceKind : uint8_t {
    Dual,     // a C++ interface that also dispatches
    Custom,   // a C++ interface only
    Dispatch, // dispatch only; members come from included interfaces
    Source,   // an outgoing (event) interface that sinks implement
};

// One member as the dispatch of an interface sees it: declared by the
// interface itself, by one of its bases (reached by converting the pointer
// baseSteps times), or by an interface a dispatch-only interface includes
// (reached by a query of the object for that interface).
struct DispatchEntry {
    const MemberDesc* member = nullptr;
    uint8_t baseSteps = 0;
    const InterfaceDesc* include = nullptr;
};

struct InterfaceDesc {
    IID iid{};
    std::u16string name;
    std::u16string doc;
    InterfaceKind kind = InterfaceKind::Dual;
    WORD typeFlags = 0;
    const InterfaceDesc* base = nullptr; // null above IDispatch / IUnknown
    std::vector<MemberDesc> members;     // declared by this interface
    // Dispatch-only interfaces: interfaces whose members this one repeats
    // (called through a query of the object for that interface).
    std::vector<const InterfaceDesc*> includes;
    // A pointer of this interface as its IUnknown, and as its base.
    IUnknown* (*toUnknown)(void* self) = nullptr;
    void* (*toBase)(void* self) = nullptr;

    // Every member a dispatch call can reach, in declaration order (own
    // members, then the base chain, then included interfaces), and the same
    // entries ordered by DISPID (declaration order among equal ones).
    std::vector<DispatchEntry> dispatchMembers;
    std::vector<DispatchEntry> byId;

    bool dispatches() const { return kind != InterfaceKind::Custom; }
};

struct CoclassImpl {
    const InterfaceDesc& (*itf)();
    int32_t flags = 0; // IMPLTYPEFLAG_*
};

struct CoclassDesc {
    CLSID clsid{};
    std::u16string name;
    std::u16string doc;
    WORD typeFlags = 0; // TYPEFLAG_FCANCREATE, TYPEFLAG_FHIDDEN
    std::vector<CoclassImpl> impls;

    // The interface marked default and source, or null.
    const InterfaceDesc* defaultSource() const;
};

struct TypeLibDesc {
    GUID libid{};
    WORD major = 1;
    WORD minor = 0;
    std::u16string name;
    std::u16string doc;
    std::u16string helpFile;
    std::vector<const InterfaceDesc& (*)()> interfaces;
    std::vector<const CoclassDesc& (*)()> coclasses;
};

// Completes an interface's description: sets the members' owner and builds
// the dispatch views. Called once by each interface's typeDesc().
void finishInterfaceDesc(InterfaceDesc& d);

} // namespace plat::com
