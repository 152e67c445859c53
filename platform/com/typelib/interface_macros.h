#pragma once
// Declaring an interface once. A member list macro names every member in one
// line; the interface macros turn that one list into the C++ interface (pure
// virtual methods), its dispatch table (with generated invokers) and its
// documentation:
//
//   #define IVEXSAMPLE_MEMBERS(M)  (one M(...) per member, lines joined)
//       M(PROPGET, Count, 1, "Number of items.", (int32_t* value))
//       M(PROPPUT, Count, 1, "Number of items.", (int32_t value))
//       M(METHOD, Scale, 2, "Scales.", (double f, VARIANT how, double* r),
//         ::plat::com::optionalParam(1), ::plat::com::retvalParam())
//   VEXCOM_DUAL_INTERFACE(IVexSample, ::plat::com::IDispatch,
//                         "01234567-89AB-CDEF-0123-456789ABCDEF", "A sample.", IVEXSAMPLE_MEMBERS)
//
// Kinds: PROPGET (C++ name get_<Name>, the last out parameter is the value),
// PROPPUT (put_<Name>), PROPPUTREF (putref_<Name>), METHOD (<Name>). The
// options after the parameter list mark optional, result and in/out
// parameters (member_traits.h). Texts are plain literals.
#include "platform/com/typelib/member_traits.h"

#define VEXCOM_CXXNAME_PROPGET(n) get_##n
#define VEXCOM_CXXNAME_PROPPUT(n) put_##n
#define VEXCOM_CXXNAME_PROPPUTREF(n) putref_##n
#define VEXCOM_CXXNAME_METHOD(n) n
#define VEXCOM_CXXNAME(kind, n) VEXCOM_CXXNAME_##kind(n)

#define VEXCOM_INVKIND_PROPGET ::plat::com::INVOKE_PROPERTYGET
#define VEXCOM_INVKIND_PROPPUT ::plat::com::INVOKE_PROPERTYPUT
#define VEXCOM_INVKIND_PROPPUTREF ::plat::com::INVOKE_PROPERTYPUTREF
#define VEXCOM_INVKIND_METHOD ::plat::com::INVOKE_FUNC

#define VEXCOM_DECLARE_MEMBER(kind, name, id, doc, params, ...) \
    virtual ::plat::com::HRESULT VEXCOM_CXXNAME(kind, name) params = 0;

#define VEXCOM_DESCRIBE_MEMBER(kind, name, id, doc, params, ...)                                       \
    ::plat::com::memberDesc<&VexcomSelf::VEXCOM_CXXNAME(kind, name)>(u"" #name, id, VEXCOM_INVKIND_##kind, \
                                                                    u"" doc, #params, {__VA_ARGS__}),

#define VEXCOM_DESCRIBE_SOURCE_MEMBER(kind, name, id, doc, params, ...) \
    ::plat::com::sourceMemberDesc<::plat::com::HRESULT params>(u"" #name, id, u"" doc, #params, {__VA_ARGS__}),

// A C++ interface with a dispatch table (Base: IDispatch or another dual).
#define VEXCOM_DUAL_INTERFACE(Name, Base, guid, doc, LIST) \
    VEXCOM_CPP_INTERFACE(Name, Base, guid, doc, LIST, Dual)
// A C++ interface without dispatch (its table still documents it).
#define VEXCOM_CUSTOM_INTERFACE(Name, Base, guid, doc, LIST) \
    VEXCOM_CPP_INTERFACE(Name, Base, guid, doc, LIST, Custom)

#define VEXCOM_CPP_INTERFACE(Name, Base, guid, doc, LIST, kindName)                                   \
    struct Name : Base {                                                                               \
        static constexpr ::plat::com::IID iid = ::plat::com::makeGuid(guid);                           \
        LIST(VEXCOM_DECLARE_MEMBER)                                                                    \
        static const ::plat::com::InterfaceDesc& typeDesc() {                                         \
            using VexcomSelf [[maybe_unused]] = Name;                                                                 \
            static const ::plat::com::InterfaceDesc& d = ::plat::com::describeInterface<Name, Base>(   \
                u"" #Name, u"" doc, ::plat::com::InterfaceKind::kindName, {LIST(VEXCOM_DESCRIBE_MEMBER)}); \
            return d;                                                                                  \
        }                                                                                              \
                                                                                                       \
    protected:                                                                                         \
        ~Name() = default;                                                                             \
    };

// A dispatch-only interface: an identifier and a table that repeats the
// members of the listed interfaces (reached by a query of the object).
#define VEXCOM_DISPATCH_INTERFACE(Name, guid, doc, ...)                                          \
    struct Name {                                                                                 \
        static constexpr ::plat::com::IID iid = ::plat::com::makeGuid(guid);                      \
        static const ::plat::com::InterfaceDesc& typeDesc() {                                    \
            static const ::plat::com::InterfaceDesc& d =                                          \
                ::plat::com::describeDispatchInterface<__VA_ARGS__>(iid, u"" #Name, u"" doc);     \
            return d;                                                                             \
        }                                                                                         \
    };

// An outgoing interface: sinks implement it through IDispatch::Invoke.
#define VEXCOM_SOURCE_INTERFACE(Name, guid, doc, LIST)                                            \
    struct Name {                                                                                 \
        static constexpr ::plat::com::IID iid = ::plat::com::makeGuid(guid);                      \
        static const ::plat::com::InterfaceDesc& typeDesc() {                                    \
            static const ::plat::com::InterfaceDesc& d = ::plat::com::describeSourceInterface(    \
                iid, u"" #Name, u"" doc, {LIST(VEXCOM_DESCRIBE_SOURCE_MEMBER)});                  \
            return d;                                                                             \
        }                                                                                         \
    };
