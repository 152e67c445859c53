#pragma once
// UTF-16 text helpers. Wide text inside the system is UTF-16 (char16_t);
// conversion to UTF-8 happens only at the edges (console, files, logs).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

// UTF-8 -> UTF-16. A byte that does not start a valid sequence is widened to
// one code unit of the same value, so no input is ever lost.
std::u16string utf8ToUtf16(std::string_view s);

// UTF-16 -> UTF-8. An unpaired surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view s);

// Every byte widened to one code unit of the same value.
std::u16string widenBytes(std::string_view s);

// UTF-16 -> multibyte text in the current C locale (c16rtomb). A code unit
// the locale cannot represent becomes '?'.
std::string toMultibyte(std::u16string_view s);

// ASCII-only case folding; other code units are unchanged.
constexpr char16_t asciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }
constexpr char16_t asciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }
constexpr char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
std::u16string asciiLower(std::u16string_view s);
std::u16string asciiUpper(std::u16string_view s);

// Ordinal comparison after ASCII case folding: <0, 0, >0.
int compareNoCase(std::u16string_view a, std::u16string_view b);
inline bool equalsNoCase(std::u16string_view a, std::u16string_view b) {
    return compareNoCase(a, b) == 0;
}
int compareNoCase(std::string_view a, std::string_view b);
inline bool equalsNoCase(std::string_view a, std::string_view b) {
    return compareNoCase(a, b) == 0;
}
bool endsWithNoCase(std::u16string_view s, std::u16string_view suffix);

// Printable: at least U+0020, and neither DEL nor a C1 control (U+0080..U+009F).
constexpr bool isPrintable(char16_t c) { return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0x9F); }

// ASCII text to UTF-16 at compile-time-known sites ("board%d" and the like).
std::u16string ascii16(std::string_view s);

} // namespace plat
