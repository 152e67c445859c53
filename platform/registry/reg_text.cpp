/*
 * Converts between the in-memory registry Tree and its line-based UTF-8 text. parseStore reads
 * line by line: "[root\path]" headers become the current node through Tree::ensure, and
 * quoted-name or '@' lines become values on that node through unquote and parseValueLine; the
 * first bad line stops the parse with its 1-based number. formatStore writes the banner, then
 * walks HKLM and HKCU depth first, emitting each header and its values escaped by quote, so
 * parseStore reads the output back to an equal tree.
 */
#include "platform/registry/reg_text.h"

#include <optional>

#include "platform/text/number.h"

namespace plat::reg {
namespace {

// Starts with ';', so parseStore skips it as a comment when it reads back a file formatStore
// wrote.
constexpr std::string_view kBanner = "; vexplat registry store (UTF-8). Edit only while no program uses it.\n";

void appendHex4(std::string& out, unsigned v) {
    static const char digits[] = "0123456789ABCDEF";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(digits[(v >> shift) & 0xF]);
}

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Reads a quoted string starting at s[pos] == '"'; pos ends after the
// closing quote. nullopt (with why) on a malformed string.
std::optional<std::u16string> unquote(std::string_view s, size_t& pos, std::string& why) {
    std::u16string out;
    // i starts past the opening quote; bytes between escapes are converted in one utf8ToUtf16 call
    // by flushPlain rather than one at a time.
    size_t i = pos + 1;
    size_t plainStart = i;
    auto flushPlain = [&](size_t end) { out += utf8ToUtf16(s.substr(plainStart, end - plainStart)); };
    while (i < s.size()) {
        char c = s[i];
        if (c == '"') {
            flushPlain(i);
            pos = i + 1;
            return out;
        }
        if (c != '\\') {
            ++i;
            continue;
        }
        flushPlain(i);
        // A backslash as the last byte leaves the loop and is reported as a missing closing quote.
        if (i + 1 >= s.size()) break;
        char e = s[i + 1];
        i += 2;
        switch (e) {
        case '\\': out.push_back(u'\\'); break;
        case '"': out.push_back(u'"'); break;
        case 'n': out.push_back(u'\n'); break;
        case 'r': out.push_back(u'\r'); break;
        case 't': out.push_back(u'\t'); break;
        case 'u': {
            unsigned v = 0;
            if (i + 4 > s.size()) {
                why = "incomplete \\u escape";
                return std::nullopt;
            }
            for (int k = 0; k < 4; ++k) {
                char h = s[i + k];
                unsigned d;
                if (h >= '0' && h <= '9') d = unsigned(h - '0');
                else if (h >= 'a' && h <= 'f') d = unsigned(h - 'a' + 10);
                else if (h >= 'A' && h <= 'F') d = unsigned(h - 'A' + 10);
                else {
                    why = "bad \\u escape";
                    return std::nullopt;
                }
                v = v * 16 + d;
            }
            i += 4;
            out.push_back(char16_t(v));
            break;
        }
        default:
            why = std::string("unknown escape \\") + e;
            return std::nullopt;
        }
        // The next plain run starts after the escape, so its characters are not flushed twice.
        plainStart = i;
    }
    why = "missing closing quote";
    return std::nullopt;
}

// Dropping a trailing '\r' lets files with CRLF line ends parse like LF files.
std::string_view trimLine(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// "HKLM\a\b" -> KeyPath; nullopt (with why) on an unknown root or an empty name.
std::optional<KeyPath> parseHeaderPath(std::string_view text, std::string& why) {
    // The loop pushes at least once, so parts.front() below always exists; "HKCU\a\" splits into
    // "HKCU", "a" and "", and that empty last part is rejected.
    std::u16string whole = utf8ToUtf16(text);
    std::vector<std::u16string> parts;
    size_t start = 0;
    while (true) {
        size_t end = whole.find(u'\\', start);
        parts.push_back(whole.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start));
        if (end == std::u16string::npos) break;
        start = end + 1;
    }
    KeyPath path;
    const std::u16string& r = parts.front();
    size_t first = 1;
    if (equalsNoCase(r, u"HKLM") || equalsNoCase(r, u"HKEY_LOCAL_MACHINE")) {
        path.root = Root::Machine;
    } else if (equalsNoCase(r, u"HKCU") || equalsNoCase(r, u"HKEY_CURRENT_USER")) {
        path.root = Root::User;
    } else if (equalsNoCase(r, u"HKCR") || equalsNoCase(r, u"HKEY_CLASSES_ROOT")) {
        // HKCR is stored as HKLM\SOFTWARE\Classes, so formatStore only ever writes the HKLM and
        // HKCU forms.
        path.root = Root::Machine;
        path.parts = {u"SOFTWARE", u"Classes"};
    } else {
        why = "unknown root key \"" + utf16ToUtf8(r) + "\"";
        return std::nullopt;
    }
    // Part 0 is the root name; "[HKLM]" alone leaves parts empty and so names the root node
    // itself.
    for (size_t k = first; k < parts.size(); ++k) {
        if (parts[k].empty()) {
            why = "empty key name in \"" + std::string(text) + "\"";
            return std::nullopt;
        }
        path.parts.push_back(std::move(parts[k]));
    }
    return path;
}

// parseStore calls this only with a non-empty line starting with '"' or '@'.
bool parseValueLine(std::string_view line, Node& key, std::string& why) {
    size_t pos = 0;
    std::u16string name;
    // '@' stands for the default value, kept under an empty name; formatKey writes an empty name
    // back as '@'.
    if (line[0] == '@') {
        pos = 1;
    } else {
        auto n = unquote(line, pos, why);
        if (!n) return false;
        name = std::move(*n);
    }
    if (pos >= line.size() || line[pos] != '=') {
        why = "expected '=' after the value name";
        return false;
    }
    ++pos;
    RegValue value;
    std::string_view rest = line.substr(pos);
    if (!rest.empty() && rest[0] == '"') {
        // unquote gets the whole line and pos, so on success pos is just past the closing quote
        // and can be compared with the line length.
        auto t = unquote(line, pos, why);
        if (!t) return false;
        if (pos != line.size()) {
            why = "unexpected text after the closing quote";
            return false;
        }
        value = RegValue::ofText(std::move(*t));
    } else if (rest.substr(0, 6) == "dword:") {
        std::string_view digits = rest.substr(6);
        // At most 8 hex digits keep v within 32 bits: "dword:ff" gives 255, and a blank after the
        // colon is rejected as a bad digit.
        if (digits.empty() || digits.size() > 8) {
            why = "a dword needs 1 to 8 hexadecimal digits";
            return false;
        }
        uint32_t v = 0;
        for (char h : digits) {
            unsigned d;
            if (h >= '0' && h <= '9') d = unsigned(h - '0');
            else if (h >= 'a' && h <= 'f') d = unsigned(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') d = unsigned(h - 'A' + 10);
            else {
                why = "a dword needs 1 to 8 hexadecimal digits";
                return false;
            }
            v = v * 16 + d;
        }
        value = RegValue::ofNumber(v);
    } else {
        why = "unsupported value (only \"text\" and dword:hhhhhhhh are stored)";
        return false;
    }
    // A repeated name: the later line wins, as when importing.
    auto it = key.values.find(std::u16string_view(name));
    if (it != key.values.end()) it->second = std::move(value);
    else key.values.emplace(std::move(name), std::move(value));
    return true;
}

// A root gets a header only when it holds values, while every other key gets one even when empty,
// so empty keys survive a save and reload; path is one buffer that each call extends for a child
// and trims back.
void formatKey(const Node& node, std::u16string& path, std::string& out, bool isRoot) {
    if (!isRoot || !node.values.empty()) {
        out += '[';
        out += utf16ToUtf8(path);
        out += "]\n";
        for (const auto& [name, value] : node.values) {
            if (name.empty()) out += '@';
            else out += quote(name);
            out += '=';
            if (value.type == REG_DWORD) {
                out += "dword:";
                out += utf16ToUtf8(toU16Hex(value.number, 8, false));
            } else {
                out += quote(value.text);
            }
            out += '\n';
        }
        out += '\n';
    }
    for (const auto& [name, child] : node.subkeys) {
        const size_t keep = path.size();
        path.push_back(u'\\');
        path += name;
        formatKey(*child, path, out, false);
        path.resize(keep);
    }
}

} // namespace

std::string quote(std::u16string_view s) {
    std::string out = "\"";
    size_t plainStart = 0;
    auto flushPlain = [&](size_t end) { out += utf16ToUtf8(s.substr(plainStart, end - plainStart)); };
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        if (isHigh(c) && i + 1 < s.size() && isLow(s[i + 1])) {
            ++i; // a valid pair stays plain UTF-8
            continue;
        }
        const bool special = c == u'\\' || c == u'"' || c < 0x20 || c == 0x7F || isHigh(c) || isLow(c);
        if (!special) continue;
        flushPlain(i);
        switch (c) {
        case u'\\': out += "\\\\"; break;
        case u'"': out += "\\\""; break;
        case u'\n': out += "\\n"; break;
        case u'\r': out += "\\r"; break;
        case u'\t': out += "\\t"; break;
        default: appendHex4(out, c); break;
        }
        plainStart = i + 1;
    }
    flushPlain(s.size());
    out += '"';
    return out;
}

bool parseStore(std::string_view text, Tree& tree, ParseError& error) {
    // On failure the tree keeps whatever was parsed before the bad line.
    tree.clear();
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    Node* current = nullptr;
    size_t lineNo = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = trimLine(text.substr(pos, end - pos));
        // For a last line without '\n', end is text.size(), so pos goes past the end and the loop
        // stops.
        pos = end + 1;
        ++lineNo;
        if (line.empty() || line[0] == ';') continue;
        std::string why;
        if (line[0] == '[') {
            // At least one character must sit between the brackets: "[]" is rejected here.
            if (line.back() != ']' || line.size() < 3) {
                error = {lineNo, "malformed key header"};
                return false;
            }
            auto path = parseHeaderPath(line.substr(1, line.size() - 2), why);
            if (!path) {
                error = {lineNo, why};
                return false;
            }
            // A header repeated in any case returns the existing node, so its sections merge into
            // one key.
            current = tree.ensure(*path);
            continue;
        }
        if (line[0] != '"' && line[0] != '@') {
            error = {lineNo, "expected a [key] header or a \"name\"=value line"};
            return false;
        }
        if (current == nullptr) {
            error = {lineNo, "value outside of any key"};
            return false;
        }
        if (!parseValueLine(line, *current, why)) {
            error = {lineNo, why};
            return false;
        }
    }
    return true;
}

std::string formatStore(const Tree& tree) {
    std::string out(kBanner);
    out += '\n';
    // path holds the root name that formatKey uses as the header prefix for keys under that root.
    std::u16string path = u"HKLM";
    formatKey(tree.root(Root::Machine), path, out, true);
    path = u"HKCU";
    formatKey(tree.root(Root::User), path, out, true);
    return out;
}

} // namespace plat::reg
