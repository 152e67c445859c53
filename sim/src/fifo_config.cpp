/*
 * Parses the text that configures a simulated FIFO: the [fifo] keys with their comma-separated
 * values, and the per-ticket fault words that arrive either as a ticket.T key or through the
 * run-time fault command. parseFifoKey splits a value at commas and dispatches on the key, except
 * for ticket.T, whose whole raw value goes to parseTicketFault. parseTicketFault splits at blanks
 * with double-quote grouping and builds a fresh TicketFault that replaces the output only when
 * every word is valid. describeTicketFault turns a fault back into words for the log, and
 * defaultSettingInfo builds the setting table, two of whose maxima follow the port count.
 */
#include "sim/src/fifo_config.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "sim/src/config_numbers.h"
#include "sim/src/core.h"

namespace vexsim {

namespace {

// Besides the explicit inf spellings, the whole text must convert. Empty text is refused first,
// because strtod would leave end at the terminator and pass.
bool toDouble(const std::string& s, double* out) {
    if (s == "inf" || s == "+inf") {
        *out = std::numeric_limits<double>::infinity();
        return true;
    }
    if (s.empty()) return false;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (*end != '\0') return false;
    *out = v;
    return true;
}

// Splits words at blanks; a double-quoted part keeps its blanks (\" and \\ escaped).
bool splitWords(const std::string& s, std::vector<std::string>* out, std::string* error) {
    // Quotes may open anywhere in a word and join with the text around them, so a"b c"d becomes
    // the single word "ab cd". Backslash escapes work only inside quotes. An unterminated quote
    // fails after earlier words have already been appended.
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i >= s.size()) break;
        std::string w;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') {
            if (s[i] == '"') {
                ++i;
                while (i < s.size() && s[i] != '"') {
                    // Skips a backslash and keeps the next character. A backslash that ends the
                    // string is kept as is, and the missing closing quote then fails.
                    if (s[i] == '\\' && i + 1 < s.size()) ++i;
                    w.push_back(s[i++]);
                }
                if (i >= s.size()) {
                    *error = "unterminated quoted text";
                    return false;
                }
                ++i;
            } else {
                w.push_back(s[i++]);
            }
        }
        out->push_back(w);
    }
    return true;
}

// The set is cleared first, and duplicates collapse: "1,2,2" gives {1,2}. On a bad value the set
// keeps whatever was inserted before it.
std::string intSet(const std::vector<std::string>& values, int64_t lo, int64_t hi, std::set<int32_t>* out) {
    out->clear();
    for (auto& v : values) {
        int32_t n = 0;
        if (!configInt32(v, lo, hi, &n)) return strf("bad list value '%s'", v.c_str());
        out->insert(n);
    }
    return {};
}

} // namespace

// Value words need "=" and flag words must not have one, so "late=1" counts as unknown. A later
// word overrides an earlier one of the same key. Empty words give a default fault: status and
// detail 0, and kind -2.
std::string parseTicketFault(const std::string& words, TicketFault* out) {
    std::vector<std::string> parts;
    std::string err;
    if (!splitWords(words, &parts, &err)) return err;
    TicketFault f;
    for (auto& p : parts) {
        size_t eq = p.find('=');
        std::string k = p.substr(0, eq);
        // "status=" has a value that is empty; configInt32 decides whether that is acceptable.
        std::string v = eq == std::string::npos ? std::string() : p.substr(eq + 1);
        bool hasValue = eq != std::string::npos;
        if (k == "status" && hasValue) {
            if (!configInt32(v, INT32_MIN, INT32_MAX, &f.status)) return "status takes an integer";
        } else if (k == "detail" && hasValue) {
            if (!configInt32(v, INT32_MIN, INT32_MAX, &f.detail)) return "detail takes an integer";
        } else if (k == "text" && hasValue) {
            if (v.size() > 255) return "text longer than 255 characters";
            f.text = v;
        } else if (k == "kind" && hasValue) {
            // The range stops at -1 because -2 is the "no kind" marker, which cannot be given
            // explicitly.
            if (!configInt32(v, -1, 4097, &f.kind)) return "kind takes -1..4097";
        } else if (k == "extra" && hasValue) {
            if (!configInt64(v, &f.extra)) return "extra takes an integer";
            f.hasExtra = true;
        } else if (k == "noimage" && !hasValue) {
            f.noImage = true;
        } else if (k == "no51" && !hasValue) {
            f.no51 = true;
        } else if (k == "notpresent" && !hasValue) {
            f.notPresent = true;
        } else if (k == "incomplete" && !hasValue) {
            f.incomplete = true;
        } else if (k == "late" && !hasValue) {
            f.late = true;
        } else {
            return strf("unknown ticket fault word '%s'", p.c_str());
        }
    }
    *out = f;
    return {};
}

