/*
 * Converts numbers to and from UTF-16 text. Output comes from std::to_chars, which ignores the
 * locale, and its ASCII result is widened unit by unit. The integer and hex scanners walk the
 * units themselves and accept only ASCII digits. scanRealWhole narrows ASCII text and parses it
 * with strtod_l under a fixed "C" locale. U16Builder appends pieces through these converters.
 */
#include "platform/text/number.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <stdlib.h>

#include "platform/text/utf.h"

namespace plat {
namespace {

// White space is space plus tab, line feed, vertical tab, form feed and carriage return.
bool isSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

size_t skipSpace(std::u16string_view s, size_t i) {
    while (i < s.size() && isSpace(s[i])) ++i;
    return i;
}

// The ASCII prefix of s as narrow text (stops at the first non-ASCII unit).
std::string asciiPrefix(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char16_t c : s) {
        // A NUL also stops the copy, so a shorter result tells scanRealWhole that the text held
        // something not plain ASCII.
        if (c >= 0x80 || c == 0) break;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

} // namespace

std::u16string toU16(long long v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    // The digits are ASCII, so widening each byte gives the exact characters; 32 bytes hold any
    // 64-bit value with its sign.
    return widenBytes(std::string_view(buf, r.ptr - buf));
}

std::u16string toU16(unsigned long long v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return widenBytes(std::string_view(buf, r.ptr - buf));
}

std::u16string toU16(double v) {
    if (std::isnan(v)) return u"nan";
    if (std::isinf(v)) return v < 0 ? u"-inf" : u"inf";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v); // shortest round-trip form
    return widenBytes(std::string_view(buf, r.ptr - buf));
}

std::u16string toU16Hex(unsigned long long v, int minDigits, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::u16string out;
    do {
        // Digits are prepended, low nibble first; the do loop yields "0" for 0. 0x1F with
        // minDigits 4 gives "001F".
        out.insert(out.begin(), char16_t(digits[v & 0xF]));
        v >>= 4;
    } while (v != 0);
    while (static_cast<int>(out.size()) < minDigits) out.insert(out.begin(), u'0');
    return out;
}

std::optional<int64_t> scanInt64(std::u16string_view s, size_t* consumed) {
    size_t i = skipSpace(s, 0);
    bool neg = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) neg = s[i++] == u'-';
    size_t start = i;
    unsigned long long acc = 0;
    // The negative limit is one larger, so the magnitude of the most negative value is accepted.
    const unsigned long long limit = neg ? 9223372036854775808ull : 9223372036854775807ull;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
        unsigned d = s[i] - u'0';
        // This checks acc*10 + d > limit before computing it. With acc 922337203685477580 and
        // positive input, d 7 reaches the limit exactly and d 8 fails.
        if (acc > (limit - d) / 10) return std::nullopt;
        acc = acc * 10 + d;
        ++i;
    }
    // A lone sign such as "-" has no digits and fails.
    if (i == start) return std::nullopt;
    // The count includes skipped white space and the sign, and is written only on success.
    if (consumed) *consumed = i;
    // Negating 2^63 would overflow int64, so that value is returned directly.
    if (neg) return acc == 9223372036854775808ull ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(acc);
    return static_cast<int64_t>(acc);
}

std::optional<int32_t> scanInt32(std::u16string_view s, size_t* consumed) {
    size_t used = 0;
    auto v = scanInt64(s, &used);
    if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    if (consumed) *consumed = used;
    return static_cast<int32_t>(*v);
}

std::optional<uint32_t> scanHex32(std::u16string_view s, size_t* consumed) {
    size_t i = skipSpace(s, 0);
    // The prefix is taken only when a hex digit follows; "0xZ" reads 0 with consumed 1. Non-ASCII
    // units are mapped to 0 before isxdigit.
    if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        size_t j = i + 2;
        if (j < s.size() && std::isxdigit(static_cast<unsigned char>(s[j] < 0x80 ? s[j] : 0))) i = j;
    }
    size_t start = i;
    uint64_t acc = 0;
    for (; i < s.size(); ++i) {
        char16_t c = s[i];
        unsigned d;
        if (c >= u'0' && c <= u'9') d = c - u'0';
        else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
        else break;
        acc = acc * 16 + d;
        // The value is checked after each digit in 64 bits, so a ninth significant digit fails
        // before anything can wrap.
        if (acc > 0xFFFFFFFFull) return std::nullopt;
    }
    if (i == start) return std::nullopt;
    if (consumed) *consumed = i;
    return static_cast<uint32_t>(acc);
}

std::optional<double> scanRealWhole(std::u16string_view s) {
    size_t b = skipSpace(s, 0);
    size_t e = s.size();
    while (e > b && isSpace(s[e - 1])) --e;
    if (e == b) return std::nullopt;
    std::string narrow = asciiPrefix(s.substr(b, e - b));
    // Any non-ASCII unit or NUL inside the trimmed text rejects it.
    if (narrow.size() != e - b) return std::nullopt;
    // Created once and reused, so '.' is always the decimal point whatever the process locale.
    static locale_t cloc = ::newlocale(LC_ALL_MASK, "C", nullptr);
    char* end = nullptr;
    errno = 0;
    double v = ::strtod_l(narrow.c_str(), &end, cloc);
    // Every character must be parsed, so "1.5x" fails; strtod's own forms such as inf, nan and hex
    // floats pass.
    if (end != narrow.c_str() + narrow.size()) return std::nullopt;
    return v;
}

std::optional<IntAndWord> scanIntWord(std::u16string_view s) {
    size_t used = 0;
    auto n = scanInt32(s, &used);
    if (!n) return std::nullopt;
    size_t i = skipSpace(s, used);
    size_t j = i;
    while (j < s.size() && !isSpace(s[j])) ++j;
    // The word runs to the next white space: "12 abc def" gives {12, "abc"}, "12abc" gives {12,
    // "abc"}, and "12" gives {12, ""}.
    return IntAndWord{*n, std::u16string(s.substr(i, j - i))};
}

U16Builder& U16Builder::operator<<(std::string_view s) {
    text_ += utf8ToUtf16(s);
    return *this;
}

} // namespace plat
