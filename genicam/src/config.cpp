/*
 * Turns the module's configuration text into a ModuleConfig. loadConfig picks the text from one of
 * two environment variables, or none, and parseConfig walks it line by line: it strips '#'
 * comments and surrounding whitespace, then hands each "key = value" to the camera or buffers
 * handling, with parseCamera splitting a camera value into a kind and at most one argument.
 * Parsing stops at the first bad line and returns the cameras gathered so far together with an
 * error naming the source and the line number.
 */
#include "genicam/src/config.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "genicam/src/object.h"

namespace vexgc {

namespace {

// Removes spaces, tabs and carriage returns from both ends; an empty or all-blank input gives an
// empty string, which parseConfig treats as a line to skip.
std::string trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return std::string(s.substr(b, e - b + 1));
}

// Accepts only what inet_pton reads as an IPv4 address, so a host name or an IPv6 address fails.
bool validAddress(const std::string& a) {
    in_addr addr{};
    return ::inet_pton(AF_INET, a.c_str(), &addr) == 1;
}

// Parses "camera = ..." values; empty on success, else the problem.
std::string parseCamera(const std::string& value, CameraEntry* e) {
    std::istringstream in(value);
    std::string kind, arg, extra;
    in >> kind >> arg >> extra;
    if (!extra.empty()) return "camera takes a kind and at most one value, got \"" + value + "\"";
    if (kind == "fake") {
        e->kind = CameraEntry::Fake;
        // A fake camera with no serial gets the default one shown here.
        e->value = arg.empty() ? "GC0001" : arg;
        if (e->value.size() > 15) return "fake serial \"" + e->value + "\" is longer than 15 characters";
        return {};
    }
    if (kind == "gige") {
        e->kind = CameraEntry::GigE;
        if (arg.empty()) return "camera = gige needs an IPv4 address";
        if (!validAddress(arg)) return "\"" + arg + "\" is not an IPv4 address";
        e->value = arg;
        return {};
    }
    if (kind == "id") {
        e->kind = CameraEntry::DeviceId;
        if (arg.empty()) return "camera = id needs a device id";
        e->value = arg;
        return {};
    }
    if (kind == "auto") {
        e->kind = CameraEntry::Auto;
        if (!arg.empty()) return "camera = auto takes no value";
        return {};
    }
    return "unknown camera kind \"" + kind + "\" (fake, gige, id or auto)";
}

} // namespace

ModuleConfig parseConfig(std::string_view text, const std::string& source) {
    ModuleConfig cfg;
    cfg.source = source;
    int number = 0;
    size_t pos = 0;
    // The loop uses <= so that a last line without a newline is still read. Text ending in '\n'
    // yields one final empty line, which is skipped.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        pos = end + 1;
        ++number;
        // Everything from the first '#' on is dropped, including a '#' that falls inside a value.
        if (size_t hash = raw.find('#'); hash != std::string_view::npos) raw = raw.substr(0, hash);
        const std::string line = trim(raw);
        if (line.empty()) continue;
        // The line splits at the first '=', so any later '=' stays part of the value.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            cfg.error = strf("%s line %d: expected key = value, got \"%s\"", source.c_str(), number, line.c_str());
            return cfg;
        }
        const std::string key = trim(std::string_view(line).substr(0, eq));
        const std::string value = trim(std::string_view(line).substr(eq + 1));
        std::string problem;
        if (key == "camera") {
            CameraEntry e;
            e.line = number;
            problem = parseCamera(value, &e);
            // Only a valid entry is kept, together with its line number. Camera lines accumulate,
            // while a repeated buffers line overwrites the earlier value.
            if (problem.empty()) cfg.cameras.push_back(e);
        } else if (key == "buffers") {
            char* stop = nullptr;
            const long n = std::strtol(value.c_str(), &stop, 10);
            // The *stop check refuses trailing text: "8x" fails. The range check refuses "1" and
            // "65".
            if (value.empty() || *stop != '\0' || n < 2 || n > 64) problem = "buffers must be 2..64, got \"" + value + "\"";
            else cfg.buffers = static_cast<int>(n);
        } else {
            problem = "unknown key \"" + key + "\" (camera, buffers)";
        }
        if (!problem.empty()) {
            cfg.error = strf("%s line %d: %s", source.c_str(), number, problem.c_str());
            return cfg;
        }
    }
    return cfg;
}

ModuleConfig loadConfig() {
    const char* file = std::getenv("VEXGENICAM_CONFIG");
    const char* text = std::getenv("VEXGENICAM_CONFIG_TEXT");
    // An empty variable counts as unset, so an empty value never causes the both-set error.
    const bool hasFile = file != nullptr && *file != '\0';
    const bool hasText = text != nullptr && *text != '\0';
    if (hasFile && hasText) {
        ModuleConfig bad;
        bad.source = "environment";
        bad.error = "both VEXGENICAM_CONFIG and VEXGENICAM_CONFIG_TEXT are set";
        return bad;
    }
    if (hasText) return parseConfig(text, "VEXGENICAM_CONFIG_TEXT");
    if (hasFile) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            ModuleConfig bad;
            bad.source = std::string("file:") + file;
            bad.error = std::string("cannot read VEXGENICAM_CONFIG file ") + file;
            return bad;
        }
        std::ostringstream all;
        // The file is read whole in binary mode, so '\r' line ends survive until trim removes
        // them.
        all << in.rdbuf();
        return parseConfig(all.str(), std::string("file:") + file);
    }
    // With no configuration the result has no cameras, the default buffer count and no error.
    ModuleConfig none;
    none.source = "none";
    return none;
}

} // namespace vexgc