// Always prints status and detail. Every other field appears only when it differs from its
// default; kind -2 and an extra without hasExtra are left out.
std::string describeTicketFault(const TicketFault& f) {
    std::string s = strf("status=%d detail=%d", f.status, f.detail);
    if (!f.text.empty()) s.append(" text=\"").append(f.text).append("\"");
    if (f.kind != -2) s.append(strf(" kind=%d", f.kind));
    if (f.noImage) s.append(" noimage");
    if (f.no51) s.append(" no51");
    if (f.notPresent) s.append(" notpresent");
    if (f.incomplete) s.append(" incomplete");
    if (f.late) s.append(" late");
    if (f.hasExtra) s.append(strf(" extra=%lld", static_cast<long long>(f.extra)));
    return s;
}

std::vector<SettingInfoDef> defaultSettingInfo(int32_t ports) {
    const double inf = std::numeric_limits<double>::infinity();
    // The entries follow SettingInfoDef's field order: code, minimum, maximum, default, kind. last
    // caps codes 1001 and 2004 at the highest port number, for example 2 for 3 ports, and falls
    // back to 0 when there are no ports.
    const double last = ports > 0 ? ports - 1 : 0;
    return {
        {1000, 1e-5, 10.0, 0.005, 0},     {1001, 0, last, 0, 1},          {1002, 0, 1, 0, 0},
        {1003, 0, inf, inf, 0},           {1004, 0, 1, 0, 2},             {1005, 1e-6, 0.01, 2e-5, 0},
        {1006, 0, 1, 1, 2},               {1007, 0, 0.1, 0, 0},           {1008, 0, 1, 1, 2},
        {1009, 0, 1, 0, 0},               {1010, 0, 255, 9, 1},           {1011, 0, 100, 0, 0},
        {1012, 0, 1, 0, 2},               {1013, 0, 1, 0, 2},             {1014, 0, 1, 1, 2},
        {1015, 0, 255, 15, 3},            {1016, 0, 255, 240, 3},         {1017, 0, 13, 1, 1},
        {1018, 0, 1, 1, 0},               {1019, 0, 1, 0.6, 0},           {1020, 0, 1, 0.4, 0},
        {2001, 0, 1, 0, 0},               {2002, 0, 1, 0, 0},             {2003, 0, 1, 0.03, 0},
        {2004, -1, last, -1, 1},          {2006, 0, 1, 0, 0},             {2007, 0, 1, 0, 0},
        {2008, 0, 1, 0, 2},               {3001, 0, 1, 0, 2},             {3002, 5, 40, 32, 0},
        {3003, 0, 1, 0, 2},               {3004, 0, 15, 0, 1},            {3005, 0, 1, 0, 2},
        {3006, 0, 1, 0, 2},               {3007, 0, 1, 0, 2},             {3008, 0, 1, 0, 3},
        {3009, 0, 255, 85, 3},            {3010, 0, 255, 25, 3},          {3011, 0, 1, 1, 3},
        {5000, 0, 1, 0, 2},               {5001, 0, 1, 0, 2},             {5002, 0, 1, 1, 2},
        {5003, 0, 1, 0, 1},               {5004, 0, 1, 1, 2},             {5005, -2147483648.0, 2147483647.0, 0, 1},
        {5006, 0, 127, 0, 1},             {5007, 0, 1, 0, 2},             {5008, 0, 2, 0, 1},
        {5009, 0, 65535, 0, 1},           {5010, 0, 1, 0, 2},             {5011, 0, 1, 1, 2},
        {6000, 2.999e-6, 258.001e-6, 5e-6, 0}, {6001, 0, 65537.001e-6, 0, 0}, {6002, 0, 0.01, 0, 0},
        {8022, 0, 1, 1, 2},               {6003, 0, 2, 0, 1},             {6006, 0, 1, 0, 1},
        {9011, 1, 4, 1, 1},               {9012, 1, 4, 1, 1},             {9013, 0, 1, 1, 2},
        {9008, 0, 0, 0, 4},
    };
}

