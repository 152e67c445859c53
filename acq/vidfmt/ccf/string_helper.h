#pragma once
// Tokenising and value parsing of camera configuration lines. Every function
// works on the rest of a line and removes what it consumed from its front.
#include <cstdint>
#include <string>

#include "acq/vidfmt/ccf/ccf_enums.h"
#include "std/except/ccf_errors.h"

class cc_AcqStringHelper : public cc_AcqStringHelperDefs {
public:
    // The next word: leading blanks, tabs and ';' skipped; a word that starts
    // with '"' runs to the next '"' (both included; without one, to the end);
    // any other word runs up to the next blank, tab or ';'. Empty (and rest
    // unchanged) when nothing but separators is left.
    static std::u16string nextWord(std::u16string& rest);

    // "%d" of the next word (trailing characters after the digits are not
    // checked); BadVal "integer" with the word otherwise.
    static int32_t parseInt(std::u16string& rest);
    // The next word read completely as a real number; BadVal "double".
    static double parseDouble(std::u16string& rest);
    // An integer that is 0 or 1; BadVal "boolean" ("non 0/1 value" for any
    // other integer, the word for something that is no integer).
    static bool parseBool(std::u16string& rest);
    // A non-empty word that begins and ends with '"'; the quotes removed.
    // BadVal "quoted string" with the word otherwise.
    static std::u16string parseQuotedString(std::u16string& rest);
    // The value of the next word's spelling; false (value unchanged) for an
    // unknown spelling.
    template <class E>
    static bool parseEnum(std::u16string& rest, E& value) {
        return cfCcfEnumFromSpelling(nextWord(rest), value);
    }

    static bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }
    static bool isSeparator(char16_t c) { return isBlank(c) || c == u';'; }
};
