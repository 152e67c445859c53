// Late binding over the test type library: name lookup, gets and puts,
// out/optional/in-out arguments, argument errors with their index, member
// failures with exception information, base and dispatch-only interfaces.
#include <gtest/gtest.h>

#include "platform/com/obj/com_ptr.h"
#include "platform/com/typelib/type_library.h"
#include "tests/platform/com/support/test_types.h"

#include <vector>

namespace comtest {
namespace {

// Built during static initialisation, before any test body runs, so the test library is registered
// by the time the tests ask for type information or dispatch on the object.
const TypeLibRegistration registerTestLib(&testLibDesc);

// Arguments in natural order; passed reversed as DISPPARAMS wants them.
struct Args {
    // v owns its variants, and the destructor clears them. Clearing frees the strings and releases
    // the interfaces that v holds; by-reference entries leave what they point to to the test.
    std::vector<VARIANT> v;
    std::vector<DISPID> named;
    ~Args() {
        for (VARIANT& x : v) VariantClear(&x);
    }
    Args& i4(int32_t n) {
        VARIANT x;
        VariantInit(&x);
        x.vt = VT_I4;
        x.lVal = n;
        v.push_back(x);
        return *this;
    }
    Args& r8(double d) {
        VARIANT x;
        VariantInit(&x);
        x.vt = VT_R8;
        x.dblVal = d;
        v.push_back(x);
        return *this;
    }
    Args& str(std::u16string_view s) {
        VARIANT x;
        VariantInit(&x);
        x.vt = VT_BSTR;
        x.bstrVal = allocBstr(s);
        v.push_back(x);
        return *this;
    }
    Args& null() {
        VARIANT x;
        VariantInit(&x);
        x.vt = VT_NULL;
        v.push_back(x);
        return *this;
    }
    Args& missing() {
        VARIANT x;
        VariantInit(&x);
        x.vt = VT_ERROR;
        x.scode = DISP_E_PARAMNOTFOUND;
        v.push_back(x);
        return *this;
    }
    Args& byref(VARTYPE vt, void* p) {
        VARIANT x;
        VariantInit(&x);
        x.vt = VT_BYREF | vt;
        x.byref = p;
        v.push_back(x);
        return *this;
    }
    Args& unk(IUnknown* p) {
        VARIANT x;
        VariantInit(&x);
        x.vt = VT_UNKNOWN;
        x.punkVal = p;
        // This reference balances the release that VariantClear performs in the destructor, so the
        // caller's own reference is left untouched.
        p->AddRef();
        v.push_back(x);
        return *this;
    }
    // Names the only argument DISPID_PROPERTYPUT, as a property put requires. It replaces any
    // named list set before.
    Args& putValue() {
        named = {DISPID_PROPERTYPUT};
        return *this;
    }
    // DISPPARAMS carries the last argument first, so the list is reversed into rev. For example,
    // byref(old).r8(3) gives rgvarg[0] = 3.0 and rgvarg[1] = &old. Empty lists become null
    // pointers with a count of 0. The result points into rev, so this Args must outlive the call.
    DISPPARAMS params() {
        rev.assign(v.rbegin(), v.rend());
        return DISPPARAMS{rev.empty() ? nullptr : rev.data(), named.empty() ? nullptr : named.data(),
                          static_cast<UINT>(rev.size()), static_cast<UINT>(named.size())};
    }
    // These are bitwise copies and are never cleared themselves, since that would free each value
    // a second time.
    std::vector<VARIANT> rev; // shallow, owned by v
};

class ComDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        // create hands back one reference, and the query below adds a second.
        ASSERT_EQ(ComObject<TestObject>::create(&obj), S_OK);
        ASSERT_EQ(obj->QueryInterface(IID_IDispatch, disp.putVoid()), S_OK);
        // After this release disp holds the only reference, and the raw obj pointer stays valid
        // for as long as disp lives.
        obj->Release(); // disp holds the object
    }

    HRESULT call(DISPID id, WORD flags, Args& a, VARIANT* result = nullptr, EXCEPINFO* excep = nullptr) {
        DISPPARAMS p = a.params();
        // Seeded with an unlikely value so a test can tell whether Invoke wrote it.
        argErr = 12345;
        return disp->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, flags, &p, result, excep, &argErr);
    }

    ComObject<TestObject>* obj = nullptr;
    ComPtr<IDispatch> disp;
    UINT argErr = 0;
};

