// Tokenising and value parsing of configuration lines.
#include <gtest/gtest.h>

#include "acq/vidfmt/ccf/string_helper.h"

namespace {

using H = cc_AcqStringHelper;

struct WordCase {
    std::u16string input;
    std::u16string word;
    std::u16string rest;
};

TEST(CcfStringHelper, NextWordSplitsAtBlanksTabsAndSemicolonsAndKeepsQuotedWordsWhole) {
    // nextWord skips leading blanks, tabs and semicolons, returns the word and leaves the
    // separator that ended it at the front of rest, so "\t;;format;width" gives "format" and
    // leaves ";width". A word that opens with a quote runs to its closing quote, or to the end of
    // the text when the quote is never closed.
    const WordCase cases[] = {
        {u"  format width", u"format", u" width"},
        {u"\t;;format;width", u"format", u";width"},
        {u"\"a b\" rest", u"\"a b\"", u" rest"},
        {u"  \"open quote", u"\"open quote", u""},
        {u"last", u"last", u""},
        {u"x\"y\" z", u"x\"y\"", u" z"}, // a quote inside a word does not start a quoted word
        {u"   ", u"", u"   "},           // nothing left: rest unchanged
        {u"", u"", u""},
    };
    for (const WordCase& c : cases) {
        // nextWord shortens its argument in place, so each case works on a copy and then checks
        // both the returned word and what remains.
        std::u16string rest = c.input;
        EXPECT_EQ(H::nextWord(rest), c.word);
        EXPECT_EQ(rest, c.rest);
    }
}

TEST(CcfStringHelper, IntegersReadLikePercentDWithTrailingLettersIgnored) {
    std::u16string rest = u"42abc next";
    // Digits are read up to the first non-digit and the letters are consumed with them, so only "
    // next" remains.
    EXPECT_EQ(H::parseInt(rest), 42);
    EXPECT_EQ(rest, u" next");
    rest = u"-2147483648";
    EXPECT_EQ(H::parseInt(rest), INT32_MIN);
    // "2147483648" is one past the largest 32-bit value and is refused rather than wrapped; a
    // quoted number is refused as well.
    for (std::u16string bad : {u"abc", u"", u"2147483648", u"\"5\""}) {
        // The call may consume bad, so the original spelling is kept in word for comparing against
        // the quoted text in the message.
        const std::u16string word = bad;
        try {
            H::parseInt(bad);
            ADD_FAILURE() << "no BadVal for an integer";
        } catch (const H::BadVal& e) {
            EXPECT_EQ(e.errorCode(), H::BadVal::kInteger);
            EXPECT_EQ(e.text(), u"Invalid value. Expected integer; read: \"" + word + u"\"");
        }
    }
}

TEST(CcfStringHelper, DoublesMustBeReadWhole) {
    // Unlike parseInt, the whole word must form a number, so "2.5abc" fails while "2.5e1" reads as
    // 25.
    std::u16string rest = u"2.5e1 x";
    EXPECT_DOUBLE_EQ(H::parseDouble(rest), 25.0);
    rest = u"-3";
    EXPECT_DOUBLE_EQ(H::parseDouble(rest), -3.0);
    for (std::u16string bad : {u"2.5abc", u"abc", u""}) {
        const std::u16string word = bad;
        try {
            H::parseDouble(bad);
            ADD_FAILURE() << "no BadVal for a double";
        } catch (const H::BadVal& e) {
            EXPECT_EQ(e.errorCode(), H::BadVal::kDouble);
            EXPECT_EQ(e.text(), u"Invalid value. Expected double; read: \"" + word + u"\"");
        }
    }
}

TEST(CcfStringHelper, BooleansAreZeroOrOne) {
    // Two calls on "1 0" return true and then false, which shows each call consumes one word.
    std::u16string rest = u"1 0";
    EXPECT_TRUE(H::parseBool(rest));
    EXPECT_FALSE(H::parseBool(rest));
    rest = u"2";
    try {
        H::parseBool(rest);
        ADD_FAILURE() << "2 accepted as a boolean";
    } catch (const H::BadVal& e) {
        EXPECT_EQ(e.errorCode(), H::BadVal::kBoolean);
        // For a value other than 0 or 1 the message quotes the fixed text "non 0/1 value", not the
        // word that was read.
        EXPECT_EQ(e.text(), u"Invalid value. Expected boolean; read: \"non 0/1 value\"");
    }
    rest = u"yes";
    EXPECT_THROW(H::parseBool(rest), H::BadVal);
}

TEST(CcfStringHelper, QuotedStringsLoseTheirQuotesAndUnquotedWordsAreRefused) {
    std::u16string rest = u"\"Acme CX-1\" tail";
    EXPECT_EQ(H::parseQuotedString(rest), u"Acme CX-1");
    rest = u"\"\"";
    EXPECT_EQ(H::parseQuotedString(rest), u"");
    // Refused in turn: a word with no quotes, an opening quote that is never closed, a lone quote,
    // and no word at all.
    for (std::u16string bad : {u"plain", u"\"open", u"\"", u""}) {
        const std::u16string word = bad;
        try {
            H::parseQuotedString(bad);
            ADD_FAILURE() << "no BadVal for a quoted string";
        } catch (const H::BadVal& e) {
            EXPECT_EQ(e.errorCode(), H::BadVal::kQuotedString);
            EXPECT_EQ(e.text(), u"Invalid value. Expected quoted string; read: \"" + word + u"\"");
        }
    }
}

TEST(CcfStringHelper, EnumerationsMatchSpellingsExactly) {
    cc_ccfEnums::ce_polarity p = cc_ccfEnums::ce_polarity::notGiven;
    std::u16string rest = u"active_high";
    EXPECT_TRUE(H::parseEnum(rest, p));
    EXPECT_EQ(p, cc_ccfEnums::ce_polarity::active_high);
    // Spellings compare case-sensitively; on a failed match parseEnum returns false and leaves p
    // as it was.
    rest = u"Active_Low";
    EXPECT_FALSE(H::parseEnum(rest, p));
    EXPECT_EQ(p, cc_ccfEnums::ce_polarity::active_high); // unchanged
}

} // namespace
