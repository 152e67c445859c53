/*
 * Works out the user's language and locale ids from environment variables on every call. A numeric
 * override is parsed by parseLocaleId and bounded by the caller's limit. Otherwise the first
 * non-empty locale variable is mapped through the table.
 */
#include "platform/locale/user_locale.h"

#include "platform/env/env.h"
#include "platform/env/names.h"
#include "platform/text/number.h"

namespace plat {
namespace {

// The C library's locale variables, in the order they take precedence.
constexpr const char* kLocaleVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};

// The limit keeps an override that does not fit the result type out: with 0xFFFF, "0x10407" is
// ignored and the locale variables decide.
uint32_t fromEnvironment(const char* overrideName, uint32_t limit) {
    if (auto text = getEnv(overrideName)) {
        if (auto id = parseLocaleId(*text); id && *id <= limit) return *id;
    }
    for (const char* name : kLocaleVariables) {
        auto value = getEnvUtf8(name);
        if (!value || value->empty()) continue;
        // The first non-empty variable decides even when the table does not know it. With
        // LC_ALL="C" and LANG="de_DE", the result is 0x0409, not 0x0407.
        return langIdFromPosixName(*value).value_or(kLangEnglishUS);
    }
    return kLangEnglishUS;
}

} // namespace

std::optional<uint32_t> parseLocaleId(std::u16string_view text) {
    while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    size_t used = 0;
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        // A sign or blank right after the prefix is refused, so "0x-5" and "0x 5" give nullopt.
        // "0x" alone is only two characters and fails the digit check below.
        if (text[2] == u' ' || text[2] == u'+' || text[2] == u'-') return std::nullopt;
        auto v = scanHex32(text, &used);
        // The whole text must be used, so "0x12G" gives nullopt.
        if (!v || used != text.size()) return std::nullopt;
        return *v;
    }
    // Checking the digits first rejects signs and inner blanks: "+1031" and "10 31" give nullopt.
    for (char16_t c : text)
        if (c < u'0' || c > u'9') return std::nullopt;
    auto v = scanInt64(text, &used);
    // "4294967295" is accepted; "4294967296" exceeds 32 bits and gives nullopt.
    if (!v || used != text.size() || *v > 0xFFFFFFFFll) return std::nullopt;
    return uint32_t(*v);
}

// The cast cannot drop bits: the override is bounded to 0xFFFF, and the table path already yields
// a LANGID.
LANGID userDefaultLangId() { return LANGID(fromEnvironment(envname::langId, 0xFFFF)); }

LANGID userDefaultUILangId() { return LANGID(fromEnvironment(envname::uiLangId, 0xFFFF)); }

LCID userDefaultLcid() { return fromEnvironment(envname::lcid, 0xFFFFFFFFu); }

} // namespace plat
