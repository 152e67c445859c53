/*
 * Converts identifiers between the GUID struct and the braced upper-case text "{8-4-4-4-12}".
 * guidToString and guidFromString do the work, using two local hex helpers. The OLE-style entry
 * points wrap them with buffer and null-pointer checks.
 */
#include "platform/com/base/guid.h"

#include "platform/text/utf.h"

namespace plat::com {

namespace {

// Writes the most significant nibble first and drops any bits above digits*4; for example v=0x1A
// with digits=4 appends "001A".
void putHex(std::u16string& out, unsigned long long v, int digits) {
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i) out.push_back(kDigits[(v >> (4 * i)) & 0xF]);
}

// The caller has already checked the length, so pos+digits stays inside s; the value builds up
// big-endian, one nibble per character.
bool readHex(std::u16string_view s, size_t pos, int digits, unsigned long long& v) {
    v = 0;
    for (int i = 0; i < digits; ++i) {
        char16_t c = s[pos + i];
        // Characters above 0x7F are rejected before the narrowing cast; otherwise U+0130 would
        // narrow to 0x30 and be read as '0'.
        if (c > 0x7F) return false;
        int d = detail::hexDigit(static_cast<char>(c));
        if (d < 0) return false;
        v = v * 16 + static_cast<unsigned>(d);
    }
    return true;
}

} // namespace

// 32 hex digits, 4 dashes and 2 braces give the 38 reserved characters.
std::u16string guidToString(REFGUID g) {
    std::u16string s;
    s.reserve(38);
    s.push_back(u'{');
    putHex(s, g.Data1, 8);
    s.push_back(u'-');
    putHex(s, g.Data2, 4);
    s.push_back(u'-');
    putHex(s, g.Data3, 4);
    s.push_back(u'-');
    // Data4[0] and Data4[1] form the fourth group; Data4[2..7] form the twelve-digit last group.
    putHex(s, g.Data4[0], 2);
    putHex(s, g.Data4[1], 2);
    s.push_back(u'-');
    for (int i = 2; i < 8; ++i) putHex(s, g.Data4[i], 2);
    s.push_back(u'}');
    return s;
}

std::string guidToUtf8(REFGUID g) { return utf16ToUtf8(guidToString(g)); }

bool guidFromString(std::u16string_view s, GUID* out) {
    *out = GUID_NULL;
    // out is already GUID_NULL, so every false return leaves it null; the dashes sit at 9, 14, 19
    // and 24 of the braced form.
    if (s.size() != 38 || s[0] != u'{' || s[37] != u'}' || s[9] != u'-' || s[14] != u'-' ||
        s[19] != u'-' || s[24] != u'-')
        return false;
    GUID g;
    unsigned long long v = 0;
    if (!readHex(s, 1, 8, v)) return false;
    g.Data1 = static_cast<uint32_t>(v);
    if (!readHex(s, 10, 4, v)) return false;
    g.Data2 = static_cast<uint16_t>(v);
    if (!readHex(s, 15, 4, v)) return false;
    g.Data3 = static_cast<uint16_t>(v);
    for (int i = 0; i < 2; ++i) {
        if (!readHex(s, 20 + 2 * i, 2, v)) return false;
        g.Data4[i] = static_cast<uint8_t>(v);
    }
    for (int i = 0; i < 6; ++i) {
        if (!readHex(s, 25 + 2 * i, 2, v)) return false;
        g.Data4[2 + i] = static_cast<uint8_t>(v);
    }
    *out = g;
    return true;
}

int StringFromGUID2(REFGUID g, OLECHAR* buf, int cchMax) {
    // 39 is the 38 characters plus the terminator.
    if (!buf || cchMax < 39) return 0;
    std::u16string s = guidToString(g);
    // copy writes no terminator, hence the explicit buf[38].
    s.copy(buf, s.size());
    buf[38] = 0;
    return 39;
}

HRESULT CLSIDFromString(const OLECHAR* text, CLSID* out) {
    if (!text || !out) return E_POINTER;
    // The view stops at the first null, so any text that is not exactly 38 characters fails the
    // parse.
    return guidFromString(text, out) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT IIDFromString(const OLECHAR* text, IID* out) {
    if (!text || !out) return E_POINTER;
    // Same parse as CLSIDFromString, but a malformed text gives E_INVALIDARG.
    return guidFromString(text, out) ? S_OK : E_INVALIDARG;
}

} // namespace plat::com
