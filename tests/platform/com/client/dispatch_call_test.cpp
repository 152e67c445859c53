// The call-by-name helper over the test object: gets, puts, calls with out,
// in/out, named and missing arguments, failures as one exception type; and
// an object whose IDispatch is a dispatch-only interface.
#include <gtest/gtest.h>

#include "platform/com/client/dispatch_call.h"
#include "platform/com/obj/com_ptr.h"
#include "tests/platform/com/support/counted_object.h"
#include "tests/platform/com/support/test_types.h"

#include <functional>
#include <optional>
#include <string>

namespace comtest {
namespace {

class ComDispatchCall : public ::testing::Test {
protected:
    // create gives one reference and the query adds another. Releasing the first leaves disp as
    // the only owner, while obj stays usable as a raw pointer.
    void SetUp() override {
        ASSERT_EQ(ComObject<TestObject>::create(&obj), S_OK);
        ASSERT_EQ(obj->QueryInterface(IID_IDispatch, disp.putVoid()), S_OK);
        obj->Release(); // disp holds the object
    }
    // Raw pointer to the object, so tests can read and set its fields directly.
    ComObject<TestObject>* obj = nullptr;
    ComPtr<IDispatch> disp;
};

TEST_F(ComDispatchCall, PutGetAndCallByName) {
    Dispatch d(disp.get());
    d.put(u"Value", 5);
    EXPECT_EQ(obj->value, 5);
    EXPECT_EQ(toInt32(d.get(u"value")), 5); // names without regard to case
    d.put(u"Value", 7.0);                   // converted to the parameter's type
    EXPECT_EQ(toInt32(d.get(u"Value")), 7);
    d.put(u"Name", u"abc");
    EXPECT_EQ(toString(d.get(u"Name")), u"abc");
    d.put(u"Name", std::u16string(u"def"));
    EXPECT_EQ(obj->name.view(), u"def");
    d.put(u"Flag", true);
    EXPECT_TRUE(toBool(d.get(u"Flag")));
    // An indexed property: by get with its index, and by call as scripts do.
    EXPECT_EQ(toInt32(d.get(u"Item", 3)), 10);
    // Calling an indexed property as a method gives the same kind of result as getting it.
    ComVariant item = d.call(u"Item", 2);
    EXPECT_EQ(item.vt(), VT_I4);
    EXPECT_EQ(item->lVal, 9);
    // A member of the base interface, and a method without result.
    EXPECT_EQ(toInt32(d.get(u"Twice")), 14);
    EXPECT_EQ(d.call(u"Describe").vt(), VT_BSTR);
}

TEST_F(ComDispatchCall, OutInOutNamedAndMissingArguments) {
    Dispatch d(disp.get());
    obj->value = 4;
    ComVariant old;
    // Scale multiplies Value by the factor, stores and returns the product, and writes the
    // previous Value into the by-reference argument. Here 4 * 3 gives 12, with old set to 4.
    ComVariant r = d.call(u"Scale", byRef(old), 3.0);
    EXPECT_EQ(toDouble(r), 12.0);
    EXPECT_EQ(toInt32(old), 4); // the out parameter came back
    // Without a factor the default applies, so 12 * 2 gives 24.
    r = d.call(u"Scale", byRef(old));
    EXPECT_EQ(toDouble(r), 24.0); // default factor 2
    EXPECT_EQ(toInt32(old), 12);
    // A named argument binds by parameter name, so 24 * 0.5 gives 12.
    r = d.call(u"Scale", byRef(old), named(u"factor", 0.5));
    EXPECT_EQ(toDouble(r), 12.0);
    EXPECT_EQ(toInt32(old), 24);
    // Named arguments may come in any order and match names without regard to case.
    r = d.call(u"Scale", named(u"Factor", 2.0), named(u"old", byRef(old)));
    EXPECT_EQ(toDouble(r), 24.0);
    EXPECT_EQ(toInt32(old), 12);

    obj->name = ComBstr(u"mine");
    ComVariant text(u"yours");
    // Swap exchanges Name with the by-reference text.
    d.call(u"Swap", byRef(text));
    EXPECT_EQ(toString(text), u"mine");
    EXPECT_EQ(obj->name.view(), u"yours");

    // missing() passes an omitted argument, which Describe reports by word. Otherwise Describe
    // reports the argument's type number, 3 for VT_I4.
    EXPECT_EQ(toString(d.call(u"Describe", missing())), u"missing");
    EXPECT_EQ(toString(d.call(u"Describe", 1)), u"vt3");
}

TEST(ComVariantHolder, TextLiteralsAndNullPointersAreText) {
    ComVariant literal(u"abc"); // not the bool a pointer would convert to
    EXPECT_EQ(literal.vt(), VT_BSTR);
    EXPECT_EQ(bstrView(literal->bstrVal), u"abc");
    const OLECHAR* none = nullptr;
    // A null text pointer still makes a BSTR-typed value, holding a null string.
    ComVariant null(none);
    EXPECT_EQ(null.vt(), VT_BSTR);
    EXPECT_EQ(null->bstrVal, nullptr);
}

TEST_F(ComDispatchCall, ObjectsPassAsDispatchOrUnknown) {
    Dispatch d(disp.get());
    ComPtr<ITestOther> other = disp.as<ITestOther>();
    ASSERT_TRUE(other);
    d.call(u"Attach", other); // VT_UNKNOWN, queried for the parameter's interface
    d.call(u"Attach", d);     // VT_DISPATCH of the same object
    EXPECT_EQ(obj->pings, 2);
    // A Dispatch argument is passed as VT_DISPATCH, type number 9.
    EXPECT_EQ(toString(d.call(u"Describe", d)), u"vt9");
}

TEST_F(ComDispatchCall, FailuresBecomeOneExceptionWithTheTexts) {
    Dispatch d(disp.get());
    try {
        // Fail raises an exception through Invoke. DispatchError carries the exception texts, with
        // the scode as code() and Invoke's own result kept apart in invokeResult().
        d.call(u"Fail");
        FAIL() << "no exception";
    } catch (const DispatchError& e) {
        EXPECT_EQ(e.code(), E_FAIL);
        EXPECT_EQ(e.invokeResult(), DISP_E_EXCEPTION);
        EXPECT_EQ(e.member(), u"Fail");
        EXPECT_EQ(e.source(), u"TestObject.Fail");
        EXPECT_EQ(e.description(), u"it failed");
        EXPECT_EQ(e.helpFile(), u"fail.chm");
        EXPECT_EQ(e.helpContext(), 77u);
        EXPECT_FALSE(e.argument());
        // what() joins the member, the description and the code in hex.
        EXPECT_EQ(std::string(e.what()), "Fail: it failed (0x80004005)");
    }

    // The call's own refusals, with the argument's place in the list.
    struct Case {
        const char* what;
        std::function<void(Dispatch&)> call;
        HRESULT code;
        // Position of the offending argument in the caller's order, counted from 0, or none when
        // no argument is at fault.
        std::optional<size_t> argument;
    };
    ComVariant old;
    const Case cases[] = {
        {"unknown member", [](Dispatch& x) { x.get(u"NoSuchThing"); }, DISP_E_UNKNOWNNAME, std::nullopt},
        {"text for a number", [](Dispatch& x) { x.put(u"Value", u"abc"); }, DISP_E_TYPEMISMATCH, 0},
        {"bad index", [](Dispatch& x) { x.get(u"Item", u"x"); }, DISP_E_TYPEMISMATCH, 0},
        {"second argument", [&](Dispatch& x) { x.call(u"Scale", byRef(old), u"zz"); }, DISP_E_TYPEMISMATCH, 1},
        {"unknown parameter name", [&](Dispatch& x) { x.call(u"Scale", byRef(old), named(u"nope", 1.0)); },
         DISP_E_UNKNOWNNAME, 1},
        {"too many arguments", [](Dispatch& x) { x.call(u"Fail", 1); }, DISP_E_BADPARAMCOUNT, std::nullopt},
        {"number overflow", [](Dispatch& x) { x.put(u"Value", 1e20); }, DISP_E_OVERFLOW, 0},
    };
    // For the call's own refusals, the code and Invoke's result agree and no description is
    // supplied.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call(d);
            ADD_FAILURE() << "no exception";
        } catch (const DispatchError& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.invokeResult(), c.code);
            EXPECT_EQ(e.argument(), c.argument);
            EXPECT_TRUE(e.description().empty());
        }
    }
}