TEST_F(ComDispatch, NamesResolveWithoutRegardToCaseAndUnknownNamesAreMarked) {
    struct Case {
        std::u16string name;
        DISPID id;
    } cases[] = {{u"Value", 1}, {u"VALUE", 1}, {u"scale", 3}, {u"twice", 0x20}, {u"Item", 0}};
    for (const Case& c : cases) {
        std::u16string n = c.name;
        OLECHAR* names[] = {n.data()};
        DISPID id = 99;
        EXPECT_EQ(disp->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
        EXPECT_EQ(id, c.id);
    }
    // With several names, the first is the member and the rest are its parameter names, each
    // mapped to its position. An unknown parameter name gives DISP_E_UNKNOWNNAME and
    // DISPID_UNKNOWN for that name only, and the names before it are still resolved.
    std::u16string bad = u"Nope", member = u"Scale", p1 = u"FACTOR", p2 = u"nothing";
    OLECHAR* unknown[] = {bad.data()};
    DISPID id = 99;
    EXPECT_EQ(disp->GetIDsOfNames(GUID_NULL, unknown, 1, 0, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);
    OLECHAR* withParams[] = {member.data(), p1.data(), p2.data()};
    DISPID ids[3] = {};
    EXPECT_EQ(disp->GetIDsOfNames(GUID_NULL, withParams, 3, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 3);
    EXPECT_EQ(ids[1], 1); // factor is the second parameter
    EXPECT_EQ(ids[2], DISPID_UNKNOWN);
}

TEST_F(ComDispatch, PutThroughNamedValueThenGetReadsItBack) {
    Args put;
    put.str(u" 42 ").putValue(); // text converted to the property's type
    EXPECT_EQ(call(1, DISPATCH_PROPERTYPUT, put), S_OK);
    EXPECT_EQ(obj->value, 42);

    Args none;
    ComVariant r;
    // METHOD and PROPERTYGET together, as many late-bound callers send for a property read.
    EXPECT_EQ(call(1, DISPATCH_METHOD | DISPATCH_PROPERTYGET, none, r.get()), S_OK);
    EXPECT_EQ(r.vt(), VT_I4);
    EXPECT_EQ(r->lVal, 42);

    Args putName;
    putName.str(u"abc").putValue();
    EXPECT_EQ(call(2, DISPATCH_PROPERTYPUT, putName), S_OK);
    EXPECT_EQ(obj->name.view(), u"abc");
    EXPECT_EQ(call(2, DISPATCH_PROPERTYGET, none, r.get()), S_OK);
    ASSERT_EQ(r.vt(), VT_BSTR);
    EXPECT_EQ(bstrView(r->bstrVal), u"abc");

    Args putFlag;
    putFlag.i4(5).putValue();
    EXPECT_EQ(call(8, DISPATCH_PROPERTYPUT, putFlag), S_OK);
    // The VT_I4 value 5 is converted to the Boolean property's type, and any nonzero number
    // becomes VARIANT_TRUE.
    EXPECT_EQ(obj->flag, VARIANT_TRUE);
}

TEST_F(ComDispatch, NamedArgumentRulesAndMemberKinds) {
    Args put;
    put.i4(1); // no DISPID_PROPERTYPUT
    // A put whose argument is not named DISPID_PROPERTYPUT is refused, and so is a method call
    // whose argument carries that name.
    EXPECT_EQ(call(1, DISPATCH_PROPERTYPUT, put), DISP_E_PARAMNOTFOUND);
    Args putOnMethod;
    putOnMethod.r8(2).putValue();
    EXPECT_EQ(call(3, DISPATCH_METHOD, putOnMethod), DISP_E_PARAMNOTFOUND);
    Args none;
    EXPECT_EQ(call(0x20, DISPATCH_PROPERTYPUT, none), DISP_E_MEMBERNOTFOUND); // get only
    EXPECT_EQ(call(1234, DISPATCH_METHOD, none), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(call(1, DISPATCH_METHOD, none), DISP_E_MEMBERNOTFOUND); // a property, not a method
}

TEST_F(ComDispatch, MethodWithOutArgumentAndOptionalArgument) {
    obj->value = 5;
    int32_t old = -1;
    Args a;
    a.byref(VT_I4, &old).r8(3.0);
    ComVariant r;
    EXPECT_EQ(call(3, DISPATCH_METHOD, a, r.get()), S_OK);
    EXPECT_EQ(old, 5);
    ASSERT_EQ(r.vt(), VT_R8);
    EXPECT_EQ(r->dblVal, 15.0);

    // Factor left out: its default 2 applies; the out value goes into a VARIANT.
    ComVariant oldVar(std::u16string_view(u"replaced"));
    Args b;
    b.byref(VT_VARIANT, oldVar.get());
    EXPECT_EQ(call(3, DISPATCH_METHOD, b, r.get()), S_OK);
    EXPECT_EQ(oldVar.vt(), VT_I4);
    EXPECT_EQ(oldVar->lVal, 15);
    EXPECT_EQ(r->dblVal, 30.0);

    // Factor passed as "missing" works the same.
    Args c;
    c.byref(VT_I4, &old).missing();
    EXPECT_EQ(call(3, DISPATCH_METHOD, c, r.get()), S_OK);
    EXPECT_EQ(old, 30);
    EXPECT_EQ(obj->value, 60);
}

TEST_F(ComDispatch, NamedArgumentsNameParametersByPosition) {
    obj->value = 3;
    int32_t old = 0;
    // Named arguments come first in rgvarg: here factor (1), then old (0).
    VARIANT args[2];
    VariantInit(&args[0]);
    args[0].vt = VT_R8;
    args[0].dblVal = 4.0;
    VariantInit(&args[1]);
    args[1].vt = VT_BYREF | VT_I4;
    args[1].plVal = &old;
    DISPID names[2] = {1, 0};
    DISPPARAMS p{args, names, 2, 2};
    ComVariant r;
    EXPECT_EQ(disp->Invoke(3, GUID_NULL, 0, DISPATCH_METHOD, &p, r.get(), nullptr, &argErr), S_OK);
    EXPECT_EQ(old, 3);
    EXPECT_EQ(r->dblVal, 12.0);

    struct Bad {
        DISPID a, b;
        UINT cNamed;
        UINT argErr;
    } bad[] = {
        {7, 0, 2, 0},  // names no parameter
        {0, 0, 2, 1},  // the same parameter twice
        {-5, 0, 2, 0}, // negative and not DISPID_PROPERTYPUT
        {0, 0, 1, 0},  // old named, but also passed by position
    };
    // argErr must point at the offending rgvarg entry. DISPID 7 is beyond Scale's two parameters.
    // The repeated name is reported at its second use. With one named argument, the positional
    // entry at index 1 fills parameter 0, which entry 0 already names.
    for (const Bad& b : bad) {
        DISPID ids[2] = {b.a, b.b};
        // Both entries are shallow copies of a by-reference variant, so nothing here needs
        // clearing.
        VARIANT byPos[2] = {args[1], args[1]};
        DISPPARAMS q{byPos, ids, 2, b.cNamed};
        argErr = 99;
        EXPECT_EQ(disp->Invoke(3, GUID_NULL, 0, DISPATCH_METHOD, &q, nullptr, nullptr, &argErr), DISP_E_PARAMNOTFOUND);
        EXPECT_EQ(argErr, b.argErr);
    }
}

TEST_F(ComDispatch, OptionalVariantWithoutDefaultArrivesAsMissing) {
    Args none;
    ComVariant r;
    // With no argument, the optional VARIANT arrives as the missing marker. The 1.5 below arrives
    // as VT_R8 and is described as "vt5".
    EXPECT_EQ(call(4, DISPATCH_METHOD, none, r.get()), S_OK);
    EXPECT_EQ(bstrView(r->bstrVal), u"missing");
    Args one;
    one.r8(1.5);
    EXPECT_EQ(call(4, DISPATCH_METHOD, one, r.get()), S_OK);
    EXPECT_EQ(bstrView(r->bstrVal), u"vt5");
}

TEST_F(ComDispatch, InOutTextIsReplacedAndTheOldOneReleased) {
    obj->name = ComBstr(std::u16string_view(u"mine"));
    BSTR text = allocBstr(u"yours");
    // Counted after "yours" is allocated. After the swap, "mine" is in text and "yours" belongs to
    // obj, so an equal count means the dispatcher neither copied nor freed either string.
    long long before = liveBstrCount();
    Args a;
    a.byref(VT_BSTR, &text);
    EXPECT_EQ(call(7, DISPATCH_METHOD, a), S_OK);
    EXPECT_EQ(bstrView(text), u"mine");
    EXPECT_EQ(obj->name.view(), u"yours");
    EXPECT_EQ(liveBstrCount(), before); // nothing leaked, nothing freed twice
    SysFreeString(text);
}

TEST_F(ComDispatch, IndexedGetTakesItsArgument) {
    obj->value = 10;
    Args a;
    a.str(u"7");
    ComVariant r;
    // The text "7" is converted to the index type; 10 + 7 = 17.
    EXPECT_EQ(call(0, DISPATCH_PROPERTYGET, a, r.get()), S_OK);
    EXPECT_EQ(r->lVal, 17);
}

struct ArgErrorCase {
    const char* what;
    DISPID id;
    WORD flags;
    HRESULT expected;
    // For Scale(old, factor), index 0 is factor and index 1 is old.
    UINT argErr; // index in rgvarg (last argument first)
};

TEST_F(ComDispatch, ArgumentErrorsNameTheArgumentIndex) {
    int32_t old = 0;
    double notInt = 0;
    const ArgErrorCase cases[] = {
        {"text that is no number", 3, DISPATCH_METHOD, DISP_E_TYPEMISMATCH, 0},
        {"out argument not by reference", 3, DISPATCH_METHOD, DISP_E_TYPEMISMATCH, 1},
        {"out argument of another type", 3, DISPATCH_METHOD, DISP_E_TYPEMISMATCH, 1},
        {"number too large for the put", 1, DISPATCH_PROPERTYPUT, DISP_E_OVERFLOW, 0},
        {"missing marker in a required place", 3, DISPATCH_METHOD, DISP_E_PARAMNOTOPTIONAL, 1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        Args a;
        // The cases in order: "abc" as factor; old passed by value; old referring to a double;
        // 1e12, which is outside the int32 range; and the missing marker in old's required place.
        switch (i) {
        case 0: a.byref(VT_I4, &old).str(u"abc"); break;
        case 1: a.i4(1).r8(2); break;
        case 2: a.byref(VT_R8, &notInt).r8(2); break;
        case 3: a.r8(1e12).putValue(); break;
        case 4: a.missing().r8(2); break;
        }
        EXPECT_EQ(call(cases[i].id, cases[i].flags, a), cases[i].expected);
        EXPECT_EQ(argErr, cases[i].argErr);
    }
}

TEST_F(ComDispatch, WrongArgumentCountsAreRefused) {
    Args tooMany;
    tooMany.i4(1).i4(2).i4(3);
    // Scale's retval is not passed, so it takes at most two dispatch arguments, and old is
    // required. A property get of Value takes none.
    EXPECT_EQ(call(3, DISPATCH_METHOD, tooMany), DISP_E_BADPARAMCOUNT);
    Args tooFew; // the out parameter is required
    EXPECT_EQ(call(3, DISPATCH_METHOD, tooFew), DISP_E_BADPARAMCOUNT);
    Args extraOnGet;
    extraOnGet.i4(1);
    EXPECT_EQ(call(1, DISPATCH_PROPERTYGET, extraOnGet), DISP_E_BADPARAMCOUNT);
}

TEST_F(ComDispatch, ObjectArgumentMustAnswerTheParameterInterface) {
    Args good;
    // The object itself, passed as VT_UNKNOWN; the dispatcher queries it for ITestOther before
    // Attach pings it once.
    good.unk(static_cast<ITestOther*>(obj));
    EXPECT_EQ(call(6, DISPATCH_METHOD, good), S_OK);
    EXPECT_EQ(obj->pings, 1);

    // An error object answers IUnknown but not ITestOther.
    ComPtr<ICreateErrorInfo> notOther;
    ASSERT_EQ(CreateErrorInfo(notOther.put()), S_OK);
    Args bad;
    bad.unk(notOther.get());
    EXPECT_EQ(call(6, DISPATCH_METHOD, bad), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 0u);
    Args number;
    number.i4(3);
    // A number where an interface is required is refused at the same index.
    EXPECT_EQ(call(6, DISPATCH_METHOD, number), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 0u);
}

TEST_F(ComDispatch, FailingMemberFillsExceptionInformationFromTheErrorObject) {
    Args none;
    EXCEPINFO e{};
    // Given an EXCEPINFO, the failure becomes DISP_E_EXCEPTION and the fields are copied from the
    // member's error object.
    EXPECT_EQ(call(5, DISPATCH_METHOD, none, nullptr, &e), DISP_E_EXCEPTION);
    EXPECT_EQ(e.scode, E_FAIL);
    EXPECT_EQ(bstrView(e.bstrSource), u"TestObject.Fail");
    EXPECT_EQ(bstrView(e.bstrDescription), u"it failed");
    EXPECT_EQ(bstrView(e.bstrHelpFile), u"fail.chm");
    EXPECT_EQ(e.dwHelpContext, 77u);
    clearExcepInfo(&e);
    ComPtr<IErrorInfo> left;
    // Filling the EXCEPINFO also removes the error object from the thread.
    EXPECT_EQ(GetErrorInfo(0, left.put()), S_FALSE); // taken out of the thread

    // Without exception information the member's result comes back and the
    // error object stays for the caller.
    EXPECT_EQ(call(5, DISPATCH_METHOD, none), E_FAIL);
    EXPECT_EQ(GetErrorInfo(0, left.put()), S_OK);
    ComBstr d;
    left->GetDescription(d.put());
    EXPECT_EQ(d.view(), u"it failed");
}

// An ITestOther whose Ping is refused, with an error object of its own
// interface when withError is set.
class RefusingOther : public ObjectRoot, public ITestOther {
public:
    VEXCOM_INTERFACES(qiEntry<RefusingOther, ITestOther>())
    HRESULT Ping(int32_t*) override {
        if (withError) return reportError(E_ACCESSDENIED, ITestOther::iid, u"Other.Ping", u"ping refused");
        return E_ACCESSDENIED;
    }
    bool withError = false;
};

TEST_F(ComDispatch, ExceptionInformationComesOnlyFromThisCallsErrorOfTheInvokedInterface) {
    ComObject<RefusingOther>* other = nullptr;
    ASSERT_EQ(ComObject<RefusingOther>::create(&other), S_OK);
    auto holdOther = ComPtr<ITestOther>::adopt(other);
    EXCEPINFO e{};

    // A stale error object from an earlier failure is neither reported for
    // a member that failed without one nor left behind.
    reportError(E_FAIL, ITestDual::iid, u"Earlier", u"stale text");
    Args a;
    a.unk(other);
    // Attach fails with E_ACCESSDENIED and sets no error object, so only scode is filled and the
    // stale text is not used.
    EXPECT_EQ(call(6, DISPATCH_METHOD, a, nullptr, &e), DISP_E_EXCEPTION);
    EXPECT_EQ(e.scode, E_ACCESSDENIED);
    EXPECT_EQ(e.bstrSource, nullptr);
    EXPECT_EQ(e.bstrDescription, nullptr);
    clearExcepInfo(&e);
    ComPtr<IErrorInfo> left;
    EXPECT_EQ(GetErrorInfo(0, left.put()), S_FALSE);

    // An error object a nested call left for another interface is not the
    // member's.
    other->withError = true;
    // Now the nested Ping sets an error object, but it is for ITestOther, while Attach is declared
    // on ITestDual, so no description is copied.
    EXPECT_EQ(call(6, DISPATCH_METHOD, a, nullptr, &e), DISP_E_EXCEPTION);
    EXPECT_EQ(e.scode, E_ACCESSDENIED);
    EXPECT_EQ(e.bstrDescription, nullptr);
    clearExcepInfo(&e);

    // The member's own error object, set for the interface that declares it,
    // is reported through a derived interface and a dispatch-only one.
    Args none;
    EXPECT_EQ(call(5, DISPATCH_METHOD, none, nullptr, &e), DISP_E_EXCEPTION);
    EXPECT_EQ(bstrView(e.bstrDescription), u"it failed");
    clearExcepInfo(&e);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(getTypeInfoOf(ITestDisp::typeDesc(), info.put()), S_OK);
    DISPPARAMS p{nullptr, nullptr, 0, 0};
    // Invokes through the type information of the dispatch-only interface on the same object;
    // Fail's error for ITestDual is still reported.
    EXPECT_EQ(info->Invoke(disp.get(), 5, DISPATCH_METHOD, &p, nullptr, &e, nullptr), DISP_E_EXCEPTION);
    EXPECT_EQ(e.scode, E_FAIL);
    EXPECT_EQ(bstrView(e.bstrSource), u"TestObject.Fail");
    EXPECT_EQ(bstrView(e.bstrDescription), u"it failed");
    clearExcepInfo(&e);
}

TEST_F(ComDispatch, NullPassesAsANullTextToTextParameters) {
    obj->name = ComBstr(u"x");
    Args put;
    // VT_NULL is passed to a text parameter as a null BSTR, which put_Name keeps null.
    put.null().putValue();
    EXPECT_EQ(call(2, DISPATCH_PROPERTYPUT, put), S_OK);
    EXPECT_TRUE(obj->name.isNull());

    // Through a reference, as the in value of an in/out text.
    obj->name = ComBstr(u"mine");
    VARIANT inner;
    VariantInit(&inner);
    inner.vt = VT_NULL;
    Args swap;
    // The reference points to a VARIANT holding VT_NULL; after the swap, the old name "mine" comes
    // back in it as VT_BSTR.
    swap.byref(VT_VARIANT, &inner);
    EXPECT_EQ(call(7, DISPATCH_METHOD, swap), S_OK);
    EXPECT_TRUE(obj->name.isNull());
    EXPECT_EQ(inner.vt, VT_BSTR);
    EXPECT_EQ(bstrView(inner.bstrVal), u"mine");
    VariantClear(&inner);

    // Other types keep refusing null.
    Args number;
    number.null().putValue();
    EXPECT_EQ(call(1, DISPATCH_PROPERTYPUT, number), DISP_E_TYPEMISMATCH);
}

TEST_F(ComDispatch, DerivedAndDispatchOnlyInterfacesReachEveryDeclaringInterface) {
    obj->value = 4;
    Args none;
    ComVariant r;
    // Twice is declared on ITestDerived, which IDispatch reaches directly; 2 times 4 gives 8.
    EXPECT_EQ(call(0x20, DISPATCH_PROPERTYGET, none, r.get()), S_OK);
    EXPECT_EQ(r->lVal, 8);

    // The dispatch-only interface reaches the custom interface by a query.
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(getTypeInfoOf(ITestDisp::typeDesc(), info.put()), S_OK);
    DISPPARAMS p{nullptr, nullptr, 0, 0};
    // 0x60 is ITestOther's Ping, reached by a query; the first ping gives 1. DISPID 1 then reads
    // ITestDual's Value, 4.
    EXPECT_EQ(info->Invoke(disp.get(), 0x60, DISPATCH_METHOD, &p, r.put(), nullptr, nullptr), S_OK);
    EXPECT_EQ(r->lVal, 1);
    EXPECT_EQ(info->Invoke(disp.get(), 1, DISPATCH_PROPERTYGET, &p, r.put(), nullptr, nullptr), S_OK);
    EXPECT_EQ(r->lVal, 4);
}

TEST_F(ComDispatch, InvokeWithAnInterfaceIdentifierIsRefused) {
    Args none;
    DISPPARAMS p = none.params();
    // The riid argument must be GUID_NULL; any other identifier is refused.
    EXPECT_EQ(disp->Invoke(1, IID_IUnknown, 0, DISPATCH_PROPERTYGET, &p, nullptr, nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
}

TEST(ComDispatchDeclaration, MalformedDeclarationsAreRejected) {
    ParamDesc in{u"", VT_I4, PARAMFLAG_FIN, {}, nullptr};
    ParamDesc out{u"", VT_I4, PARAMFLAG_FOUT, {}, nullptr};
    // Rejected in order: a property get with no out parameter, a put whose parameter is out, an
    // optional int32 parameter given no default, and a signature with two parameters but one
    // description. The same optional parameter given a default of 3 is accepted.
    EXPECT_THROW(makeMemberDesc(u"G", 1, INVOKE_PROPERTYGET, u"", "(int32_t v)", {in}, {}, nullptr),
                 std::invalid_argument);
    EXPECT_THROW(makeMemberDesc(u"P", 1, INVOKE_PROPERTYPUT, u"", "(int32_t* v)", {out}, {}, nullptr),
                 std::invalid_argument);
    EXPECT_THROW(makeMemberDesc(u"M", 1, INVOKE_FUNC, u"", "(int32_t v)", {in}, {optionalParam(0)}, nullptr),
                 std::invalid_argument);
    EXPECT_THROW(makeMemberDesc(u"M", 1, INVOKE_FUNC, u"", "(int32_t a, int32_t b)", {in}, {}, nullptr),
                 std::invalid_argument);
    EXPECT_NO_THROW(makeMemberDesc(u"M", 1, INVOKE_FUNC, u"", "(int32_t a)", {in}, {optionalParam(0, 3)}, nullptr));
}

} // namespace
} // namespace comtest
