/*
 * Turns the words after PROGID into steps, and each argument word into a typed value. parseSteps
 * splits the words at each lone "." and checks that the head word is a member name, with "=VALUE"
 * marking a put. It hands every argument word to parseValue. parseValue tries the "s:" prefix,
 * then an integer, a decimal and true/false in that order, and falls back to text, so an earlier
 * form wins. Syntax errors throw UsageError quoting the words at fault.
 */
#include "tools/vexcom/call_syntax.h"

#include <cctype>
#include <charconv>
#include <limits>

namespace vexcom {

namespace {

// Takes an optional sign, then decimal digits or 0x hex digits covering the whole word. A negative
// magnitude may reach 2^63 because int64 min has no positive partner. For example,
// "-0x8000000000000000" gives int64 min, while "9223372036854775808" returns false.
bool isInteger(const std::string& w, int64_t& out) {
    const char* first = w.data();
    const char* last = w.data() + w.size();
    bool negative = false;
    if (first != last && (*first == '-' || *first == '+')) {
        negative = *first == '-';
        ++first;
    }
    int base = 10;
    // "0x" alone is too short for this test, so it is read in base 10, stops at 'x' and fails the
    // end check.
    if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
        base = 16;
        first += 2;
    }
    // A lone sign, or an empty word, is not an integer.
    if (first == last) return false;
    uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(first, last, magnitude, base);
    if (ec != std::errc() || end != last) return false;
    if (negative) {
        if (magnitude > uint64_t{1} << 63) return false;
        out = magnitude == uint64_t{1} << 63 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
        return true;
    }
    if (magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    out = static_cast<int64_t>(magnitude);
    return true;
}

// A finite decimal number written with digits (no "inf", "nan" or hex floats).
bool isDecimal(const std::string& w, double& out) {
    if (w.empty()) return false;
    size_t i = (w[0] == '-' || w[0] == '+') ? 1 : 0;
    // The first character after the sign must be a digit or a point, which rules out "e5" and
    // "inf". The loop then allows only digits, points, e and signs. from_chars makes the real
    // check: "1-2" passes the loop but stops at '-'.
    if (i == w.size() || !(std::isdigit(static_cast<unsigned char>(w[i])) || w[i] == '.')) return false;
    for (char c : w)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+'))
            return false;
    // A leading '+' is skipped before from_chars is called; a '-' is left for it to read.
    const char* first = w.data() + (w[0] == '+' ? 1 : 0);
    const auto [end, ec] = std::from_chars(first, w.data() + w.size(), out);
    return ec == std::errc() && end == w.data() + w.size();
}

// b must be lowercase. Each character of a is lowered, and the lengths must match: "TRUE" equals
// "true", but "tru" does not.
bool equalsNoCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return i == a.size() && b[i] == '\0';
}

// Joins words[from, to) with single spaces; an empty range gives "".
std::string joined(const std::vector<std::string>& words, size_t from, size_t to) {
    std::string s;
    for (size_t i = from; i < to; ++i) {
        if (!s.empty()) s.push_back(' ');
        s.append(words[i]);
    }
    return s;
}

} // namespace

bool isMemberName(const std::string& word) {
    if (word.empty() || !(std::isalpha(static_cast<unsigned char>(word[0])) || word[0] == '_')) return false;
    for (char c : word)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

Value parseValue(const std::string& word) {
    Value v;
    if (word.rfind("s:", 0) == 0) {
        v.text = word.substr(2);
        return v;
    }
    // For example, "5" gives Int32, "3000000000" gives Int64, and "1.5" or "1e3" falls through to
    // Double.
    if (int64_t i = 0; isInteger(word, i)) {
        v.kind = i >= std::numeric_limits<int32_t>::min() && i <= std::numeric_limits<int32_t>::max() ? Value::Int32
                                                                                                      : Value::Int64;
        v.integer = i;
        return v;
    }
    if (double d = 0; isDecimal(word, d)) {
        v.kind = Value::Double;
        v.number = d;
        return v;
    }
    if (equalsNoCase(word, "true") || equalsNoCase(word, "false")) {
        v.kind = Value::Bool;
        v.boolean = equalsNoCase(word, "true");
        return v;
    }
    v.text = word;
    return v;
}

std::vector<Step> parseSteps(const std::vector<std::string>& words) {
    std::vector<Step> steps;
    size_t i = 0;
    while (i < words.size()) {
        size_t end = i;
        while (end < words.size() && words[end] != ".") ++end;
        // For example, ". Name" or "Name . . Count".
        if (end == i) throw UsageError("an empty step in the call (a '.' with no member before it)");
        Step step;
        step.typed = joined(words, i, end);
        const std::string& head = words[i];
        const size_t eq = head.find('=');
        // For "Exposure=5" the member is "Exposure". With no '=', substr(0, npos) takes the whole
        // word.
        step.member = head.substr(0, eq);
        if (!isMemberName(step.member))
            throw UsageError("'" + head + "' is not a member name (a step starts with a member: Name, Item 0, Exposure=5)");
        if (eq != std::string::npos) {
            step.put = true;
            if (end != i + 1)
                throw UsageError("'" + head + "' sets a property: it takes no further arguments (got '" +
                                 joined(words, i + 1, end) + "')");
            // The put's only argument is the text after '='; "Exposure=" gives empty text.
            step.args.push_back(parseValue(head.substr(eq + 1)));
        } else {
            for (size_t a = i + 1; a < end; ++a) step.args.push_back(parseValue(words[a]));
        }
        steps.push_back(std::move(step));
        i = end;
        if (i < words.size()) {
            ++i; // the separator
            // A trailing "." is rejected rather than read as an empty last step.
            if (i == words.size()) throw UsageError("the call ends with '.': a member is due after it");
        }
    }
    return steps;
}

} // namespace vexcom
