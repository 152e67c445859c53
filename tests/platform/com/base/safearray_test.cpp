/*
 * Exercises SAFEARRAY creation, bounds, locking, element access and ownership through
 * ComSafeArray. Raw data is reached through paired SafeArrayAccessData and SafeArrayUnaccessData
 * calls, and while data is accessed the array refuses to be destroyed. Element puts and gets copy
 * strings and variants and add interface references. The last tests check this through the live
 * BSTR and array counters and the CountedObject reference counts.
 */
#include "platform/com/base/safearray.h"
#include "platform/com/obj/holders.h"
#include "tests/platform/com/support/counted_object.h"

#include <gtest/gtest.h>

using namespace plat::com;
using comtest::CountedObject;

namespace {

TEST(ComSafeArray, VectorBoundsAndData) {
    // Lower bound 0 and 256 elements, so the upper bound is 255.
    ComSafeArray a(SafeArrayCreateVector(VT_UI1, 0, 256));
    ASSERT_TRUE(a);
    EXPECT_EQ(SafeArrayGetDim(a.get()), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(a.get()), 1u);
    LONG lo = -1, hi = -1;
    EXPECT_EQ(SafeArrayGetLBound(a.get(), 1, &lo), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(a.get(), 1, &hi), S_OK);
    EXPECT_EQ(hi - lo, 255);
    // Dimensions are counted from 1, so dimension 2 is past the only one.
    EXPECT_EQ(SafeArrayGetLBound(a.get(), 2, &lo), DISP_E_BADINDEX);
    uint8_t* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(a.get(), reinterpret_cast<void**>(&data)), S_OK);
    for (int i = 0; i < 256; ++i) {
        // New element memory starts zeroed.
        EXPECT_EQ(data[i], 0);
        data[i] = static_cast<uint8_t>(255 - i);
    }
    // Destroy fails while the data is accessed, and the array stays owned by a.
    EXPECT_EQ(SafeArrayDestroy(a.get()), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(a.get()), S_OK);
    // Unaccess calls must pair with access calls; a second call has nothing to undo.
    EXPECT_EQ(SafeArrayUnaccessData(a.get()), E_UNEXPECTED);
    LONG idx = 10;
    uint8_t v = 0;
    EXPECT_EQ(SafeArrayGetElement(a.get(), &idx, &v), S_OK);
    // Element 10 was set to 255 - 10.
    EXPECT_EQ(v, 245);
    idx = 256;
    EXPECT_EQ(SafeArrayGetElement(a.get(), &idx, &v), DISP_E_BADINDEX);
    VARTYPE vt = 0;
    EXPECT_EQ(SafeArrayGetVartype(a.get(), &vt), S_OK);
    EXPECT_EQ(vt, VT_UI1);
}

TEST(ComSafeArray, NonZeroLowerBoundAndTwoDimensions) {
    // Each bound gives the element count, then the lower bound.
    SAFEARRAYBOUND b[2] = {{3, -1}, {2, 10}}; // dimension 1: -1..1, dimension 2: 10..11
    ComSafeArray a(SafeArrayCreate(VT_I4, 2, b));
    ASSERT_TRUE(a);
    for (LONG j = 10; j <= 11; ++j)
        for (LONG i = -1; i <= 1; ++i) {
            LONG idx[2] = {i, j};
            // Each value encodes both indices; for example, (-1, 10) holds -90.
            int32_t v = i * 100 + j;
            ASSERT_EQ(SafeArrayPutElement(a.get(), idx, &v), S_OK);
        }
    // Storage runs with dimension 1 fastest, so the flat offset is (i + 1) + (j - 10) * 3. That
    // puts (-1, 11) at offset 3.
    int32_t* data = nullptr;
    SafeArrayAccessData(a.get(), reinterpret_cast<void**>(&data));
    EXPECT_EQ(data[0], -100 + 10); // (-1, 10)
    EXPECT_EQ(data[1], 10);        // (0, 10): dimension 1 varies fastest
    EXPECT_EQ(data[3], -100 + 11); // (-1, 11)
    SafeArrayUnaccessData(a.get());
    LONG bad[2] = {2, 10};
    int32_t v = 0;
    // Index 2 lies past dimension 1's upper bound of 1.
    EXPECT_EQ(SafeArrayPutElement(a.get(), bad, &v), DISP_E_BADINDEX);
    LONG ub = 0;
    SafeArrayGetUBound(a.get(), 2, &ub);
    EXPECT_EQ(ub, 11);
}

