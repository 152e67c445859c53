#pragma once
// Globally unique identifiers (class, interface and library identifiers) and
// their text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include "platform/com/base/types.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace plat::com {

struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};

    friend constexpr bool operator==(const GUID& a, const GUID& b) {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i]) return false;
        return true;
    }
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{};
inline constexpr bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }

namespace detail {
constexpr int hexDigit(char c) {
    return (c >= '0' && c <= '9') ? c - '0'
         : (c >= 'a' && c <= 'f') ? c - 'a' + 10
         : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                  : -1;
}
constexpr unsigned long long hexField(const char* s, int n) {
    unsigned long long v = 0;
    for (int i = 0; i < n; ++i) {
        int d = hexDigit(s[i]);
        if (d < 0) throw "bad hexadecimal digit in identifier";
        v = v * 16 + static_cast<unsigned>(d);
    }
    return v;
}
} // namespace detail

// A compile-time identifier from "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"
// (braces optional). A malformed text fails to compile.
consteval GUID makeGuid(std::string_view text) {
    if (!text.empty() && text.front() == '{') text = text.substr(1, text.size() - 2);
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        throw "identifier text must be 8-4-4-4-12 hexadecimal digits";
    const char* s = text.data();
    GUID g{};
    g.Data1 = static_cast<uint32_t>(detail::hexField(s, 8));
    g.Data2 = static_cast<uint16_t>(detail::hexField(s + 9, 4));
    g.Data3 = static_cast<uint16_t>(detail::hexField(s + 14, 4));
    g.Data4[0] = static_cast<uint8_t>(detail::hexField(s + 19, 2));
    g.Data4[1] = static_cast<uint8_t>(detail::hexField(s + 21, 2));
    for (int i = 0; i < 6; ++i)
        g.Data4[2 + i] = static_cast<uint8_t>(detail::hexField(s + 24 + 2 * i, 2));
    return g;
}

// Upper-case text in braces, 38 characters.
std::u16string guidToString(REFGUID g);
std::string guidToUtf8(REFGUID g);

// Reads the strict braced form (hexadecimal digits in either case). False
// for anything else; out is then GUID_NULL.
bool guidFromString(std::u16string_view text, GUID* out);

// Writes the braced text and a terminator into buf; returns the number of
// characters written including the terminator, or 0 when cchMax < 39.
int StringFromGUID2(REFGUID g, OLECHAR* buf, int cchMax);

// The strict braced form; CO_E_CLASSSTRING for any other text, E_POINTER
// for null arguments.
HRESULT CLSIDFromString(const OLECHAR* text, CLSID* out);
HRESULT IIDFromString(const OLECHAR* text, IID* out);

struct GuidHash {
    size_t operator()(const GUID& g) const noexcept {
        uint64_t a = (uint64_t(g.Data1) << 32) | (uint64_t(g.Data2) << 16) | g.Data3;
        uint64_t b = 0;
        for (int i = 0; i < 8; ++i) b = (b << 8) | g.Data4[i];
        return std::hash<uint64_t>()(a * 0x9E3779B97F4A7C15ull ^ b);
    }
};

} // namespace plat::com
