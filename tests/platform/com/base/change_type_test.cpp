/*
 * Checks VariantChangeType against tables of source value, target type, expected result and
 * expected value, then covers objects, in-place and by-reference sources, locale separators and
 * arrays outside the tables. Every table row runs through one parameterized test, which starts the
 * destination as text so a failure can be seen to leave it untouched and a success to replace it.
 * Values are compared through describe, which turns a VARIANT into its type number and value text.
 * The decimal separator is process-wide state set through setDecimalSeparatorSource, and the
 * locale test restores the default so rows expecting a dot keep holding.
 */
#include "platform/com/base/variant.h"
#include "platform/com/obj/holders.h"
#include "tests/platform/com/support/counted_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace plat::com;
using comtest::CountedObject;

namespace {

// Writing llVal after VariantInit zeroes the whole eight-byte payload, so the narrower setters
// below leave no stray high bytes.
VARIANT make(VARTYPE vt, int64_t bits) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    v.llVal = bits;
    return v;
}
VARIANT i2(int16_t x) { VARIANT v = make(VT_I2, 0); v.iVal = x; return v; }
VARIANT i4(int32_t x) { VARIANT v = make(VT_I4, 0); v.lVal = x; return v; }
VARIANT ui1(uint8_t x) { VARIANT v = make(VT_UI1, 0); v.bVal = x; return v; }
VARIANT ui4(uint32_t x) { VARIANT v = make(VT_UI4, 0); v.ulVal = x; return v; }
VARIANT i8(int64_t x) { return make(VT_I8, x); }
VARIANT r4(float x) { VARIANT v = make(VT_R4, 0); v.fltVal = x; return v; }
VARIANT r8(double x) { VARIANT v = make(VT_R8, 0); v.dblVal = x; return v; }
VARIANT bl(bool x) { VARIANT v = make(VT_BOOL, 0); v.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE; return v; }
VARIANT err(SCODE x) { VARIANT v = make(VT_ERROR, 0); v.scode = x; return v; }
VARIANT empty() { return make(VT_EMPTY, 0); }
VARIANT null() { return make(VT_NULL, 0); }
// The text is owned by the case table for the life of the test binary; the
// list keeps it reachable so that leak checking does not report it.
std::vector<BSTR>& tableTexts() {
    static auto* kept = new std::vector<BSTR>;
    return *kept;
}
// Every text made here, including the destination in Converts, is recorded in tableTexts.
VARIANT str(const char16_t* s) {
    VARIANT v = make(VT_BSTR, 0);
    v.bstrVal = SysAllocString(s);
    tableTexts().push_back(v.bstrVal);
    return v;
}

// For example, i4(42) gives "vt=3 42", and r8(1.5) gives "vt=5 1.500000" because std::to_string
// prints six decimals, so doubles that differ below that are not told apart. Types not listed show
// only "vt=N ", so VT_EMPTY results compare on type alone. VT_BOOL shows the raw boolVal, which is
// -1 for true.
std::u16string describe(const VARIANT& v) {
    std::string s = "vt=" + std::to_string(v.vt) + " ";
    switch (v.vt) {
    case VT_I2: s += std::to_string(v.iVal); break;
    case VT_I4: s += std::to_string(v.lVal); break;
    case VT_UI1: s += std::to_string(v.bVal); break;
    case VT_UI4: s += std::to_string(v.ulVal); break;
    case VT_I8: s += std::to_string(v.llVal); break;
    case VT_R4: s += std::to_string(v.fltVal); break;
    case VT_R8: s += std::to_string(v.dblVal); break;
    case VT_BOOL: s += std::to_string(v.boolVal); break;
    default: break;
    }
    // The text is plain ASCII, so copying each char widens it into UTF-16 without loss.
    std::u16string out(s.begin(), s.end());
    if (v.vt == VT_BSTR) out += u"\"" + std::u16string(bstrView(v.bstrVal)) + u"\"";
    return out;
}

// One table row: converting from to type to must return hr and, on success, produce a value that
// describes the same as expect. Failure rows pass {} for expect.
struct Case {
    VARIANT from;
    VARTYPE to;
    HRESULT hr;
    VARIANT expect; // ignored on failure
};

class ComChangeTypeTable : public ::testing::TestWithParam<Case> {};