TEST(ComSafeArray, OwnedElementsAreCopiedCountedAndReleased) {
    // Baseline counts, so the end of the test can prove every copy was freed.
    long long bstrs = liveBstrCount(), arrays = liveSafeArrayCount();
    CountedObject obj;
    {
        ComSafeArray a(SafeArrayCreateVector(VT_DISPATCH, 0, 2));
        LONG i = 0;
        // The array takes its own reference for each stored pointer.
        ASSERT_EQ(SafeArrayPutElement(a.get(), &i, static_cast<IDispatch*>(&obj)), S_OK);
        i = 1;
        ASSERT_EQ(SafeArrayPutElement(a.get(), &i, static_cast<IDispatch*>(&obj)), S_OK);
        EXPECT_EQ(obj.refs(), 2u);
        ASSERT_EQ(SafeArrayPutElement(a.get(), &i, static_cast<IDispatch*>(nullptr)), S_OK);
        EXPECT_EQ(obj.refs(), 1u); // the replaced element was released
        ComSafeArray copy;
        // The copy adds a reference for element 0; element 1 is null.
        ASSERT_EQ(SafeArrayCopy(a.get(), copy.put()), S_OK);
        EXPECT_EQ(obj.refs(), 2u);
        IDispatch* got = nullptr;
        i = 0;
        ASSERT_EQ(SafeArrayGetElement(copy.get(), &i, &got), S_OK);
        EXPECT_EQ(got, &obj);
        // Getting an interface element hands the caller a new reference, which it must release.
        EXPECT_EQ(obj.refs(), 3u);
        got->Release();

        // Lower bound 1 and one element, so index 1 is the only valid index.
        ComSafeArray texts(SafeArrayCreateVector(VT_BSTR, 1, 1));
        i = 1;
        ComBstr t(u"value");
        // The string is copied in; t keeps and later frees its own.
        ASSERT_EQ(SafeArrayPutElement(texts.get(), &i, t.get()), S_OK);
        ComSafeArray variants(SafeArrayCreateVector(VT_VARIANT, 0, 1));
        ComVariant v(std::u16string_view(u"inside"));
        i = 0;
        ASSERT_EQ(SafeArrayPutElement(variants.get(), &i, v.get()), S_OK);
        ComVariant back;
        ASSERT_EQ(SafeArrayGetElement(variants.get(), &i, back.get()), S_OK);
        EXPECT_EQ(bstrView(back->bstrVal), u"inside");
        // The element comes back as a copy with its own string.
        EXPECT_NE(back->bstrVal, v->bstrVal);
    }
    // Leaving the scope destroyed every array, which released their references and strings.
    EXPECT_EQ(obj.refs(), 0u);
    EXPECT_EQ(liveBstrCount(), bstrs);
    EXPECT_EQ(liveSafeArrayCount(), arrays);
}

TEST(ComSafeArray, UnsupportedElementTypesGiveNull) {
    EXPECT_EQ(SafeArrayCreateVector(VT_EMPTY, 0, 1), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_NULL, 0, 1), nullptr);
    // An array with zero dimensions is refused.
    EXPECT_EQ(SafeArrayCreate(VT_I4, 0, nullptr), nullptr);
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
    ComSafeArray empty(SafeArrayCreateVector(VT_I4, 0, 0));
    EXPECT_TRUE(empty);
    LONG ub = 0;
    SafeArrayGetUBound(empty.get(), 1, &ub);
    // An empty vector is still created. Its upper bound is the lower bound plus the count minus
    // one: 0 + 0 - 1.
    EXPECT_EQ(ub, -1);
}

} // namespace
