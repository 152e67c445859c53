#pragma once
// Locale information from a compiled-in table, so nothing depends on the
// locales installed on the machine. Ids are Windows-style: a LANGID holds the
// primary language in its low 10 bits and the sublanguage above them (English
// is primary language 9: 0x0009 neutral, 0x0409 United States); an LCID holds
// the LANGID in its low 16 bits.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

using LANGID = uint16_t;
using LCID = uint32_t;

constexpr LANGID primaryLangId(LANGID id) { return LANGID(id & 0x3FF); }
constexpr LANGID subLangId(LANGID id) { return LANGID(id >> 10); }
constexpr LANGID makeLangId(unsigned primary, unsigned sub) { return LANGID((sub << 10) | primary); }
constexpr LANGID langIdFromLcid(LCID lcid) { return LANGID(lcid & 0xFFFF); }

inline constexpr LANGID kLangEnglishUS = 0x0409;

// One row of the table.
struct LocaleRow {
    LANGID langId;
    const char16_t* abbrev;         // three-letter language abbreviation ("ENU")
    const char16_t* englishName;    // English language name ("English")
    const char16_t* countryAbbrev;  // three-letter country abbreviation ("USA")
    uint16_t ansiCodePage;          // default ANSI code page (1252)
    char16_t decimalSeparator;      // '.' or ','
    const char* posixName;          // "en_US"; neutral rows name only the language ("en")
};

// The row of an LCID or LANGID (compared by its LANGID); nullptr when unknown.
const LocaleRow* findLocale(LCID lcid);

// The three-letter abbreviation of a language ("ENU" for 0x0409 and 0x0009);
// nullopt for an id the table does not know.
std::optional<std::u16string> abbrevOf(LANGID langId);

// Items of a locale, as text.
enum class LocaleField {
    AbbrevLanguageName,  // "ENU"
    EnglishLanguageName, // "English"
    AbbrevCountryName,   // "USA"
    DefaultAnsiCodePage, // "1252"
    DecimalSeparator,    // "."
};
std::optional<std::u16string> localeInfo(LCID lcid, LocaleField field);

// The locale's decimal separator; nullopt when the id is unknown.
std::optional<char16_t> decimalSeparator(LCID lcid);

// "English_USA.1252": English language name, country abbreviation and ANSI
// code page joined as "%s_%s.%s"; nullopt when the id is unknown.
std::optional<std::u16string> composedLocaleName(LCID lcid);

// The row whose composed name is name (ASCII case-insensitive); nullptr when none.
const LocaleRow* findLocaleByComposedName(std::u16string_view name);

// The LANGID for a POSIX locale name such as "de_DE.UTF-8@euro" ("de_DE" ->
// 0x0407, "de" -> 0x0407); nullopt for "C", "POSIX" and unknown languages.
std::optional<LANGID> langIdFromPosixName(std::string_view name);

} // namespace plat