TEST_P(ComChangeTypeTable, Converts) {
    const Case& c = GetParam();
    // The destination starts as live text, so a success must free and replace it and a failure
    // must keep it.
    VARIANT dest = str(u"previous");
    // Flags 0 asks for the default conversions with the default decimal separator.
    HRESULT hr = VariantChangeType(&dest, &c.from, 0, c.to);
    std::u16string d = describe(c.from);
    // ASSERT stops the row on a wrong result, so the value checks below run only when the result
    // matched.
    ASSERT_EQ(hr, c.hr) << std::string(d.begin(), d.end()) << " -> " << c.to;
    if (failed(hr)) {
        // On failure the destination is left as it was.
        EXPECT_EQ(dest.vt, VT_BSTR);
        EXPECT_EQ(bstrView(dest.bstrVal), u"previous");
    } else {
        // The number rows show that float-to-integer conversion rounds half to even (2.5 to 2, 3.5
        // to 4, -2.5 to -2) and checks range after rounding. 2147483647.5 would round to
        // 2147483648 and overflows, while .4 rounds down and fits. -0.4 rounds to 0, so it fits in
        // UI1.
        EXPECT_EQ(describe(dest), describe(c.expect)) << std::string(d.begin(), d.end());
    }
    VariantClear(&dest);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(ComNumbers, ComChangeTypeTable, ::testing::Values(
    Case{i4(300), VT_I2, S_OK, i2(300)},
    Case{i4(40000), VT_I2, DISP_E_OVERFLOW, {}},
    Case{i4(-1), VT_UI1, DISP_E_OVERFLOW, {}},
    Case{i4(255), VT_UI1, S_OK, ui1(255)},
    Case{i4(256), VT_UI1, DISP_E_OVERFLOW, {}},
    Case{i4(-1), VT_UI4, DISP_E_OVERFLOW, {}},
    Case{ui4(0xFFFFFFFFu), VT_I4, DISP_E_OVERFLOW, {}},
    Case{ui4(0xFFFFFFFFu), VT_I8, S_OK, i8(0xFFFFFFFFll)},
    Case{i8(1ll << 40), VT_I4, DISP_E_OVERFLOW, {}},
    Case{r8(2.5), VT_I4, S_OK, i4(2)},      // half to even
    Case{r8(3.5), VT_I4, S_OK, i4(4)},
    Case{r8(-2.5), VT_I4, S_OK, i4(-2)},
    Case{r8(2.4999), VT_I2, S_OK, i2(2)},
    Case{r8(2147483647.4), VT_I4, S_OK, i4(2147483647)},
    Case{r8(2147483647.5), VT_I4, DISP_E_OVERFLOW, {}},
    Case{r8(-0.4), VT_UI1, S_OK, ui1(0)},
    Case{r8(NAN), VT_I4, DISP_E_OVERFLOW, {}},
    Case{r8(1e300), VT_R4, DISP_E_OVERFLOW, {}},
    Case{r8(0.5), VT_R4, S_OK, r4(0.5f)},
    Case{r4(1.5f), VT_R8, S_OK, r8(1.5)},
    Case{i4(7), VT_R8, S_OK, r8(7.0)},
    Case{i2(-5), VT_I4, S_OK, i4(-5)}));

// Nonzero numbers become true and zero becomes false. True converts as -1, so it fits I4, R8 and
// text but overflows UI1. Text is accepted as true or false in any case with surrounding spaces,
// or as a number judged by its value; other words are a mismatch.
INSTANTIATE_TEST_SUITE_P(ComBooleans, ComChangeTypeTable, ::testing::Values(
    Case{i4(5), VT_BOOL, S_OK, bl(true)},
    Case{i4(0), VT_BOOL, S_OK, bl(false)},
    Case{r8(0.1), VT_BOOL, S_OK, bl(true)},
    Case{bl(true), VT_I4, S_OK, i4(-1)},
    Case{bl(true), VT_R8, S_OK, r8(-1.0)},
    Case{bl(true), VT_UI1, DISP_E_OVERFLOW, {}},
    Case{bl(false), VT_UI1, S_OK, ui1(0)},
    Case{bl(true), VT_BSTR, S_OK, str(u"-1")},
    Case{bl(false), VT_BSTR, S_OK, str(u"0")},
    Case{str(u"true"), VT_BOOL, S_OK, bl(true)},
    Case{str(u" FALSE "), VT_BOOL, S_OK, bl(false)},
    Case{str(u"12"), VT_BOOL, S_OK, bl(true)},
    Case{str(u"0"), VT_BOOL, S_OK, bl(false)},
    Case{str(u"yes"), VT_BOOL, DISP_E_TYPEMISMATCH, {}}));

// Text-to-number parsing accepts surrounding spaces and a leading sign, and rounds "2.5" half to
// even as a double would. It rejects a comma separator, embedded spaces, empty text and "nan".
// Out-of-range text overflows, while INT64_MIN itself still fits. Number-to-text keeps 15
// significant digits, switches to exponent form such as "1E+20" for large values, drops a trailing
// ".0", and prints a float at its own precision, so 0.1f stays "0.1".
INSTANTIATE_TEST_SUITE_P(ComText, ComChangeTypeTable, ::testing::Values(
    Case{str(u"  42 "), VT_I4, S_OK, i4(42)},
    Case{str(u"-17"), VT_I2, S_OK, i2(-17)},
    Case{str(u"+17"), VT_I4, S_OK, i4(17)},
    Case{str(u"2.5"), VT_I4, S_OK, i4(2)},
    Case{str(u"1.25"), VT_R8, S_OK, r8(1.25)},
    Case{str(u"1e3"), VT_R8, S_OK, r8(1000.0)},
    Case{str(u"1,5"), VT_R8, DISP_E_TYPEMISMATCH, {}},
    Case{str(u"1 000"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    Case{str(u"abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    Case{str(u""), VT_I4, DISP_E_TYPEMISMATCH, {}},
    Case{str(u"nan"), VT_R8, DISP_E_TYPEMISMATCH, {}},
    Case{str(u"70000"), VT_I2, DISP_E_OVERFLOW, {}},
    Case{str(u"99999999999999999999"), VT_I8, DISP_E_OVERFLOW, {}},
    Case{str(u"18446744073709551615"), VT_I8, DISP_E_OVERFLOW, {}},
    Case{str(u"-9223372036854775808"), VT_I8, S_OK, i8(INT64_MIN)},
    Case{str(u"1e400"), VT_R8, DISP_E_OVERFLOW, {}},
    Case{i4(-123), VT_BSTR, S_OK, str(u"-123")},
    Case{ui4(4000000000u), VT_BSTR, S_OK, str(u"4000000000")},
    Case{r8(0.1), VT_BSTR, S_OK, str(u"0.1")},
    Case{r8(1.0 / 3.0), VT_BSTR, S_OK, str(u"0.333333333333333")},
    Case{r8(1e20), VT_BSTR, S_OK, str(u"1E+20")},
    Case{r4(0.1f), VT_BSTR, S_OK, str(u"0.1")},
    Case{r8(2.0), VT_BSTR, S_OK, str(u"2")}));

// VT_EMPTY converts to zero, false or empty text, but not to an object. VT_NULL and VT_ERROR
// convert to nothing here, and nothing converts to VT_ERROR, while any value can become VT_EMPTY.
// A target of VT_VARIANT, an unlisted number or a by-reference type is a bad type, whereas an
// array target from a scalar is a mismatch.
INSTANTIATE_TEST_SUITE_P(ComEmptyNullError, ComChangeTypeTable, ::testing::Values(
    Case{empty(), VT_I4, S_OK, i4(0)},
    Case{empty(), VT_R8, S_OK, r8(0)},
    Case{empty(), VT_BOOL, S_OK, bl(false)},
    Case{empty(), VT_BSTR, S_OK, str(u"")},
    Case{empty(), VT_UNKNOWN, DISP_E_TYPEMISMATCH, {}},
    Case{null(), VT_I4, DISP_E_TYPEMISMATCH, {}},
    Case{null(), VT_BSTR, DISP_E_TYPEMISMATCH, {}},
    Case{err(DISP_E_PARAMNOTFOUND), VT_I4, DISP_E_TYPEMISMATCH, {}},
    Case{i4(1), VT_ERROR, DISP_E_TYPEMISMATCH, {}},
    Case{i4(3), VT_EMPTY, S_OK, empty()},
    Case{i4(1), VT_VARIANT, DISP_E_BADVARTYPE, {}},
    Case{i4(1), 0x66, DISP_E_BADVARTYPE, {}},
    Case{i4(1), VT_BYREF | VT_I4, DISP_E_BADVARTYPE, {}},
    Case{i4(1), VT_ARRAY | VT_UI1, DISP_E_TYPEMISMATCH, {}}));
// clang-format on

TEST(ComChangeType, ObjectsConvertByQueryOnly) {
    // The flag chooses whether the object answers IDispatch. refs() counts references taken from
    // it, so both objects start at zero here.
    CountedObject withDispatch(true), plain(false);
    VARIANT src, dst;
    VariantInit(&dst);
    // src borrows the object without a reference of its own and is never cleared.
    src.vt = VT_UNKNOWN;
    src.punkVal = withDispatch.unk();
    ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_DISPATCH), S_OK);
    EXPECT_EQ(dst.vt, VT_DISPATCH);
    EXPECT_EQ(withDispatch.refs(), 1u); // the new value holds its own reference
    VariantClear(&dst);
    EXPECT_EQ(withDispatch.refs(), 0u);

    src.punkVal = plain.unk();
    EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
    // Failed queries must leave no reference behind, so the count stays at zero after three
    // refused conversions.
    EXPECT_EQ(plain.refs(), 0u);

    src.punkVal = nullptr;
    // A null unknown converts to a null dispatch.
    ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_DISPATCH), S_OK);
    EXPECT_EQ(dst.pdispVal, nullptr);
}

TEST(ComChangeType, InPlaceAndByReference) {
    ComVariant v(std::u16string_view(u"12"));
    // Source and destination are the same VARIANT, so the text "12" must be read before the
    // destination is overwritten.
    ASSERT_EQ(VariantChangeType(v.get(), v.get(), 0, VT_I4), S_OK);
    EXPECT_EQ(v->vt, VT_I4);
    EXPECT_EQ(v->lVal, 12);

    double d = 3.75;
    VARIANT ref;
    VariantInit(&ref);
    // A by-reference source is read through its pointer; d stays owned by the test.
    ref.vt = VT_BYREF | VT_R8;
    ref.pdblVal = &d;
    ComVariant out;
    ASSERT_EQ(VariantChangeType(out.get(), &ref, 0, VT_I4), S_OK);
    // 3.75 rounds to 4.
    EXPECT_EQ(out->lVal, 4);
    // out already holds an I4, and this conversion replaces that value.
    ASSERT_EQ(VariantChangeType(out.get(), &ref, 0, VT_BSTR), S_OK);
    EXPECT_EQ(bstrView(out->bstrVal), u"3.75");
}

TEST(ComChangeType, AlphaBoolAndLocaleSeparator) {
    ComVariant b(true);
    ComVariant out;
    // VARIANT_ALPHABOOL makes true print as the word "True" instead of "-1".
    ASSERT_EQ(VariantChangeType(out.get(), b.get(), VARIANT_ALPHABOOL, VT_BSTR), S_OK);
    EXPECT_EQ(bstrView(out->bstrVal), u"True");

    // The callback decides the separator for every locale until it is removed.
    setDecimalSeparatorSource([](LCID) { return u','; });
    ComVariant text(std::u16string_view(u"1,5"));
    EXPECT_EQ(VariantChangeType(out.get(), text.get(), 0, VT_R8), S_OK);
    EXPECT_EQ(out->dblVal, 1.5);
    ComVariant dotted(std::u16string_view(u"1.5"));
    EXPECT_EQ(VariantChangeType(out.get(), dotted.get(), 0, VT_R8), DISP_E_TYPEMISMATCH);
    ComVariant r(2.25);
    EXPECT_EQ(VariantChangeType(out.get(), r.get(), 0, VT_BSTR), S_OK);
    EXPECT_EQ(bstrView(out->bstrVal), u"2,25");
    // Restoring the default source is needed so later conversions, such as the table rows parsing
    // "1.25", see a dot again.
    setDecimalSeparatorSource(nullptr);
    EXPECT_EQ(decimalSeparator(LOCALE_USER_DEFAULT), u'.');
}

TEST(ComChangeType, SameArrayTypeCopies) {
    ComVariant a;
    a->vt = VT_ARRAY | VT_UI1;
    a->parray = SafeArrayCreateVector(VT_UI1, 0, 3);
    ComVariant out;
    ASSERT_EQ(VariantChangeType(out.get(), a.get(), 0, VT_ARRAY | VT_UI1), S_OK);
    // The same array type yields a new array rather than sharing the source pointer.
    EXPECT_NE(out->parray, a->parray);
    // A different element type is a mismatch, not an element-by-element conversion.
    EXPECT_EQ(VariantChangeType(out.get(), a.get(), 0, VT_ARRAY | VT_I4), DISP_E_TYPEMISMATCH);
}

} // namespace