std::string parseFifoKey(const std::string& key, const std::string& value, FifoDef* d) {
    // The text after "ticket." (7 characters) must be an int32. The value is parsed whole as fault
    // words, so commas inside it are not split, and a repeated ticket replaces the earlier fault.
    if (key.rfind("ticket.", 0) == 0) {
        int32_t ticket = 0;
        if (!configInt32(key.substr(7), INT32_MIN, INT32_MAX, &ticket)) return "ticket.T needs a ticket number";
        TicketFault f;
        std::string e = parseTicketFault(value, &f);
        if (!e.empty()) return e;
        d->ticketFaults[ticket] = f;
        return {};
    }
    std::vector<std::string> values;
    {
        // Items are trimmed of blanks and tabs. An empty item before a comma is an error, but a
        // trailing empty one is dropped. "1, 2" gives ["1","2"], "1," gives ["1"], "" gives
        // nothing, and ",1" and "1,,2" are refused.
        size_t start = 0;
        for (;;) {
            size_t comma = value.find(',', start);
            std::string item = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            size_t b = item.find_first_not_of(" \t");
            size_t e = item.find_last_not_of(" \t");
            item = b == std::string::npos ? std::string() : item.substr(b, e - b + 1);
            if (!item.empty()) values.push_back(item);
            else if (comma != std::string::npos) return strf("empty item in value of '%s'", key.c_str());
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    // Requires exactly one item, and it must be an integer in lo..hi.
    auto one = [&](int64_t lo, int64_t hi, int32_t* out) -> std::string {
        if (values.size() != 1 || !configInt32(values[0], lo, hi, out))
            return strf("'%s' takes one integer %lld..%lld", key.c_str(), static_cast<long long>(lo),
                        static_cast<long long>(hi));
        return {};
    };
    if (key == "clock") {
        if (values.size() == 1 && values[0] == "manual") d->manualClock = true;
        else if (values.size() == 1 && values[0] == "auto") d->manualClock = false;
        else return "clock takes manual or auto";
        return {};
    }
    if (key == "fill") {
        if (values.size() == 1 && values[0] == "pattern") d->fill = true, d->scene = false;
        else if (values.size() == 1 && values[0] == "scene") d->fill = true, d->scene = true;
        else if (values.size() == 1 && values[0] == "none") d->fill = false, d->scene = false;
        else return "fill takes pattern, scene or none";
        return {};
    }
    if (key == "frame_rate") return one(0, 100000, &d->frameRate);
    if (key == "queue_depth") return one(1, 4096, &d->queueDepth);
    if (key == "pool_wait_ms") return one(0, 3600000, &d->poolWaitMs);
    if (key == "exposure_ms") return one(0, 60000, &d->exposureMs);
    if (key == "paced") {
        int32_t v = 0;
        // 1 turns pacing on and 0 turns it off.
        std::string e = one(0, 1, &v);
        d->paced = v != 0;
        return e;
    }
    if (key == "channels") return one(0, 16, &d->channels);
    if (key == "encoder_ports") return one(0, 16, &d->encoderPorts);
    if (key == "complete_first") {
        int32_t v = 0;
        std::string e = one(0, 1, &v);
        d->callbacksFirstComplete = v != 0;
        return e;
    }
    if (key == "omit_ids") {
        // Ids must be 0..1000, and id 24 is refused.
        std::string e = intSet(values, 0, 1000, &d->omit);
        if (e.empty() && d->omit.count(24)) return "omit_ids cannot omit 24 (the FIFO itself)";
        return e;
    }
    if (key == "groups") return intSet(values, 1, 64, &d->groups);
    if (key == "settings_omit") return intSet(values, 0, 100000, &d->settingsOmit);
    if (key.rfind("setting.", 0) == 0) {
        int32_t code = 0;
        if (!configInt32(key.substr(8), 0, 100000, &code)) return "setting.CODE needs a code";
        SettingInfoDef s;
        s.code = code;
        // Needs exactly four items: minimum, maximum and default, each of which may be inf, then a
        // kind from 0 to 4. An example is "setting.3002 = 5, 40, 32, 0". A later key for the same
        // code replaces the earlier override.
        if (values.size() != 4 || !toDouble(values[0], &s.minimum) || !toDouble(values[1], &s.maximum) ||
            !toDouble(values[2], &s.defaultValue) || !configInt32(values[3], 0, 4, &s.kind))
            return strf("'%s' takes minimum, maximum, default, kind 0..4", key.c_str());
        d->settingOverride[code] = s;
        return {};
    }
    return strf("unknown key '%s' in [fifo]", key.c_str());
}

} // namespace vexsim
