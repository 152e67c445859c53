/*
 * Checks GUID parsing and printing: the compile-time makeGuid against its fields and guidToString,
 * the StringFromGUID2 buffer-size rule, CLSIDFromString on good and malformed text, and that a
 * failed parse zeroes its output.
 */
#include "platform/com/base/guid.h"

#include <gtest/gtest.h>

using namespace plat::com;

namespace {

constexpr GUID kSample = makeGuid("{0000033A-0000-0000-C000-000000000046}");

TEST(ComGuid, CompileTimeParseMatchesFields) {
    // static_assert proves makeGuid runs at compile time; the check two lines down shows it also
    // accepts lower case without braces.
    static_assert(kSample.Data1 == 0x33A && kSample.Data2 == 0 && kSample.Data3 == 0);
    static_assert(kSample.Data4[0] == 0xC0 && kSample.Data4[7] == 0x46);
    static_assert(makeGuid("0000033a-0000-0000-c000-000000000046") == kSample);
    EXPECT_EQ(guidToString(kSample), u"{0000033A-0000-0000-C000-000000000046}");
}

TEST(ComGuid, TextRoundTripIsUpperCaseBraced) {
    GUID g = makeGuid("1234abcd-5e6f-7a8b-9cad-befc0d1e2f3a");
    OLECHAR buf[39];
    // The buffer needs 38 characters plus the terminator. The return value counts the terminator,
    // and a buffer one short gives 0.
    EXPECT_EQ(StringFromGUID2(g, buf, 39), 39);
    EXPECT_EQ(std::u16string(buf), u"{1234ABCD-5E6F-7A8B-9CAD-BEFC0D1E2F3A}");
    EXPECT_EQ(StringFromGUID2(g, buf, 38), 0);
    CLSID back;
    EXPECT_EQ(CLSIDFromString(buf, &back), S_OK);
    EXPECT_EQ(back, g);
    // Parsing ignores letter case but, as the bad list shows, requires braces.
    EXPECT_EQ(CLSIDFromString(u"{1234abcd-5e6f-7a8b-9cad-befc0d1e2f3a}", &back), S_OK);
    EXPECT_EQ(back, g);
}

TEST(ComGuid, MalformedTextIsClassStringError) {
    const char16_t* bad[] = {
        u"", u"{}", u"1234ABCD-5E6F-7A8B-9CAD-BEFC0D1E2F3A",   // no braces
        u"{1234ABCD-5E6F-7A8B-9CAD-BEFC0D1E2F3}",               // short
        u"{1234ABCD-5E6F-7A8B-9CAD-BEFC0D1E2F3AB}",             // long
        u"{1234ABCD+5E6F-7A8B-9CAD-BEFC0D1E2F3A}",              // separator
        u"{1234ABCG-5E6F-7A8B-9CAD-BEFC0D1E2F3A}",              // digit
        u"{ 234ABCD-5E6F-7A8B-9CAD-BEFC0D1E2F3A}",
        u"Vexora.Thing",
    };
    for (size_t i = 0; i < std::size(bad); ++i) {
        // c is pre-filled with a nonzero value, so the check below proves that a failed parse
        // writes GUID_NULL.
        CLSID c = kSample;
        EXPECT_EQ(CLSIDFromString(bad[i], &c), CO_E_CLASSSTRING) << "case " << i;
        EXPECT_EQ(c, GUID_NULL);
    }
    EXPECT_EQ(CLSIDFromString(nullptr, nullptr), E_POINTER);
}

} // namespace