TEST_F(ComDispatchCall, ObjectsWithoutDispatchAndNonObjectValuesAreRefused) {
    CountedObject plain(false);
    try {
        // Constructing from an object without IDispatch throws at once and must leave no reference
        // behind.
        Dispatch d(plain.unk());
        FAIL() << "no exception";
    } catch (const DispatchError& e) {
        EXPECT_EQ(e.code(), E_NOINTERFACE);
    }
    EXPECT_EQ(plain.refs(), 0u);

    ComVariant number(int32_t{3});
    // A VARIANT that holds no object cannot become a Dispatch.
    EXPECT_THROW(Dispatch{number}, DispatchError);
    ComVariant object;
    object->vt = VT_DISPATCH;
    object->pdispVal = disp.get();
    // object releases the pointer it holds when cleared, so it needs a reference of its own.
    disp->AddRef();
    Dispatch fromResult(object);
    // A Dispatch built from a VT_DISPATCH VARIANT uses the same interface pointer.
    EXPECT_EQ(fromResult.get(), disp.get());

    Dispatch empty;
    try {
        // A default Dispatch holds no object and refuses calls with E_POINTER.
        empty.get(u"Value");
        FAIL() << "no exception";
    } catch (const DispatchError& e) {
        EXPECT_EQ(e.code(), E_POINTER);
    }
    // The conversion helpers also report a failed conversion as a DispatchError.
    EXPECT_THROW(toInt32(ComVariant(std::u16string_view(u"twelve"))), DispatchError);
}

