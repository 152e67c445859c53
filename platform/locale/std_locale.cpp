/*
 * Builds a std::locale for a composed locale name. Names in the table are mapped to their POSIX
 * name and tried in a fixed order of fallbacks. Any other non-empty name is passed to the standard
 * library unchanged.
 */
#include "platform/locale/std_locale.h"

#include <optional>

#include "platform/locale/locale_table.h"
#include "platform/text/utf.h"

namespace plat {
namespace {

// The std::locale constructor throws runtime_error for a name the system lacks. Catching it here
// lets the caller try the next candidate.
std::optional<std::locale> tryLocale(const std::string& name) {
    try {
        return std::locale(name);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

} // namespace

std::locale makeStdLocale(std::u16string_view composedName) {
    const std::string name = utf16ToUtf8(composedName);
    if (const LocaleRow* row = findLocaleByComposedName(composedName)) {
        const std::string posix = row->posixName;
        // For "English_USA.1252" the order is en_US.UTF-8, en_US.utf8, en_US, then C.UTF-8.
        for (const std::string& candidate : {posix + ".UTF-8", posix + ".utf8", posix, std::string("C.UTF-8")}) {
            if (auto loc = tryLocale(candidate)) return *loc;
        }
        return std::locale::classic();
    }
    // An empty name would select the environment's native locale, so it is thrown as unknown
    // instead.
    if (!name.empty()) {
        if (auto loc = tryLocale(name)) return *loc;
    }
    throw UnknownLocaleName(name);
}

} // namespace plat
