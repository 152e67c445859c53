/*
 * Converts text between UTF-8, UTF-16 and the locale's multibyte encoding, and compares ASCII text
 * without regard to case. Decoding is lenient. A byte that does not start a valid, shortest-form
 * sequence is widened to the unit of the same value, and an unpaired surrogate is written to UTF-8
 * as U+FFFD. The case functions change only ASCII letters, unit by unit.
 */
#include "platform/text/utf.h"

#include <climits>
#include <cuchar>
#include <cwchar>

namespace plat {

std::u16string utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        int len = 0;
        char32_t cp = 0;
        char32_t min = 0;
        // The lead byte gives the length, its payload bits and the smallest code point that length
        // may encode; other bytes leave len 0 and fail.
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; min = 0x80; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; min = 0x800; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; min = 0x10000; }
        // A sequence cut off by the end of the text fails.
        bool ok = len > 0 && i + len <= n;
        for (int k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms fail: C0 80 decodes to 0, below 0x80, so C0 and 80 become U+00C0 and
        // U+0080. Encoded surrogates and values above U+10FFFF, such as those from F5 lead bytes,
        // fail as well.
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            out.push_back(c); // widened byte
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            // U+1F600 minus 0x10000 is 0xF600; its top ten bits, 0x3D, give D83D and its low ten,
            // 0x200, give DE00.
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += len;
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A surrogate of either half that is not part of a proper pair becomes U+FFFD, written
            // as EF BF BD.
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::u16string widenBytes(std::string_view s) {
    std::u16string out(s.size(), u'\0');
    // Each byte maps to the unit of the same value, so 0xE9 becomes U+00E9.
    for (size_t i = 0; i < s.size(); ++i) out[i] = static_cast<unsigned char>(s[i]);
    return out;
}

std::string toMultibyte(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    std::mbstate_t st{};
    char buf[MB_LEN_MAX > 8 ? MB_LEN_MAX : 8];
    for (size_t i = 0; i < s.size(); ++i) {
        // c16rtomb follows the current C locale. A unit it cannot convert becomes '?', and the
        // state is cleared so the next unit starts fresh.
        size_t r = std::c16rtomb(buf, s[i], &st);
        if (r == static_cast<size_t>(-1)) {
            out.push_back('?');
            st = std::mbstate_t{};
        } else {
            out.append(buf, r); // r == 0 for a leading surrogate held in the state
        }
    }
    return out;
}

std::u16string asciiLower(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out) c = asciiLower(c);
    return out;
}

std::u16string asciiUpper(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out) c = asciiUpper(c);
    return out;
}

int compareNoCase(std::u16string_view a, std::u16string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        // Units are compared numerically after lowering, so "B" against "a" gives 1.
        char16_t x = asciiLower(a[i]), y = asciiLower(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    // On a common prefix the shorter text sorts first: "ab" against "abc" gives -1.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int compareNoCase(std::string_view a, std::string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        // Bytes are compared unsigned, so bytes from 0x80 up sort after ASCII rather than as
        // negative values.
        auto x = static_cast<unsigned char>(asciiLower(a[i]));
        auto y = static_cast<unsigned char>(asciiLower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool endsWithNoCase(std::u16string_view s, std::u16string_view suffix) {
    // The size test comes first so substr never starts before the text.
    return s.size() >= suffix.size() && compareNoCase(s.substr(s.size() - suffix.size()), suffix) == 0;
}

// Each byte is widened as it stands; for ASCII input the units are the same characters.
std::u16string ascii16(std::string_view s) { return widenBytes(s); }

} // namespace plat