// ---- an object whose IDispatch is the dispatch-only interface -------------------

class DispOnlyObject : public TestObject, public DispatchOnlyImpl<ITestDisp> {
public:
    // The map answers IDispatch with the dispatch-only implementation, answers ITestDisp as that
    // same interface, and passes other IIDs on to TestObject's map.
    VEXCOM_INTERFACES(qiEntry<DispOnlyObject, IDispatch, DispatchOnlyImpl<ITestDisp>>(),
                      qiDispatchOnly<DispOnlyObject, ITestDisp>(), qiChain<DispOnlyObject, TestObject>())
};

TEST(ComDispatchOnly, ObjectDispatchesThroughTheDispatchOnlyInterface) {
    ComObject<DispOnlyObject>* p = nullptr;
    ASSERT_EQ(ComObject<DispOnlyObject>::create(&p), S_OK);
    // The double cast picks one of the two IDispatch bases, which would be ambiguous otherwise.
    // adopt takes the creation reference without adding one.
    ComPtr<IUnknown> hold = ComPtr<IUnknown>::adopt(static_cast<IDispatch*>(static_cast<DispatchOnlyImpl<ITestDisp>*>(p)));
    ComPtr<IDispatch> byIid, plain;
    ASSERT_EQ(hold->QueryInterface(ITestDisp::iid, byIid.putVoid()), S_OK);
    ASSERT_EQ(hold->QueryInterface(IID_IDispatch, plain.putVoid()), S_OK);
    // Both queries must give the one dispatch-only pointer.
    EXPECT_EQ(byIid.get(), plain.get());
    EXPECT_TRUE(isSameObject(plain.get(), hold.get()));

    // Its type is the dispatch-only interface.
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(plain->GetTypeInfo(0, 0, info.put()), S_OK);
    ComBstr name;
    // MEMBERID_NIL asks for the name of the type itself.
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(name.view(), u"ITestDisp");

    // Members of both included interfaces, the custom one by a query.
    Dispatch d(plain.get());
    d.put(u"Value", 6);
    // Twice comes from the included base interface: 6 doubled.
    EXPECT_EQ(toInt32(d.get(u"Twice")), 12);
    // Ping belongs to the custom interface, which is reached by a query, and it counts its calls.
    EXPECT_EQ(toInt32(d.call(u"Ping")), 1);
    EXPECT_EQ(toInt32(d.call(u"Ping")), 2);
    EXPECT_EQ(p->pings, 2);

    // The dual interface keeps its own IDispatch.
    ComPtr<ITestDual> dual = hold.as<ITestDual>();
    ASSERT_TRUE(dual);
    ComPtr<ITypeInfo> dualInfo;
    // The dual interface's own IDispatch describes its own type, not the dispatch-only one.
    ASSERT_EQ(dual->GetTypeInfo(0, 0, dualInfo.put()), S_OK);
    ASSERT_EQ(dualInfo->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(name.view(), u"ITestDerived");
    Dispatch viaDual(static_cast<IDispatch*>(dual.get()));
    EXPECT_THROW(viaDual.call(u"Ping"), DispatchError); // not a member of the dual
}

} // namespace
} // namespace comtest
