/*
 * Tests the locale layer: the built-in table mapping language ids to names, code pages and decimal
 * separators, parsing of POSIX locale names and id text, the user default ids, and building a
 * std::locale from a composed name. The user ids come first from override variables, then from
 * locale variables, then default to English. Each user-locale case sets all six variables, present
 * or absent, through ScopedEnv before reading the three ids.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/locale/locale_table.h"
#include "platform/locale/std_locale.h"
#include "platform/locale/user_locale.h"
#include "platform/text/utf.h"
#include "tests/platform/sysinfo/scoped_env.h"

using namespace plat;

namespace vextest {
namespace {

// One expected table entry: an id and every field the lookups should return for it.
struct Row {
    LANGID id;
    const char16_t* abbrev;
    const char16_t* name;
    const char16_t* country;
    const char16_t* codePage;
    char16_t decimal;
    const char16_t* composed;
};

TEST(LocaleTable, KnownLocales) {
    // 0x0009 yields the same entry as 0x0409.
    const Row rows[] = {
        {0x0409, u"ENU", u"English", u"USA", u"1252", u'.', u"English_USA.1252"},
        {0x0009, u"ENU", u"English", u"USA", u"1252", u'.', u"English_USA.1252"},
        {0x0407, u"DEU", u"German", u"DEU", u"1252", u',', u"German_DEU.1252"},
        {0x040C, u"FRA", u"French", u"FRA", u"1252", u',', u"French_FRA.1252"},
        {0x0411, u"JPN", u"Japanese", u"JPN", u"932", u'.', u"Japanese_JPN.932"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(abbrevOf(r.id), r.abbrev);
        EXPECT_EQ(localeInfo(r.id, LocaleField::AbbrevLanguageName), r.abbrev);
        EXPECT_EQ(localeInfo(r.id, LocaleField::EnglishLanguageName), r.name);
        EXPECT_EQ(localeInfo(r.id, LocaleField::AbbrevCountryName), r.country);
        EXPECT_EQ(localeInfo(r.id, LocaleField::DefaultAnsiCodePage), r.codePage);
        EXPECT_EQ(localeInfo(r.id, LocaleField::DecimalSeparator), std::u16string(1, r.decimal));
        EXPECT_EQ(decimalSeparator(r.id), r.decimal);
        EXPECT_EQ(composedLocaleName(r.id), r.composed);
        // An LCID carries its LANGID in the low 16 bits.
        EXPECT_EQ(abbrevOf(langIdFromLcid(0x00010000u | r.id)), r.abbrev);
    }
    // 0x0409 splits into primary language 9 in the low ten bits and sub-language 1 above them;
    // makeLangId(7, 1) rebuilds 0x0407 the same way.
    EXPECT_EQ(primaryLangId(0x0409), 9);
    EXPECT_EQ(subLangId(0x0409), 1);
    EXPECT_EQ(makeLangId(7, 1), 0x0407);
}

TEST(LocaleTable, UnknownIdsFail) {
    // 0x0809 + 0x0400 is 0x0C09, an id with no row. 0x0415, 0 and 0x7FFF have none either, so
    // every lookup gives nullopt.
    for (LCID id : {0x7FFFu, 0x0000u, 0x0809u + 0x0400u, 0x0415u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(abbrevOf(LANGID(id)), std::nullopt);
        EXPECT_EQ(localeInfo(id, LocaleField::EnglishLanguageName), std::nullopt);
        EXPECT_EQ(decimalSeparator(id), std::nullopt);
        EXPECT_EQ(composedLocaleName(id), std::nullopt);
    }
}

TEST(LocaleTable, PosixNames) {
    // Encoding and @modifier suffixes are ignored and case does not matter. de_AT falls back to
    // its language (0x0407), while en_GB has its own entry. C, POSIX, an unlisted language and the
    // empty name give nothing.
    const std::pair<const char*, std::optional<LANGID>> cases[] = {
        {"de_DE.UTF-8", 0x0407},  {"de_DE", 0x0407},   {"de_AT.UTF-8", 0x0407}, {"de", 0x0407},
        {"fr_FR.UTF-8@euro", 0x040C}, {"en_US.UTF-8", 0x0409}, {"en_GB.UTF-8", 0x0809}, {"en", 0x0409},
        {"ja_JP.eucJP", 0x0411},  {"EN_us", 0x0409},   {"C", std::nullopt},     {"C.UTF-8", std::nullopt},
        {"POSIX", std::nullopt},  {"pt_BR.UTF-8", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [name, id] : cases) EXPECT_EQ(langIdFromPosixName(name), id) << name;
}

TEST(LocaleTable, IdText) {
    // Accepted forms: a hex prefix in either case, plain decimal, and surrounding spaces.
    EXPECT_EQ(parseLocaleId(u"0x0407"), 0x0407u);
    EXPECT_EQ(parseLocaleId(u"0X40c"), 0x040Cu);
    EXPECT_EQ(parseLocaleId(u"1031"), 1031u);
    EXPECT_EQ(parseLocaleId(u" 9 "), 9u);
    // Rejected: empty text, a bare prefix, letters, signs, trailing junk, and a value too large
    // for 32 bits.
    for (const char16_t* bad : {u"", u"0x", u"abc", u"12ab", u"-5", u"0x-1", u"0x1g", u"99999999999"})
        EXPECT_EQ(parseLocaleId(bad), std::nullopt) << utf16ToUtf8(bad);
}

// The three user ids under one set of variables.
struct EnvCase {
    // std::nullopt leaves a variable out, which is a separate case from an empty string.
    std::optional<std::string> langId, uiLangId, lcid, lcAll, lcMessages, lang;
    LANGID expectLang, expectUi;
    LCID expectLcid;
};

class UserLocaleTest : public ::testing::TestWithParam<EnvCase> {};

TEST_P(UserLocaleTest, OverrideThenLocaleVariablesThenEnglish) {
    const EnvCase& c = GetParam();
    ScopedEnv env;
    env.put("VEXPLAT_LANGID", c.langId);
    env.put("VEXPLAT_UILANGID", c.uiLangId);
    env.put("VEXPLAT_LCID", c.lcid);
    env.put("LC_ALL", c.lcAll);
    env.put("LC_MESSAGES", c.lcMessages);
    env.put("LANG", c.lang);
    EXPECT_EQ(userDefaultLangId(), c.expectLang);
    EXPECT_EQ(userDefaultUILangId(), c.expectUi);
    EXPECT_EQ(userDefaultLcid(), c.expectLcid);
}

using S = std::optional<std::string>;
const S none = std::nullopt;

// With nothing set, all three ids are 0x0409. LC_ALL wins over LC_MESSAGES and LANG, but an empty
// LC_ALL is passed over, so LC_MESSAGES gives 0x0411. A C locale gives English even when LANG is
// German. Each VEXPLAT override sets its own id, and the unknown 0x7FFF is still returned as
// given. Overrides that cannot be parsed or are out of range fall back to the locale variables, so
// fr_FR gives 0x040C.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserLocaleTest,
    ::testing::Values(
        EnvCase{none, none, none, none, none, none, 0x0409, 0x0409, 0x0409},
        EnvCase{none, none, none, none, none, S("de_DE.UTF-8"), 0x0407, 0x0407, 0x0407},
        EnvCase{none, none, none, S("fr_FR.UTF-8"), S("ja_JP.UTF-8"), S("de_DE.UTF-8"), 0x040C, 0x040C, 0x040C},
        EnvCase{none, none, none, S(""), S("ja_JP.UTF-8"), S("de_DE.UTF-8"), 0x0411, 0x0411, 0x0411},
        EnvCase{none, none, none, none, none, S("C.UTF-8"), 0x0409, 0x0409, 0x0409},
        EnvCase{none, none, none, S("C"), none, S("de_DE.UTF-8"), 0x0409, 0x0409, 0x0409},
        EnvCase{S("0x0407"), S("1036"), S("0x0411"), none, none, S("en_US.UTF-8"), 0x0407, 0x040C, 0x0411},
        EnvCase{S("0x7FFF"), none, S("0x00010407"), none, none, none, 0x7FFF, 0x0409, 0x00010407},
        EnvCase{S("german"), S("0x10000"), S(""), none, none, S("fr_FR"), 0x040C, 0x040C, 0x040C}));

TEST(StdLocale, ComposedNamesFallBackToAnInstalledLocale) {
    // Mixed case is accepted in composed names.
    for (const char16_t* name : {u"English_USA.1252", u"german_deu.1252", u"Japanese_JPN.932"}) {
        std::locale loc;
        ASSERT_NO_THROW(loc = makeStdLocale(name)) << utf16ToUtf8(name);
        const std::string got = loc.name();
        // Only C, C.utf8 and POSIX may be installed; a matching locale is used when it is.
        EXPECT_TRUE(got == "C.UTF-8" || got == "C" || got.rfind("en_US", 0) == 0 || got.rfind("de_DE", 0) == 0 ||
                    got.rfind("ja_JP", 0) == 0)
            << got;
    }
    // Every composed name from the table, including the one for 0x0809, must yield some locale
    // without throwing.
    for (LANGID id : {LANGID(0x0409), LANGID(0x0407), LANGID(0x040C), LANGID(0x0411), LANGID(0x0809)})
        EXPECT_NO_THROW(makeStdLocale(*composedLocaleName(id))) << id;
}

TEST(StdLocale, NamesOfTheCLibraryPassThroughAndUnknownNamesThrow) {
    EXPECT_EQ(makeStdLocale(u"C").name(), "C");
    // POSIX is accepted, but the resulting locale is named C.
    EXPECT_EQ(makeStdLocale(u"POSIX").name(), "C");
    try {
        makeStdLocale(u"Klingon_KLI.0");
        ADD_FAILURE() << "no exception";
    } catch (const UnknownLocaleName& e) {
        // The exception carries the rejected name exactly as it was given.
        EXPECT_EQ(e.name(), "Klingon_KLI.0");
    }
    EXPECT_THROW(makeStdLocale(u""), UnknownLocaleName);
    // A known language with a code page that differs from its table entry is still unknown.
    EXPECT_THROW(makeStdLocale(u"English_USA.1253"), UnknownLocaleName);
}

} // namespace
} // namespace vextest
