/*
 * Declares a small type library for the late-binding tests and the object that implements it. Each
 * interface's members are listed once in an X-macro and handed to a declaration macro, which takes
 * interface and library identifiers, help text and per-parameter markers such as optional,
 * return-value or in/out. The coclass and library descriptions are function-local statics, built
 * on first use and then shared by every caller for the rest of the run. TestObject answers its
 * interfaces through an interface table and takes IDispatch from DispatchImpl over ITestDerived.
 * It keeps its state in public fields that tests read and set directly.
 */
#pragma once
// A small type library for the late-binding tests: a dual interface with
// properties and methods (out, optional, failing, object arguments), a dual
// derived from it, a custom interface, a dispatch-only interface repeating
// both, an outgoing interface and a class, plus the object that implements
// them.
#include "platform/com/error/error_info.h"
#include "platform/com/obj/com_object.h"
#include "platform/com/obj/dispatch_impl.h"
#include "platform/com/obj/holders.h"
#include "platform/com/typelib/interface_macros.h"

#include <string>

namespace comtest {

using namespace plat::com;

// Ping's only parameter is marked as the return value, so a late-bound caller gets the count as
// the call's result rather than as an argument it passes.
#define ITESTOTHER_MEMBERS(M) \
    M(METHOD, Ping, 0x60, "Counts a ping and gives the count.", (int32_t * count), ::plat::com::retvalParam())
// A custom interface based only on IUnknown; dispatch clients reach its member through ITestDisp,
// which repeats it.
VEXCOM_CUSTOM_INTERFACE(ITestOther, ::plat::com::IUnknown, "6B3E5F10-0C41-4E52-9F7A-1D2C3B4A5960",
                        "A second interface of the test object.", ITESTOTHER_MEMBERS)

#define ITESTDUAL_MEMBERS(M)                                                                              \
    M(PROPGET, Value, 1, "The stored number.", (int32_t * value))                                         \
    M(PROPPUT, Value, 1, "The stored number.", (int32_t value))                                           \
    M(PROPGET, Name, 2, "The stored text.", (BSTR * name))                                                \
    M(PROPPUT, Name, 2, "The stored text.", (BSTR name))                                                  \
    M(METHOD, Scale, 3, "Multiplies the value by factor (default 2); gives the old value and the new.",   \
      (int32_t * old, double factor, double* result), ::plat::com::optionalParam(1, 2.0),                 \
      ::plat::com::retvalParam())                                                                          \
    M(METHOD, Describe, 4, "The type of extra as text (\"missing\" when not passed).",                    \
      (VARIANT extra, BSTR * text), ::plat::com::optionalParam(0), ::plat::com::retvalParam())            \
    M(METHOD, Fail, 5, "Fails with E_FAIL and an error object.", ())                                      \
    M(METHOD, Attach, 6, "Pings other once.", (ITestOther * other))                                       \
    M(PROPGET, Item, 0, "The stored number plus index.", (int32_t index, VARIANT * item))                 \
    M(METHOD, Swap, 7, "Exchanges the stored text with text.", (BSTR * text), ::plat::com::inOutParam(0)) \
    M(PROPGET, Flag, 8, "A Boolean.", (VARIANT_BOOL * flag))                                              \
    M(PROPPUT, Flag, 8, "A Boolean.", (VARIANT_BOOL flag))
VEXCOM_DUAL_INTERFACE(ITestDual, ::plat::com::IDispatch, "6B3E5F11-0C41-4E52-9F7A-1D2C3B4A5960",
                      "The dual test interface.", ITESTDUAL_MEMBERS)

#define ITESTDERIVED_MEMBERS(M) M(PROPGET, Twice, 0x20, "Twice the stored number.", (int32_t * value))
VEXCOM_DUAL_INTERFACE(ITestDerived, ITestDual, "6B3E5F12-0C41-4E52-9F7A-1D2C3B4A5960",
                      "A dual derived from the test interface.", ITESTDERIVED_MEMBERS)

VEXCOM_DISPATCH_INTERFACE(ITestDisp, "6B3E5F13-0C41-4E52-9F7A-1D2C3B4A5960", "For dispatch clients only.",
                          ITestDerived, ITestOther)

#define ITESTEVENTS_MEMBERS(M) \
    M(METHOD, Changed, 0x1D20, "A change.", (int32_t id, VARIANT value, int32_t flags))
VEXCOM_SOURCE_INTERFACE(ITestEvents, "6B3E5F14-0C41-4E52-9F7A-1D2C3B4A5960", "Test events.", ITESTEVENTS_MEMBERS)

inline constexpr CLSID CLSID_TestObject = makeGuid("6B3E5F20-0C41-4E52-9F7A-1D2C3B4A5960");
inline constexpr GUID LIBID_Test = makeGuid("6B3E5F30-0C41-4E52-9F7A-1D2C3B4A5960");

// The class lists ITestDerived as its default interface and ITestEvents as its default outgoing
// interface; ITestOther is listed with no flags.
inline const CoclassDesc& testClassDesc() {
    static const CoclassDesc d{CLSID_TestObject,
                               u"TestObject",
                               u"The test class.",
                               TYPEFLAG_FCANCREATE,
                               {{&ITestDerived::typeDesc, IMPLTYPEFLAG_FDEFAULT},
                                {&ITestOther::typeDesc, 0},
                                {&ITestEvents::typeDesc, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}}};
    return d;
}

// Version 1.0 with a help file name; the interface list also includes ITestDisp, which the class
// description does not name.
inline const TypeLibDesc& testLibDesc() {
    static const TypeLibDesc d{LIBID_Test,
                               1,
                               0,
                               u"VexTestLib",
                               u"Vex Test Type Library",
                               u"vextest.chm",
                               {&ITestOther::typeDesc, &ITestDual::typeDesc, &ITestDerived::typeDesc,
                                &ITestDisp::typeDesc, &ITestEvents::typeDesc},
                               {&testClassDesc}};
    return d;
}

// Implements every incoming interface of the class; IDispatch calls are resolved by DispatchImpl
// against ITestDerived, whose description includes the ITestDual members it inherits.
class TestObject : public ObjectRoot,
                   public DispatchImpl<ITestDerived>,
                   public ITestOther,
                   public ProvideClassInfo2Impl<&testClassDesc>,
                   public SupportErrorInfoImpl {
public:
    // ITestDual and IDispatch are answered with the ITestDerived base, since ITestDerived derives
    // from ITestDual and ITestDual from IDispatch. IProvideClassInfo is answered with the
    // IProvideClassInfo2 base.
    VEXCOM_INTERFACES(qiEntry<TestObject, ITestDerived>(), qiEntry<TestObject, ITestDual, ITestDerived>(),
                      qiEntry<TestObject, IDispatch, ITestDerived>(), qiEntry<TestObject, ITestOther>(),
                      qiEntry<TestObject, IProvideClassInfo, IProvideClassInfo2>(),
                      qiEntry<TestObject, IProvideClassInfo2>(), qiEntry<TestObject, ISupportErrorInfo>())

    HRESULT get_Value(int32_t* v) override {
        if (!v) return E_POINTER;
        *v = value;
        return S_OK;
    }
    HRESULT put_Value(int32_t v) override {
        value = v;
        return S_OK;
    }
    HRESULT get_Name(BSTR* out) override { return name.copyTo(out); }
    HRESULT put_Name(BSTR n) override {
        name = n ? ComBstr(bstrView(n)) : ComBstr(); // keeps a null text null
        return S_OK;
    }
    // Example: value 5, factor 3 gives old 5, result 15.0 and value 15.
    HRESULT Scale(int32_t* old, double factor, double* result) override {
        if (!old || !result) return E_POINTER;
        *old = value;
        *result = value * factor;
        // The conversion to int32_t drops any fraction of the product, so a factor of 1.5 on value
        // 3 stores 4.
        value = static_cast<int32_t>(*result);
        return S_OK;
    }
    // Reports the variant type's last decimal digit only: VT_R8 (5) gives "vt5", VT_BSTR (8) gives
    // "vt8". A missing argument arrives as VT_ERROR with DISP_E_PARAMNOTFOUND and gives "missing".
    HRESULT Describe(VARIANT extra, BSTR* text) override {
        if (!text) return E_POINTER;
        std::u16string t;
        if (extra.vt == VT_ERROR && extra.scode == DISP_E_PARAMNOTFOUND)
            t = u"missing";
        else
            t = u"vt" + std::u16string(1, static_cast<char16_t>(u'0' + extra.vt % 10));
        *text = allocBstr(t);
        return S_OK;
    }
    HRESULT Fail() override {
        // The error object is raised for ITestDual, the interface that declares Fail, with help
        // context 77; the dispatch tests expect these values in EXCEPINFO.
        return reportError(E_FAIL, ITestDual::iid, u"TestObject.Fail", u"it failed", 77, u"fail.chm");
    }
    HRESULT Attach(ITestOther* other) override {
        if (!other) return E_POINTER;
        int32_t n = 0;
        // Ping's result is returned unchanged, so a refusing partner's failure becomes Attach's
        // failure.
        return other->Ping(&n);
    }
    HRESULT get_Item(int32_t index, VARIANT* item) override {
        if (!item) return E_POINTER;
        VariantInit(item);
        item->vt = VT_I4;
        // Example: value 10, index 7 gives a VT_I4 of 17.
        item->lVal = value + index;
        return S_OK;
    }
    HRESULT Swap(BSTR* text) override {
        if (!text) return E_POINTER;
        // Ownership moves both ways without allocating or freeing: detach takes the stored string
        // out, adopt takes the caller's string, and the caller receives the old one. The dispatch
        // test relies on this and checks that the live string count stays the same.
        BSTR mine = name.detach();
        name = ComBstr::adopt(*text);
        *text = mine;
        return S_OK;
    }
    HRESULT get_Flag(VARIANT_BOOL* f) override {
        *f = flag;
        return S_OK;
    }
    HRESULT put_Flag(VARIANT_BOOL f) override {
        flag = f;
        return S_OK;
    }
    HRESULT get_Twice(int32_t* v) override {
        *v = 2 * value;
        return S_OK;
    }
    HRESULT Ping(int32_t* count) override {
        *count = ++pings;
        return S_OK;
    }

    // Public so tests can set up and inspect state without going through the interfaces.
    int32_t value = 0;
    ComBstr name;
    VARIANT_BOOL flag = VARIANT_FALSE;
    int32_t pings = 0;
};

} // namespace comtest
