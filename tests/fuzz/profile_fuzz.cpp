// libFuzzer target for the INI reader: arbitrary bytes as an INI file.
//
// The input is "<section>\n<key>\n<text>": the first two lines (without their
// '\n') are the names looked up, the rest is the file. The first byte of the
// input also picks the buffer size and the file name used for the lookup
// through a file. Checked:
//   - findProfileValue over the text agrees with a plain model of the rules
//     (profile.h): first section of the name, first matching key in it;
//   - getProfileString over the same text written to the INI folder gives
//     that value (or the default when absent) cut to the buffer, for the
//     file's own name, a name in another case and a full path; a missing
//     name and a wildcard name give the default.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/profile/profile.h"
#include "platform/text/utf.h"
#include "tests/fuzz/fuzz_support.h"

using vexfuzz::require;

namespace {

bool blank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view trimmed(std::u16string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && (blank(s.back()) || s.back() == u'\r')) s.remove_suffix(1);
    return s;
}

// The rules of profile.h, written out line by line.
bool model(std::string_view file, std::u16string_view section, std::u16string_view key, std::u16string& value) {
    if (file.size() >= 3 && file.substr(0, 3) == "\xEF\xBB\xBF") file.remove_prefix(3);
    const std::u16string text = plat::utf8ToUtf16(file);
    section = trimmed(section);
    key = trimmed(key);
    enum { before, inside, after } where = before;
    size_t start = 0;
    while (start < text.size() && where != after) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string::npos) end = text.size();
        const std::u16string_view line = trimmed(std::u16string_view(text).substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == u';') continue;
        if (line[0] == u'[') {
            if (where == inside) {
                where = after;
                continue;
            }
            std::u16string_view name = line.substr(1);
            if (size_t close = name.find(u']'); close != std::u16string_view::npos) name = name.substr(0, close);
            if (plat::equalsNoCase(trimmed(name), section)) where = inside;
            continue;
        }
        if (where != inside) continue;
        const size_t eq = line.find(u'=');
        if (eq == std::u16string_view::npos || !plat::equalsNoCase(trimmed(line.substr(0, eq)), key)) continue;
        std::u16string_view v = trimmed(line.substr(eq + 1));
        if (v.size() >= 2 && (v[0] == u'"' || v[0] == u'\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
        value = std::u16string(v);
        return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vexfuzz::isolate();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const uint8_t pick = size > 0 ? data[0] : 0;
    const size_t a = all.find('\n');
    const size_t b = a == std::string_view::npos ? a : all.find('\n', a + 1);
    const std::u16string section = plat::utf8ToUtf16(all.substr(0, a));
    const std::u16string key = a == std::string_view::npos ? std::u16string() : plat::utf8ToUtf16(all.substr(a + 1, b - a - 1));
    const std::string_view text = b == std::string_view::npos ? std::string_view() : all.substr(b + 1);

    std::u16string got, expected;
    const bool found = plat::findProfileValue(text, section, key, got);
    const bool modelled = model(text, section, key, expected);
    require(found == modelled, "findProfileValue finds where the rules do not (or the other way round)");
    if (found) require(got == expected, "findProfileValue gives another value than the rules");

    static const std::u16string dir = plat::profileDirectory();
    static const std::string file = plat::utf16ToUtf8(dir) + "/Fuzz.INI";
    vexfuzz::writeFile(file, text);
    const std::u16string names[] = {u"Fuzz.INI", u"fuzz.ini", plat::utf8ToUtf16(file), u"Missing.ini", u"Fuzz.IN?"};
    const size_t which = pick % 5;
    const size_t bufChars = (pick >> 3) == 31 ? 0 : size_t(pick >> 3) * 3;
    const std::u16string fallback = u"(default)";
    const std::u16string result = plat::getProfileString(section, key, fallback, bufChars, names[which]);
    std::u16string want = which < 3 && found ? got : fallback;
    want.resize(bufChars == 0 ? 0 : std::min(want.size(), bufChars - 1));
    require(result == want, "getProfileString gives another value than the text holds");
    return 0;
}
