#pragma once
// Checks of option values with messages in the user's terms (the parser's
// own range checks print the bounds of a double in full).
#include <CLI/CLI.hpp>

#include <cmath>
#include <string>

namespace vexacq {

namespace detail {
// The value as a number; NaN when it is none.
inline double numberOf(const std::string& text) {
    try {
        size_t used = 0;
        const double v = std::stod(text, &used);
        return used == text.size() ? v : NAN;
    } catch (const std::exception&) {
        return NAN;
    }
}
} // namespace detail

// 0 or more (indices, line numbers).
inline CLI::Validator notNegative() {
    return CLI::Validator(
        [](std::string& v) -> std::string {
            const double d = detail::numberOf(v);
            return d >= 0 ? std::string() : "want a number not below 0, got '" + v + "'";
        },
        "NUMBER >= 0");
}

// More than 0 and finite (times, lengths).
inline CLI::Validator positive() {
    return CLI::Validator(
        [](std::string& v) -> std::string {
            const double d = detail::numberOf(v);
            return d > 0 && std::isfinite(d) ? std::string() : "want a number above 0, got '" + v + "'";
        },
        "NUMBER > 0");
}

} // namespace vexacq
