/*
 * Splits the remainder of a line into words and converts them one at a time. Each function removes
 * the word it used from the front of rest, together with the separators before it. The parsers all
 * go through nextWord and throw BadVal when the word does not convert.
 */
#include "acq/vidfmt/ccf/string_helper.h"

#include "platform/text/number.h"

std::u16string cc_AcqStringHelper::nextWord(std::u16string& rest) {
    size_t start = 0;
    while (start < rest.size() && isSeparator(rest[start])) ++start;
    if (start == rest.size()) return {};
    size_t end;
    if (rest[start] == u'"') {
        const size_t close = rest.find(u'"', start + 1);
        // For rest `  "a b";x`, start is 2 and the closing quote is at 6, so the word is `"a b"`
        // and rest becomes `;x`.
        end = close == std::u16string::npos ? rest.size() : close + 1;
    } else {
        end = start;
        while (end < rest.size() && !isSeparator(rest[end])) ++end;
    }
    std::u16string word = rest.substr(start, end - start);
    rest.erase(0, end);
    return word;
}

int32_t cc_AcqStringHelper::parseInt(std::u16string& rest) {
    const std::u16string word = nextWord(rest);
    const auto v = plat::scanInt32(word);
    if (!v) throw BadVal(u"integer", word);
    return *v;
}

double cc_AcqStringHelper::parseDouble(std::u16string& rest) {
    const std::u16string word = nextWord(rest);
    const auto v = word.empty() ? std::nullopt : plat::scanRealWhole(word);
    if (!v) throw BadVal(u"double", word);
    return *v;
}

bool cc_AcqStringHelper::parseBool(std::u16string& rest) {
    const std::u16string word = nextWord(rest);
    const auto v = plat::scanInt32(word);
    if (!v) throw BadVal(u"boolean", word);
    if (*v != 0 && *v != 1) throw BadVal(u"boolean", u"non 0/1 value");
    return *v == 1;
}

std::u16string cc_AcqStringHelper::parseQuotedString(std::u16string& rest) {
    const std::u16string word = nextWord(rest);
    // An unclosed quote at the end of a line gives a word such as `"abc`, which fails the check on
    // the last character.
    if (word.size() < 2 || word.front() != u'"' || word.back() != u'"') throw BadVal(u"quoted string", word);
    return word.substr(1, word.size() - 2);
}
