/*
 * Checks the platform text layer: UTF-8 and UTF-16 conversion, multibyte output that follows the C
 * locale, ASCII-only case handling and printability, then the number formatting and scanning
 * helpers. Each test calls the helpers with literal inputs and compares exact results, so the
 * expectations state the helpers' contract: each malformed UTF-8 byte widens to one UTF-16 unit,
 * an unpaired surrogate becomes the replacement character, and a scanner that fails returns an
 * empty optional. Only the multibyte test changes global state, the C locale, and it restores the
 * previous locale before it returns.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "platform/text/number.h"
#include "platform/text/utf.h"

using namespace plat;

TEST(Utf, RoundTripsAllPlanes) {
    const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z"; // a é € 😀 z
    // The emoji lies outside the basic plane and takes two UTF-16 units, so w holds six units for
    // five characters; converting back must give the same bytes.
    std::u16string w = utf8ToUtf16(s);
    EXPECT_EQ(w, std::u16string(u"a\u00e9\u20ac\U0001F600z"));
    EXPECT_EQ(utf16ToUtf8(w), s);
}

// A malformed byte is not dropped but becomes the UTF-16 unit with the same value, so a truncated
// lead keeps its one byte and an encoded surrogate gives three units.
TEST(Utf, InvalidBytesAreWidenedNotLost) {
    struct Case {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"\xFF", u"\u00ff"},
        {"a\xC3", u"a\u00c3"},          // truncated sequence
        {"\xC0\x80", u"\u00c0\u0080"},  // overlong NUL
        {"\xED\xA0\x80", u"\u00ed\u00a0\u0080"}, // encoded surrogate
    };
    // Streaming c.in labels a failing case with its raw input bytes.
    for (const auto& c : cases) EXPECT_EQ(utf8ToUtf16(c.in), c.out) << c.in;
}

TEST(Utf, UnpairedSurrogateBecomesReplacement) {
    std::u16string w = u"x";
    // A lone high surrogate with nothing after it cannot be encoded, so the output ends in the
    // replacement character's three bytes.
    w.push_back(char16_t(0xD800));
    EXPECT_EQ(utf16ToUtf8(w), "x\xEF\xBF\xBD");
}

TEST(Utf, MultibyteFollowsCLocale) {
    // A null locale argument only queries, and the name is copied because a later setlocale call
    // may overwrite the returned string.
    const char* old = std::setlocale(LC_ALL, nullptr);
    std::string saved = old ? old : "C";
    std::setlocale(LC_ALL, "C");
    // In the C locale the accented letter has no multibyte form and is written as a question mark.
    EXPECT_EQ(toMultibyte(u"a\u00e9b"), "a?b");
    // C.UTF-8 is not present on every system, so this half runs only when switching to it
    // succeeds.
    if (std::setlocale(LC_ALL, "C.UTF-8") != nullptr) {
        // The literal is split in two because a hex escape directly followed by b would be read as
        // one longer escape.
        EXPECT_EQ(toMultibyte(u"a\u00e9b"), "a\xC3\xA9" "b");
    }
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(Utf, CaseFoldingIsAsciiOnly) {
    // Only A to Z are folded; the accented capital stays as it is, which is also why the accented
    // comparison below is not equal.
    EXPECT_EQ(asciiLower(u"AbC\u00c9"), std::u16string(u"abc\u00c9"));
    EXPECT_EQ(compareNoCase(u"FILE.CCF", u"file.ccf"), 0);
    EXPECT_LT(compareNoCase(u"abc", u"ABD"), 0);
    // With an equal prefix, the longer string sorts after the shorter one.
    EXPECT_GT(compareNoCase(u"abcd", u"ABC"), 0);
    EXPECT_NE(compareNoCase(u"\u00c9", u"\u00e9"), 0);
    EXPECT_TRUE(endsWithNoCase(u"cam.CCF", u".ccf"));
    EXPECT_FALSE(endsWithNoCase(u"cam.ccfx", u".ccf"));
}

TEST(Utf, PrintableExcludesControls) {
    EXPECT_TRUE(isPrintable(u'A'));
    EXPECT_TRUE(isPrintable(u' '));
    EXPECT_TRUE(isPrintable(u'\u00e9'));
    // C0 controls, DEL and C1 controls all count as not printable; int(c) makes a failure print
    // the code instead of a raw character.
    for (char16_t c : {u'\0', u'\t', u'\x1f', u'\x7f', u'\x80', u'\x9f'}) EXPECT_FALSE(isPrintable(c)) << int(c);
}

TEST(Number, FormatsIntegersRealsAndHex) {
    EXPECT_EQ(toU16(-42), u"-42");
    EXPECT_EQ(toU16(0u), u"0");
    EXPECT_EQ(toU16(1.5), u"1.5");
    EXPECT_EQ(toU16(0.1), u"0.1");
    // The width pads with leading zeros, and digits are upper case unless the third argument is
    // false, so 0xAB at width 4 gives 00ab.
    EXPECT_EQ(toU16Hex(0x1000FF01ull, 8), u"1000FF01");
    EXPECT_EQ(toU16Hex(0xAB, 4, false), u"00ab");
    U16Builder b;
    // The builder takes UTF-16 and narrow strings, single units and integers, and hex() pads the
    // same way toU16Hex does.
    b << u"board_" << "ccf" << u'_' << 3 << u" 0x";
    b.hex(255, 2);
    EXPECT_EQ(b.str(), u"board_ccf_3 0xFF");
}

TEST(Number, ScansLikeCDecimal) {
    struct Case {
        std::u16string in;
        std::optional<int32_t> value;
        size_t used;
    } cases[] = {
        {u"42", 42, 2},        {u"  -7abc", -7, 4},   {u"+3", 3, 2},
        {u"abc", std::nullopt, 0}, {u"-", std::nullopt, 0},
        {u"2147483647", 2147483647, 10}, {u"2147483648", std::nullopt, 0},
        {u"-2147483648", INT32_MIN, 11},
    };
    for (const auto& c : cases) {
        size_t used = 0;
        auto v = scanInt32(c.in, &used);
        EXPECT_EQ(v, c.value) << utf16ToUtf8(c.in);
        // used is only compared when a value was scanned.
        if (c.value) {
            EXPECT_EQ(used, c.used) << utf16ToUtf8(c.in);
        }
    }
}

TEST(Number, ScansHexAndWholeReals) {
    EXPECT_EQ(scanHex32(u"  1A2b"), 0x1A2Bu);
    // A 0x prefix is allowed; nine digits overflow 32 bits and fail.
    EXPECT_EQ(scanHex32(u"0xff"), 0xFFu);
    EXPECT_EQ(scanHex32(u"ffffffff"), 0xFFFFFFFFu);
    EXPECT_EQ(scanHex32(u"100000000"), std::nullopt);
    EXPECT_EQ(scanHex32(u"zz"), std::nullopt);
    // Unlike scanInt32, everything except surrounding blanks must belong to the number: trailing
    // text, a comma separator or empty input all fail.
    EXPECT_EQ(scanRealWhole(u" 1.25 "), 1.25);
    EXPECT_EQ(scanRealWhole(u"1e3"), 1000.0);
    EXPECT_EQ(scanRealWhole(u"1.5x"), std::nullopt);
    EXPECT_EQ(scanRealWhole(u"1,5"), std::nullopt);
    EXPECT_EQ(scanRealWhole(u""), std::nullopt);
}

TEST(Number, ScansNumberThenWord) {
    // The word may follow the number directly or after blanks; outer blanks are dropped, a missing
    // word gives an empty one and a missing number fails.
    auto a = scanIntWord(u"512K");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->number, 512);
    EXPECT_EQ(a->word, u"K");
    auto b = scanIntWord(u" 16 MB ");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->number, 16);
    EXPECT_EQ(b->word, u"MB");
    auto c = scanIntWord(u"1024");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->word, u"");
    EXPECT_FALSE(scanIntWord(u"MB"));
}
