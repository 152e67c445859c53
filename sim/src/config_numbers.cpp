/*
 * Parses configuration integers. configInt64 strips an optional sign and a 0x prefix, then reads
 * the magnitude as an unsigned 64-bit value with std::from_chars before negating it or checking
 * its range. configInt32 builds on it and narrows the result to the caller's range.
 */
#include "sim/src/config_numbers.h"

#include <charconv>
#include <string_view>

namespace vexsim {

bool configInt64(const std::string& s, int64_t* out) {
    std::string_view v = s;
    bool neg = false;
    if (!v.empty() && (v[0] == '-' || v[0] == '+')) {
        neg = v[0] == '-';
        v.remove_prefix(1);
    }
    int base = 10;
    // The size > 2 test sends a bare "0x" to decimal parsing, which stops at the x and fails.
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        base = 16;
        v.remove_prefix(2);
    }
    if (v.empty()) return false;
    uint64_t u = 0;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), u, base);
    if (r.ec != std::errc() || r.ptr != v.data() + v.size()) return false;
    if (neg) {
        // The magnitude 2^63 is accepted only when negative: "-0x8000000000000000" yields
        // INT64_MIN, which negating u as int64 could not give.
        if (u > uint64_t(INT64_MAX) + 1) return false;
        *out = u == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(u);
    } else {
        if (u > uint64_t(INT64_MAX)) return false;
        *out = static_cast<int64_t>(u);
    }
    return true;
}

bool configInt32(const std::string& s, int64_t lo, int64_t hi, int32_t* out) {
    int64_t v = 0;
    if (!configInt64(s, &v)) return false;
    // Example: "0xFFFFFFFF" with hi = INT32_MAX reads 4294967295 and becomes -1, which then still
    // has to pass lo.
    if (v > INT32_MAX && v <= 0xFFFFFFFFll && hi == INT32_MAX) v = static_cast<int32_t>(static_cast<uint32_t>(v));
    if (v < lo || v > hi) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

} // namespace vexsim
