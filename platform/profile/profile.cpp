/*
 * Reads values from INI-style profile files. locate turns a file name into a path: a name with a
 * separator is used as a path, a bare name is looked up in profileDirectory() exactly, then
 * through listMatching. readWholeFile loads the text, and findProfileValue returns the first value
 * of the key in the first section of that name. getProfileString substitutes the default when
 * nothing is found and trims the result to the caller's buffer size.
 */
#include "platform/profile/profile.h"

#include <pwd.h>
#include <unistd.h>

#include "platform/env/env.h"
#include "platform/env/names.h"
#include "platform/fs/paths.h"
#include "platform/text/utf.h"

namespace plat {
namespace {

// Standard variables of the user's environment, used for the default folder.
constexpr const char* kXdgConfigHome = "XDG_CONFIG_HOME";
constexpr const char* kHome = "HOME";

// Trailing '\r' is also dropped, so lines of files with CRLF endings compare cleanly. A leading
// '\r' stays.
std::u16string_view trimBlanks(std::u16string_view s) {
    while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == u' ' || s.back() == u'\t' || s.back() == u'\r')) s.remove_suffix(1);
    return s;
}

std::u16string_view unquote(std::u16string_view v) {
    // Quotes are removed only when both ends carry the same kind: "'a'" gives a, while a value
    // that opens with " and closes with ' is kept as it is.
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// The path of the file to read, or empty when there is none.
std::u16string locate(std::u16string_view fileName) {
    if (fileName.empty()) return {};
    // A name holding '/' or '\\' is used as a path, and the profile folder is not searched.
    if (fileName.find_first_of(u"/\\") != std::u16string_view::npos) return normalizeSeparators(fileName);
    const std::u16string dir = withTrailingSeparator(profileDirectory());
    std::u16string exact = dir + std::u16string(fileName);
    if (fileExists(exact)) return exact;
    // A name with wildcard characters is never matched loosely.
    if (fileName.find_first_of(u"*?") != std::u16string_view::npos) return {};
    // Only the first name that listMatching returns is used.
    auto found = listMatching(dir, fileName);
    return found.empty() ? std::u16string() : dir + found.front();
}

} // namespace

std::u16string profileDirectory() {
    // The order is the windir override as given, then XDG_CONFIG_HOME when it is absolute, then
    // HOME, then the password entry. If all of these fail, home is empty and the result is
    // "/.config/vexplat".
    if (auto w = getEnv(envname::windir); w && !w->empty()) return *w;
    if (auto x = getEnv(kXdgConfigHome); x && !x->empty() && (*x)[0] == u'/') return *x + u"/vexplat";
    std::u16string home;
    if (auto h = getEnv(kHome); h && !h->empty()) home = *h;
    else if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
        home = utf8ToUtf16(pw->pw_dir);
    return home + u"/.config/vexplat";
}

bool findProfileValue(std::string_view iniText, std::u16string_view section, std::u16string_view key,
                      std::u16string& value) {
    // A UTF-8 byte-order mark is skipped so that it does not become part of the first line.
    if (iniText.substr(0, 3) == "\xEF\xBB\xBF") iniText.remove_prefix(3);
    const std::u16string text = utf8ToUtf16(iniText);
    const std::u16string_view wantedSection = trimBlanks(section);
    const std::u16string_view wantedKey = trimBlanks(key);
    bool inSection = false;
    bool sectionSeen = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(u'\n', pos);
        if (end == std::u16string::npos) end = text.size();
        std::u16string_view line = trimBlanks(std::u16string_view(text).substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == u';') continue;
        if (line.front() == u'[') {
            // The next header after the wanted section ends the search, so the key in a later
            // section of the same name is never found.
            if (inSection) return false; // only the first section of that name counts
            size_t close = line.find(u']');
            // A header with no ']' takes the rest of the line: "[ Main" gives "Main".
            std::u16string_view name = trimBlanks(line.substr(1, close == std::u16string_view::npos ? line.npos : close - 1));
            inSection = !sectionSeen && equalsNoCase(name, wantedSection);
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection) continue;
        // The line is split at the first '=', so "a = b=c" yields key "a" and value "b=c". Lines
        // without '=' are skipped, and the first matching key wins.
        size_t eq = line.find(u'=');
        if (eq == std::u16string_view::npos) continue;
        if (!equalsNoCase(trimBlanks(line.substr(0, eq)), wantedKey)) continue;
        value = std::u16string(unquote(trimBlanks(line.substr(eq + 1))));
        return true;
    }
    return false;
}

std::u16string getProfileString(std::u16string_view section, std::u16string_view key,
                                 std::u16string_view defaultValue, size_t bufChars, std::u16string_view fileName) {
    std::u16string result;
    bool found = false;
    const std::u16string path = locate(fileName);
    if (!path.empty()) {
        // An unreadable file counts as not found, so the default is used.
        if (auto text = readWholeFile(path)) found = findProfileValue(*text, section, key, result);
    }
    if (!found) result = std::u16string(defaultValue);
    // bufChars counts room for a terminator: with 5, "abcdef" becomes "abcd", and with 0 the
    // result is empty. The default value is trimmed the same way.
    const size_t limit = bufChars == 0 ? 0 : bufChars - 1;
    if (result.size() > limit) result.resize(limit);
    return result;
}

} // namespace plat
