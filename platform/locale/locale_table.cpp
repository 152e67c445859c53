/*
 * Answers locale queries from the compiled-in kRows table by a linear scan in table order, so the
 * first matching row wins. findLocale keeps the low 16 bits of an LCID and needs an exact LANGID
 * match. localeInfo, decimalSeparator and composedLocaleName format fields of that row.
 * findLocaleByComposedName rebuilds each row's composed name to compare. langIdFromPosixName only
 * ever returns specific rows, never neutral ones.
 */
#include "platform/locale/locale_table.h"

#include <iterator>

#include "platform/text/number.h"
#include "platform/text/utf.h"

namespace plat {
namespace {

// Specific locales come before the neutral row of their language, and the
// default country of a language before its other countries.
constexpr LocaleRow kRows[] = {
    {0x0409, u"ENU", u"English", u"USA", 1252, u'.', "en_US"},
    {0x0809, u"ENG", u"English", u"GBR", 1252, u'.', "en_GB"},
    {0x0009, u"ENU", u"English", u"USA", 1252, u'.', "en"},
    {0x0407, u"DEU", u"German", u"DEU", 1252, u',', "de_DE"},
    {0x0007, u"DEU", u"German", u"DEU", 1252, u',', "de"},
    {0x040C, u"FRA", u"French", u"FRA", 1252, u',', "fr_FR"},
    {0x000C, u"FRA", u"French", u"FRA", 1252, u',', "fr"},
    {0x0410, u"ITA", u"Italian", u"ITA", 1252, u',', "it_IT"},
    {0x0010, u"ITA", u"Italian", u"ITA", 1252, u',', "it"},
    {0x0C0A, u"ESN", u"Spanish", u"ESP", 1252, u',', "es_ES"},
    {0x000A, u"ESN", u"Spanish", u"ESP", 1252, u',', "es"},
    {0x0411, u"JPN", u"Japanese", u"JPN", 932, u'.', "ja_JP"},
    {0x0011, u"JPN", u"Japanese", u"JPN", 932, u'.', "ja"},
    {0x0412, u"KOR", u"Korean", u"KOR", 949, u'.', "ko_KR"},
    {0x0012, u"KOR", u"Korean", u"KOR", 949, u'.', "ko"},
    {0x0804, u"CHS", u"Chinese", u"CHN", 936, u'.', "zh_CN"},
};

// A row is neutral when its POSIX name has no territory part: "en" is neutral, "en_US" is not.
bool isNeutral(const LocaleRow& row) { return std::string_view(row.posixName).find('_') == std::string_view::npos; }

} // namespace

const LocaleRow* findLocale(LCID lcid) {
    // LCID 0x00010409 becomes 0x0409. Ids are matched exactly with no fallback to the neutral row,
    // so an id missing from the table, such as 0x0C09, gives nullptr.
    const LANGID id = langIdFromLcid(lcid);
    for (const auto& row : kRows)
        if (row.langId == id) return &row;
    return nullptr;
}

std::optional<std::u16string> abbrevOf(LANGID langId) {
    // The LANGID widens to an LCID unchanged, so 0x0009 finds the neutral English row and gives
    // "ENU".
    const LocaleRow* row = findLocale(langId);
    if (row == nullptr) return std::nullopt;
    return std::u16string(row->abbrev);
}

std::optional<std::u16string> localeInfo(LCID lcid, LocaleField field) {
    const LocaleRow* row = findLocale(lcid);
    if (row == nullptr) return std::nullopt;
    switch (field) {
    case LocaleField::AbbrevLanguageName: return std::u16string(row->abbrev);
    case LocaleField::EnglishLanguageName: return std::u16string(row->englishName);
    case LocaleField::AbbrevCountryName: return std::u16string(row->countryAbbrev);
    case LocaleField::DefaultAnsiCodePage: return toU16(unsigned(row->ansiCodePage));
    case LocaleField::DecimalSeparator: return std::u16string(1, row->decimalSeparator);
    }
    // Reached only for a field value outside the enumerators, such as one cast from an integer.
    return std::nullopt;
}

std::optional<char16_t> decimalSeparator(LCID lcid) {
    const LocaleRow* row = findLocale(lcid);
    if (row == nullptr) return std::nullopt;
    return row->decimalSeparator;
}

std::optional<std::u16string> composedLocaleName(LCID lcid) {
    const LocaleRow* row = findLocale(lcid);
    if (row == nullptr) return std::nullopt;
    // For 0x0809 this gives "English_GBR.1252". Neutral rows repeat their default country, so
    // 0x0009 gives the same name as 0x0409.
    return std::u16string(row->englishName) + u"_" + row->countryAbbrev + u"." + toU16(unsigned(row->ansiCodePage));
}

const LocaleRow* findLocaleByComposedName(std::u16string_view name) {
    // The dereference holds because every row's own langId is in the table. Rows with the same
    // composed name resolve to the earlier row, so "english_usa.1252" gives 0x0409 rather than
    // 0x0009.
    for (const auto& row : kRows)
        if (equalsNoCase(*composedLocaleName(row.langId), name)) return &row;
    return nullptr;
}

// Traced: "de_DE.UTF-8@euro" cuts to base "de_DE" and language "de", and the exact pass returns
// 0x0407. "de_AT" has no exact row, so the language pass returns 0x0407. Plain "en" returns en_US,
// 0x0409, which comes before en_GB.
std::optional<LANGID> langIdFromPosixName(std::string_view name) {
    // language[_territory][.codeset][@modifier]
    const size_t cut = name.find_first_of(".@");
    std::string_view base = name.substr(0, cut);
    const size_t underscore = base.find('_');
    std::string_view language = base.substr(0, underscore);
    // An empty language, as in ".UTF-8", and "c" or "posix" in any case give nullopt.
    if (language.empty() || equalsNoCase(language, "C") || equalsNoCase(language, "POSIX")) return std::nullopt;
    if (underscore != std::string_view::npos) {
        for (const auto& row : kRows)
            if (!isNeutral(row) && equalsNoCase(std::string_view(row.posixName), base)) return row.langId;
    }
    for (const auto& row : kRows) {
        std::string_view posix(row.posixName);
        if (!isNeutral(row) && equalsNoCase(posix.substr(0, posix.find('_')), language)) return row.langId;
    }
    return std::nullopt;
}

} // namespace plat
