/*
 * Checks VariantCopy, VariantCopyInd, VariantClear and the ComVariant holder for ownership:
 * strings and arrays are copied deeply, interfaces gain references, and by-reference values own
 * nothing. A fixture compares the live BSTR and array counts before and after each test. Any leak
 * or double free of text or arrays therefore fails the test even when the explicit checks pass.
 */
#include "platform/com/base/safearray.h"
#include "platform/com/base/variant.h"
#include "platform/com/obj/holders.h"
#include "tests/platform/com/support/counted_object.h"

#include <gtest/gtest.h>

using namespace plat::com;
using comtest::CountedObject;

namespace {

class ComVariantTest : public ::testing::Test {
protected:
    // Taken per test, because the counts are process-wide.
    void SetUp() override {
        bstrs_ = liveBstrCount();
        arrays_ = liveSafeArrayCount();
    }
    void TearDown() override {
        EXPECT_EQ(liveBstrCount(), bstrs_) << "BSTR leaked or double-freed";
        EXPECT_EQ(liveSafeArrayCount(), arrays_) << "array leaked";
    }
    long long bstrs_ = 0, arrays_ = 0;
};

TEST_F(ComVariantTest, CopyDeepCopiesTextAndCountsInterfaces) {
    CountedObject obj;
    VARIANT a, b;
    VariantInit(&a);
    VariantInit(&b);
    a.vt = VT_BSTR;
    a.bstrVal = SysAllocString(u"text");
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    EXPECT_EQ(b.vt, VT_BSTR);
    EXPECT_NE(b.bstrVal, a.bstrVal);
    EXPECT_EQ(bstrView(b.bstrVal), u"text");

    // Copy over a VARIANT holding a string frees that string first.
    VariantClear(&a);
    a.vt = VT_DISPATCH;
    a.pdispVal = &obj;
    // a now holds its own reference, as a VARIANT owning a dispatch must, so clearing a releases
    // it.
    obj.AddRef();
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    EXPECT_EQ(obj.refs(), 2u);
    EXPECT_EQ(b.pdispVal, &obj);
    EXPECT_EQ(VariantClear(&b), S_OK);
    EXPECT_EQ(b.vt, VT_EMPTY);
    EXPECT_EQ(obj.refs(), 1u);
    VariantClear(&a);
    EXPECT_EQ(obj.refs(), 0u);
}

TEST_F(ComVariantTest, ByReferenceOwnsNothingAndCopyIndDereferences) {
    BSTR owned = SysAllocString(u"outside");
    VARIANT r, c;
    VariantInit(&r);
    VariantInit(&c);
    r.vt = VT_BYREF | VT_BSTR;
    r.pbstrVal = &owned;
    ASSERT_EQ(VariantCopy(&c, &r), S_OK);
    EXPECT_EQ(c.pbstrVal, &owned); // the same pointer
    EXPECT_EQ(VariantClear(&c), S_OK);
    EXPECT_EQ(VariantClear(&r), S_OK); // owned is untouched
    EXPECT_EQ(bstrView(owned), u"outside");

    r.vt = VT_BYREF | VT_BSTR;
    r.pbstrVal = &owned;
    // VariantCopyInd follows the pointer and copies the string into a by-value result.
    ASSERT_EQ(VariantCopyInd(&c, &r), S_OK);
    EXPECT_EQ(c.vt, VT_BSTR);
    EXPECT_NE(c.bstrVal, owned);
    EXPECT_EQ(bstrView(c.bstrVal), u"outside");
    VariantClear(&c);

    int32_t n = 42;
    VARIANT inner;
    VariantInit(&inner);
    inner.vt = VT_BYREF | VT_I4;
    inner.plVal = &n;
    // Two levels: r refers to inner, which itself refers to n. The copy resolves both down to a
    // plain I4.
    r.vt = VT_BYREF | VT_VARIANT;
    r.pvarVal = &inner;
    ASSERT_EQ(VariantCopyInd(&c, &r), S_OK);
    EXPECT_EQ(c.vt, VT_I4);
    EXPECT_EQ(c.lVal, 42);
    // owned belonged to the test throughout, so freeing it here balances the fixture's count.
    SysFreeString(owned);
}

TEST_F(ComVariantTest, ArraysAreCopiedDeeplyAndDestroyedOnClear) {
    VARIANT a, b;
    VariantInit(&a);
    VariantInit(&b);
    a.vt = VT_ARRAY | VT_BSTR;
    a.parray = SafeArrayCreateVector(VT_BSTR, 0, 2);
    LONG i = 1;
    // The temporary ComBstr is freed at the end of this statement; the array keeps its own copy.
    ASSERT_EQ(SafeArrayPutElement(a.parray, &i, ComBstr(u"one").get()), S_OK);
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    EXPECT_NE(b.parray, a.parray);
    BSTR got = nullptr;
    // The fetched string is a copy owned by the caller, freed below.
    ASSERT_EQ(SafeArrayGetElement(b.parray, &i, &got), S_OK);
    EXPECT_EQ(bstrView(got), u"one");
    SysFreeString(got);
    VariantClear(&a);
    VariantClear(&b);
}

TEST_F(ComVariantTest, ClearOfLockedArrayFailsAndKeepsIt) {
    VARIANT a;
    VariantInit(&a);
    a.vt = VT_ARRAY | VT_UI1;
    a.parray = SafeArrayCreateVector(VT_UI1, 0, 4);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(a.parray, &data), S_OK);
    // A locked array cannot be destroyed, so the clear fails and leaves the VARIANT unchanged.
    EXPECT_EQ(VariantClear(&a), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(a.vt, VT_ARRAY | VT_UI1);
    SafeArrayUnaccessData(a.parray);
    EXPECT_EQ(VariantClear(&a), S_OK);
}

TEST_F(ComVariantTest, NullAndBadTypes) {
    VARIANT n, c;
    VariantInit(&n);
    VariantInit(&c);
    n.vt = VT_NULL;
    EXPECT_EQ(VariantCopy(&c, &n), S_OK);
    EXPECT_EQ(c.vt, VT_NULL);
    EXPECT_EQ(VariantClear(&c), S_OK);
    // An undefined type number is refused by both copy and clear.
    n.vt = 0x77;
    EXPECT_EQ(VariantCopy(&c, &n), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantClear(&n), DISP_E_BADVARTYPE);
    n.vt = VT_VARIANT; // never by value
    EXPECT_EQ(VariantClear(&n), DISP_E_BADVARTYPE);
}

TEST_F(ComVariantTest, HolderCopiesAndMoves) {
    CountedObject obj;
    {
        ComVariant v;
        v->vt = VT_UNKNOWN;
        v->punkVal = obj.unk();
        // Balances the reference that v releases when it goes out of scope.
        obj.AddRef();
        // Copying the holder adds a reference, while moving transfers it and leaves the source
        // empty.
        ComVariant copy = v;
        EXPECT_EQ(obj.refs(), 2u);
        ComVariant moved = std::move(copy);
        EXPECT_EQ(copy.vt(), VT_EMPTY);
        EXPECT_EQ(obj.refs(), 2u);
        ComVariant text(std::u16string_view(u"abc"));
        // Assigning text over the moved-to holder releases its interface, leaving only v's
        // reference.
        moved = text;
        EXPECT_EQ(obj.refs(), 1u);
        EXPECT_EQ(bstrView(moved->bstrVal), u"abc");
    }
    EXPECT_EQ(obj.refs(), 0u);
}

} // namespace
