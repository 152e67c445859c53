/*
 * Turns the simulator's configuration text into a RigConfig, or supplies a built-in default rig
 * when none is configured. loadConfig takes the text from one of two environment variables and
 * hands it to parseConfig, which runs a line-by-line Parser. The Parser tracks the current section
 * and collects board and camera entries apart from the result. Its finish() then checks the rules
 * that span sections, fills defaults and merges camera sections into their boards. The first error
 * stops parsing, and the returned config then holds only its source and error text. The file also
 * holds the model table, the parser for fault lines, and the UTF-8/UTF-16 converters used across
 * the module.
 */
#include "sim/src/config.h"

#include "sim/src/config_numbers.h"
#include "sim/src/lines.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace vexsim {

namespace {

// One model: its config spelling and its probe interface id, with 0 meaning no probe face.
struct ModelRow {
    Model model;
    const char* name;
    int32_t probe;
};

// The single table behind modelName, modelFromName and modelProbeId. Several models share a probe
// id (2400c and 2400m, 3304 and 3301), so the id alone does not name a model.
constexpr ModelRow kModels[] = {
    {Model::m2400c, "2400c", 64},   {Model::m2400m, "2400m", 64},       {Model::m2400l, "2400l", 53},
    {Model::m2400d, "2400d", 72},   {Model::m2402, "2402", 70},         {Model::m2420, "2420", 63},
    {Model::m3304, "3304", 67},     {Model::m3301, "3301", 67},         {Model::m3300l, "3300l", 105},
    {Model::m3700, "3700", 42},     {Model::m1394dcam, "1394dcam", 44}, {Model::m3600, "3600", 68},
    {Model::gige, "gige", 97},      {Model::imaging, "imaging", 106},   {Model::unknown, "unknown", 0},
};

// Interface ids a board may be told to omit.
const std::set<int32_t> kOmittable = {23, 49, 66, 116, 81, 52, 54, 80, 103, 113, 72, 64, 53, 70, 63, 67, 105, 42, 44, 68, 97, 106,
                                      104, 107};

// Ignores conversion failure; used only for the ASCII names built in defaultRig.
std::u16string u16(std::string_view s) {
    std::u16string out;
    utf8To16(s, &out);
    return out;
}

// One value item: quoted (with escapes) or bare.
struct Item {
    std::string text;
    bool quoted = false;
};

// Strips only spaces, tabs and carriage returns, so CRLF text loses its CR here.
std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return std::string(s.substr(b, e - b));
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted string starting at s[i] == '"'; i ends after the closing quote.
bool readQuoted(std::string_view s, size_t& i, std::string* out, std::string* error) {
    // Skips the opening quote. The escapes are \\, \", \n, \t and \xHH, so a\x41 reads "aA". A
    // backslash at the very end falls through to the unterminated error, and on failure i stays
    // where the scan stopped.
    ++i;
    out->clear();
    while (i < s.size()) {
        char c = s[i++];
        if (c == '"') return true;
        if (c != '\\') {
            out->push_back(c);
            continue;
        }
        if (i >= s.size()) break;
        char e = s[i++];
        switch (e) {
        case '\\': out->push_back('\\'); break;
        case '"': out->push_back('"'); break;
        case 'n': out->push_back('\n'); break;
        case 't': out->push_back('\t'); break;
        case 'x': {
            int h = i < s.size() ? hexDigit(s[i]) : -1;
            int l = i + 1 < s.size() ? hexDigit(s[i + 1]) : -1;
            if (h < 0 || l < 0) {
                *error = "\\x needs two hex digits";
                return false;
            }
            out->push_back(static_cast<char>(h * 16 + l));
            i += 2;
            break;
        }
        default: *error = std::string("unknown escape \\") + e; return false;
        }
    }
    *error = "unterminated quoted string";
    return false;
}

// Splits a value into comma-separated items; a '#' outside quotes ends it.
bool splitItems(std::string_view s, std::vector<Item>* items, std::string* error) {
    // A value that is empty, or only a comment, gives zero items, which callers read as an empty
    // list or an empty text. For example, 1, "a,b", x # c gives three items, the second quoted. A
    // quoted "" is allowed, but a bare empty item, as in 1,,2 or a trailing comma, is an error.
    items->clear();
    size_t i = 0;
    auto skipBlank = [&] {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
    };
    skipBlank();
    // Handled apart from the loop, which would otherwise reject the empty first item.
    if (i >= s.size() || s[i] == '#') return true;
    for (;;) {
        skipBlank();
        Item item;
        if (i < s.size() && s[i] == '"') {
            if (!readQuoted(s, i, &item.text, error)) return false;
            item.quoted = true;
        } else {
            size_t b = i;
            while (i < s.size() && s[i] != ',' && s[i] != '#' && s[i] != '"') ++i;
            // A quote inside bare text, as in ab"c", is refused rather than starting a quoted
            // item.
            if (i < s.size() && s[i] == '"') {
                *error = "stray quote";
                return false;
            }
            item.text = trim(s.substr(b, i - b));
        }
        skipBlank();
        if (!item.quoted && item.text.empty()) {
            *error = "empty list item";
            return false;
        }
        items->push_back(std::move(item));
        if (i >= s.size() || s[i] == '#') return true;
        if (s[i] != ',') {
            *error = "expected ',' between values";
            return false;
        }
        ++i;
    }
}

// An integer whose magnitude fits 32 bits (either sign).
bool parseInt(const std::string& s, int64_t* out) {
    // Accepts -4294967295..4294967295; it only checks that the numeric parts of a fault target are
    // integers.
    int64_t v = 0;
    if (!configInt64(s, &v) || v < -0xFFFFFFFFll || v > 0xFFFFFFFFll) return false;
    *out = v;
    return true;
}

// Holds all state of one parse. run() may be called once, and it reads text_ as a view of the
// caller's text.
class Parser {
    // The flags record which keys were given, so finish() fills defaults only for fields left
    // unset.
    struct BoardEntry {
        BoardDef def;
        bool named = false, serialSet = false, uniqueSet = false;
    };
    struct CameraEntry {
        CameraDef def;
        bool presentSet = false, nameSet = false, formatsSet = false, kindsSet = false;
    };
    // The value of the module key `rig`; Unset and Default differ only in that Default refuses
    // [board] sections.
    enum class Rig { Unset, Default, Empty };

public:
    Parser(std::string_view text, const std::string& source) : text_(text), source_(source) {}

    // Splits on '\n'. Because the loop runs while pos <= size, a last line without a newline is
    // still handled, and a text ending in '\n' yields one more empty line. line_ counts from 1 for
    // error messages.
    RigConfig run() {
        RigConfig cfg;
        cfg.source = source_;
        size_t pos = 0;
        while (pos <= text_.size() && error_.empty()) {
            size_t nl = text_.find('\n', pos);
            if (nl == std::string_view::npos) nl = text_.size();
            ++line_;
            handleLine(text_.substr(pos, nl - pos), cfg);
            pos = nl + 1;
        }
        if (error_.empty()) finish(cfg);
        if (!error_.empty()) {
            RigConfig bad;
            bad.source = source_;
            bad.error = error_;
            return bad;
        }
        return cfg;
    }

private:
    enum class Sec { None, Module, Format, Board, Camera, Fault, Fifo };

    // Keeps only the first error, as "source:line: what", with the line left out when line_ is 0
    // (finish() uses 0 for checks on the whole file). It returns false so callers can write
    // `return fail(...)`.
    bool fail(const std::string& what) {
        if (error_.empty()) {
            std::ostringstream o;
            o << source_;
            if (line_ > 0) o << ":" << line_;
            o << ": " << what;
            error_ = o.str();
        }
        return false;
    }

    // Only a leading '#' is handled here; comments after a value end in splitItems. The key ends
    // at the first '=', so values may contain '='.
    void handleLine(std::string_view raw, RigConfig& cfg) {
        std::string line = trim(raw);
        if (line.empty() || line[0] == '#') return;
        if (line[0] == '[') {
            openSection(line, cfg);
            return;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            fail("expected 'key = value' or a [section]");
            return;
        }
        std::string key = trim(std::string_view(line).substr(0, eq));
        std::string_view value = std::string_view(line).substr(eq + 1);
        if (key.empty()) {
            fail("missing key");
            return;
        }
        if (sec_ == Sec::None) {
            fail("key '" + key + "' outside a section");
            return;
        }
        // [fault] lines skip the duplicate-key check because a section may hold several fail keys.
        if (sec_ == Sec::Fault) {
            faultKey(key, value, cfg);
            return;
        }
        if (!seenKeys_.insert(key).second) {
            fail("duplicate key '" + key + "' in " + secName_);
            return;
        }
        // Fifo values go unsplit, trimmed, to parseFifoKey, which does its own parsing.
        if (sec_ == Sec::Fifo) {
            std::string err = parseFifoKey(key, trim(value), &cfg.fifo);
            if (!err.empty()) fail(err);
            return;
        }
        std::vector<Item> items;
        std::string err;
        if (!splitItems(value, &items, &err)) {
            fail(err + " in value of '" + key + "'");
            return;
        }
        switch (sec_) {
        case Sec::Module: moduleKey(key, items, cfg.module); break;
        // The format section being filled is always the last one pushed by openSection.
        case Sec::Format: formatKey(key, items, cfg.formats.back()); break;
        case Sec::Board: boardKey(key, items, boards_[curBoard_]); break;
        case Sec::Camera: cameraKey(key, items); break;
        default: break;
        }
    }

    // Uses the last ']' so a quoted name such as "a]b" still parses. Anything after the header
    // must be a comment.
    void openSection(const std::string& line, RigConfig& cfg) {
        size_t close = line.rfind(']');
        if (close == std::string::npos) {
            fail("section header without ']'");
            return;
        }
        std::string rest = trim(std::string_view(line).substr(close + 1));
        if (!rest.empty() && rest[0] != '#') {
            fail("text after section header");
            return;
        }
        std::string inner = trim(std::string_view(line).substr(1, close - 1));
        size_t sp = inner.find_first_of(" \t");
        std::string word = inner.substr(0, sp);
        std::string arg = sp == std::string::npos ? std::string() : trim(std::string_view(inner).substr(sp));
        // Keys may repeat across sections, so the set is emptied at each header.
        seenKeys_.clear();
        secName_ = "[" + inner + "]";
        // The duplicate check compares header text, so [fault] is exempt and may appear several
        // times.
        if (!sectionsSeen_.insert(inner).second && word != "fault") {
            fail("duplicate section " + secName_);
            return;
        }
        if (word == "module" && arg.empty()) {
            sec_ = Sec::Module;
        } else if (word == "fault" && arg.empty()) {
            sec_ = Sec::Fault;
        } else if (word == "fifo" && arg.empty()) {
            sec_ = Sec::Fifo;
        } else if (word == "format") {
            std::string name, err;
            size_t i = 0;
            // The name must be one quoted string filling the whole argument; trailing text leaves
            // i short of the end.
            if (arg.empty() || arg[0] != '"' || !readQuoted(arg, i, &name, &err) || i != arg.size()) {
                fail("format section needs a quoted name: [format \"NAME\"]");
                return;
            }
            if (name.empty()) {
                fail("empty format name");
                return;
            }
            for (auto& f : cfg.formats) {
                if (f.name == name) {
                    fail("duplicate format \"" + name + "\"");
                    return;
                }
            }
            FormatDef f;
            f.name = name;
            if (!utf8To16(name, &f.name16)) {
                fail("format name is not UTF-8");
                return;
            }
            cfg.formats.push_back(std::move(f));
            // formatSeen_ runs parallel to cfg.formats and records which required keys each format
            // was given.
            formatSeen_.push_back({});
            sec_ = Sec::Format;
        } else if (word == "board") {
            int32_t n = 0;
            if (!configInt32(arg, 0, 63, &n)) {
                fail("board section needs an index 0..63: [board N]");
                return;
            }
            // The same board in another spelling ("[board 00]", "[board 0x0]").
            if (!boardSections_.insert(n).second) {
                fail("duplicate section " + secName_);
                return;
            }
            curBoard_ = n;
            // Creates the entry, so a [board N] with no keys still defines a board with default
            // fields.
            boards_[n];
            sec_ = Sec::Board;
        } else if (word == "camera") {
            size_t dot = arg.find('.');
            int32_t b = 0, p = 0;
            if (dot == std::string::npos || !configInt32(arg.substr(0, dot), 0, 63, &b) ||
                !configInt32(arg.substr(dot + 1), 0, 2, &p)) {
                fail("camera section needs board and port: [camera N.P] with P 0..2");
                return;
            }
            if (!cameraSections_.insert({b, p}).second) {
                fail("duplicate section " + secName_);
                return;
            }
            curBoard_ = b;
            curPort_ = p;
            // Likewise creates an empty camera entry, which finish() still treats as a present
            // camera.
            cameras_[{b, p}];
            sec_ = Sec::Camera;
        } else {
            fail("unknown section " + secName_);
        }
    }

    // Zero or several items both fail, with the same message.
    bool one(const std::string& key, const std::vector<Item>& items) {
        if (items.size() != 1) return fail("'" + key + "' takes one value");
        return true;
    }

    // A quoted number is refused even if its text is numeric. The message names the range, e.g.
    // "bad value 'x' for 'ports' (integer 1..3)".
    bool intValue(const std::string& key, const std::vector<Item>& items, int64_t lo, int64_t hi, int32_t* out) {
        if (!one(key, items)) return false;
        if (items[0].quoted || !configInt32(items[0].text, lo, hi, out)) {
            std::ostringstream o;
            o << "bad value '" << items[0].text << "' for '" << key << "' (integer " << lo << ".." << hi << ")";
            return fail(o.str());
        }
        return true;
    }

    bool boolValue(const std::string& key, const std::vector<Item>& items, bool* out) {
        int32_t v = 0;
        if (!intValue(key, items, 0, 1, &v)) return false;
        *out = v != 0;
        return true;
    }

    // Zero items give an empty text, so `serial =` sets an empty serial.
    bool textValue(const std::string& key, const std::vector<Item>& items, std::string* out) {
        if (items.empty()) {
            out->clear();
            return true;
        }
        if (!one(key, items)) return false;
        *out = items[0].text;
        return true;
    }

    // Fails when the text is not valid UTF-8 according to utf8To16.
    bool text16Value(const std::string& key, const std::vector<Item>& items, std::u16string* out) {
        std::string s;
        if (!textValue(key, items, &s)) return false;
        if (!utf8To16(s, out)) return fail("'" + key + "' is not UTF-8");
        return true;
    }

    // An empty value gives an empty list. Any item that is quoted or out of range fails the whole
    // key.
    bool intList(const std::string& key, const std::vector<Item>& items, int64_t lo, int64_t hi,
                 std::vector<int32_t>* out) {
        out->clear();
        for (auto& it : items) {
            int32_t v = 0;
            if (it.quoted || !configInt32(it.text, lo, hi, &v)) {
                std::ostringstream o;
                o << "bad list value '" << it.text << "' for '" << key << "' (integer " << lo << ".." << hi << ")";
                return fail(o.str());
            }
            out->push_back(v);
        }
        return true;
    }

    void unknownKey(const std::string& key) { fail("unknown key '" + key + "' in " + secName_); }

    // The helpers report errors through fail(), so their results are ignored except where a later
    // step depends on them.
    void moduleKey(const std::string& key, const std::vector<Item>& items, ModuleDef& m) {
        if (key == "startup_delay_ms") {
            intValue(key, items, 0, 3600000, &m.startupDelayMs);
        } else if (key == "startup_done") {
            boolValue(key, items, &m.startupDone);
        } else if (key == "startup_fail") {
            boolValue(key, items, &m.startupFail);
        } else if (key == "root_ids") {
            // Replaces the whole root id set, but only after every id has passed intList's range.
            std::vector<int32_t> ids;
            if (!intList(key, items, 0, 1000, &ids)) return;
            m.rootIds.clear();
            for (int32_t id : ids) {
                if (id != 21 && id != 22 && id != 100) {
                    fail("root_ids takes 21, 22 and 100 only");
                    return;
                }
                m.rootIds.insert(id);
            }
        } else if (key == "format_list") {
            // The three accepted spellings must match exactly; none stores 0.
            if (!one(key, items)) return;
            if (items[0].text == "115") m.formatList = 115;
            else if (items[0].text == "35") m.formatList = 35;
            else if (items[0].text == "none") m.formatList = 0;
            else fail("format_list takes 115, 35 or none");
        } else if (key == "rig") {
            // Sets the parser's rig mode, which finish() reads, and not a module field.
            if (!one(key, items)) return;
            if (items[0].text == "default") rig_ = Rig::Default;
            else if (items[0].text == "empty") rig_ = Rig::Empty;
            else fail("rig takes default or empty");
        } else if (key == "trace_file") {
            textValue(key, items, &m.traceFile);
        } else if (key == "error_objects") {
            boolValue(key, items, &m.errorObjects);
        } else if (key == "log_calls") {
            boolValue(key, items, &m.logCalls);
        } else if (key == "trigger_clock_hz") {
            intValue(key, items, 0, 10000, &m.triggerClockHz);
        } else {
            unknownKey(key);
        }
    }

    // Only width and height are recorded as seen, because finish() requires just those two; other
    // keys keep the FormatDef defaults.
    void formatKey(const std::string& key, const std::vector<Item>& items, FormatDef& f) {
        auto& seen = formatSeen_.back();
        if (key == "width") {
            if (intValue(key, items, 1, 65535, &f.width)) seen.insert(key);
        } else if (key == "height") {
            if (intValue(key, items, 1, 65535, &f.height)) seen.insert(key);
        } else if (key == "bits") {
            intValue(key, items, 1, 64, &f.bits);
        } else if (key == "kind") {
            intValue(key, items, -1, 18, &f.kind);
        } else if (key == "frame_rate") {
            intValue(key, items, 0, 100000, &f.frameRate);
        } else {
            unknownKey(key);
        }
    }

    void boardKey(const std::string& key, const std::vector<Item>& items, BoardEntry& b) {
        BoardDef& d = b.def;
        // named tells finish() not to replace the name with "Sim" plus the model.
        if (key == "name") {
            if (text16Value(key, items, &d.name)) b.named = true;
        } else if (key == "model") {
            if (!one(key, items)) return;
            if (!modelFromName(items[0].text, &d.model))
                fail("unknown model '" + items[0].text +
                     "' (2400c|2400m|2400l|2400d|2402|2420|3304|3301|3300l|3700|1394dcam|3600|gige|imaging|unknown)");
        } else if (key == "ports") {
            intValue(key, items, 1, 3, &d.ports);
        } else if (key == "serial") {
            if (!textValue(key, items, &d.serial)) return;
            // Limited to 16 bytes, the length serialNumber reads back from NV memory.
            if (d.serial.size() > 16) fail("serial holds at most 16 bytes");
            b.serialSet = true;
        } else if (key == "nv_size") {
            intValue(key, items, 16, 65536, &d.nvSize);
        } else if (key == "unique_id") {
            if (text16Value(key, items, &d.uniqueId)) b.uniqueSet = true;
        } else if (key == "board_kind") {
            intValue(key, items, INT32_MIN, INT32_MAX, &d.boardKind);
        } else if (key == "format_flag") {
            intValue(key, items, 0, 1, &d.formatFlag);
        } else if (featureKey(key, items, d) || lineKey(key, items, d)) {
            return;
        } else if (key == "omit_ids") {
            std::vector<int32_t> ids;
            if (!intList(key, items, 0, 1000, &ids)) return;
            for (int32_t id : ids) {
                if (!kOmittable.count(id)) {
                    fail("omit_ids: a board does not answer id " + std::to_string(id));
                    return;
                }
                d.omit.insert(id);
            }
        } else {
            unknownKey(key);
        }
    }

    // Discrete I/O keys (lines.h); true when the key is one of them.
    bool lineKey(const std::string& key, const std::vector<Item>& items, BoardDef& d) {
        auto texts = [&](std::vector<std::string>* out) {
            out->clear();
            for (auto& it : items) out->push_back(it.text);
        };
        if (key == "inputs") {
            intValue(key, items, 0, 64, &d.inputs);
        } else if (key == "outputs") {
            intValue(key, items, 0, 64, &d.outputs);
        } else if (key == "input_levels") {
            intList(key, items, 0, 1, &d.inputLevels);
        } else if (key == "cannot_enable") {
            texts(&d.cannotEnable);
        } else if (key == "wire") {
            texts(&d.wires);
        } else if (key == "generate") {
            texts(&d.generators);
        } else if (key == "edges") {
            d.edges.clear();
            for (auto& it : items) {
                // Maps falling, rising and either to 1, 2 and 3; 0 marks an unknown word.
                int32_t e = it.text == "falling" ? 1 : it.text == "rising" ? 2 : it.text == "either" ? 3 : 0;
                if (e == 0) {
                    fail("edges takes falling, rising, either");
                    return true;
                }
                d.edges.push_back(e);
            }
        } else {
            return false;
        }
        return true;
    }

    // feature.NAME, list.NAME, list2.NAME, kind.NAME, text.NAME; true when the key is one of them.
    bool featureKey(const std::string& key, const std::vector<Item>& items, BoardDef& d) {
        size_t dot = key.find('.');
        if (dot == std::string::npos) return false;
        std::string prefix = key.substr(0, dot), name = key.substr(dot + 1);
        if (prefix != "feature" && prefix != "list" && prefix != "list2" && prefix != "kind" && prefix != "text")
            return false;
        if (name.empty() || name.size() > 255) {
            fail("feature names hold 1..255 characters");
            return true;
        }
        // Marks the board so finish() can require a gige or imaging model.
        featureKeys_[curBoard_] = true;
        auto texts = [&](std::vector<std::string>* out) {
            out->clear();
            for (auto& it : items) out->push_back(it.text);
        };
        if (prefix == "feature") {
            // A feature key with no value stores an empty text.
            textValue(key, items, &d.features[name]);
        } else if (prefix == "list") {
            texts(&d.lists[name]);
        } else if (prefix == "list2") {
            texts(&d.lists2[name]);
        } else if (prefix == "text") {
            texts(&d.texts[name]);
        } else {
            // The kind prefix is the only remaining case and takes any int32.
            intValue(key, items, INT32_MIN, INT32_MAX, &d.kinds[name]);
        }
        return true;
    }

    // Format names are only checked to be UTF-8 here, not matched against format sections. Keys
    // left unset keep the board's defaults in finish().
    void cameraKey(const std::string& key, const std::vector<Item>& items) {
        CameraEntry& c = cameras_[{curBoard_, curPort_}];
        if (key == "present") {
            if (boolValue(key, items, &c.def.present)) c.presentSet = true;
        } else if (key == "name") {
            if (text16Value(key, items, &c.def.name)) c.nameSet = true;
        } else if (key == "formats") {
            c.def.formats.clear();
            for (auto& it : items) {
                std::u16string n;
                if (!utf8To16(it.text, &n)) {
                    fail("format name is not UTF-8");
                    return;
                }
                c.def.formats.push_back(std::move(n));
            }
            c.formatsSet = true;
        } else if (key == "kinds") {
            if (intList(key, items, 0, 18, &c.def.kinds)) c.kindsSet = true;
        } else if (key == "replay") {
            c.def.replay.files.clear();
            for (auto& it : items) c.def.replay.files.push_back(it.text);
            // An empty replay list is refused.
            if (c.def.replay.files.empty()) fail("replay takes files or one folder");
        } else if (key == "replay_loop") {
            boolValue(key, items, &c.def.replay.loop);
        } else if (key == "replay_raw") {
            std::vector<int32_t> v;
            if (!intList(key, items, 0, 65535, &v)) return;
            // Requires exactly three numbers: a width and height of at least 1, and a kind of 0, 7
            // or 9. For example, "640, 480, 0" is accepted.
            if (v.size() != 3 || v[0] < 1 || v[1] < 1 || (v[2] != 0 && v[2] != 7 && v[2] != 9)) {
                fail("replay_raw takes WIDTH, HEIGHT, KIND (0, 7 or 9)");
                return;
            }
            c.def.replay.rawWidth = v[0];
            c.def.replay.rawHeight = v[1];
            c.def.replay.rawKind = v[2];
        } else {
            unknownKey(key);
        }
    }

    // Each fail line appends one FaultDef, in file order. The raw value goes to parseFault, which
    // reads its own quoting and comments.
    void faultKey(const std::string& key, std::string_view value, RigConfig& cfg) {
        if (key != "fail") {
            unknownKey(key);
            return;
        }
        FaultDef f;
        std::string err = parseFault(value, &f);
        if (!err.empty()) {
            fail("fault: " + err);
            return;
        }
        cfg.faults.push_back(std::move(f));
    }

    // The steps run in order. Each format must have width and height. Default formats are used
    // when no format section was given. Without boards, the default boards are used unless rig =
    // empty. With boards, they must be numbered 0.. without gaps and get defaults for any unset
    // fields. Camera sections are then laid over their boards.
    void finish(RigConfig& cfg) {
        for (size_t i = 0; i < cfg.formats.size(); ++i) {
            if (!formatSeen_[i].count("width") || !formatSeen_[i].count("height")) {
                line_ = 0;
                fail("format \"" + cfg.formats[i].name + "\" needs width and height");
                return;
            }
        }
        // The default formats apply even with configured boards, so those boards' cameras list the
        // default names.
        if (cfg.formats.empty()) cfg.formats = defaultRig().formats;
        if (boards_.empty()) {
            if (!cameras_.empty()) {
                line_ = 0;
                fail("[camera] sections need [board] sections");
                return;
            }
            if (rig_ != Rig::Empty) {
                RigConfig def = defaultRig();
                cfg.boards = def.boards;
                // The default cameras accept the formats configured (the
                // monochrome one the kind-0 ones), as they do the default formats.
                for (size_t b = 0; b < cfg.boards.size(); ++b) {
                    for (int p = 0; p < 3; ++p) {
                        CameraDef& c = cfg.boards[b].cameras[p];
                        c.formats.clear();
                        for (auto& f : cfg.formats)
                            if (!(b == 1 && p == 1 && f.kind != 0)) c.formats.push_back(f.name16);
                    }
                }
                return;
            }
            return;
        }
        if (rig_ == Rig::Default) {
            line_ = 0;
            fail("rig = default cannot be combined with [board] sections");
            return;
        }
        // boards_ is ordered, so the first missing index is found at once; boards 0 and 2 report
        // "missing [board 1]".
        int32_t expect = 0;
        for (auto& [index, entry] : boards_) {
            if (index != expect) {
                line_ = 0;
                fail("board sections must be numbered 0, 1, ... without gaps (missing [board " +
                     std::to_string(expect) + "])");
                return;
            }
            ++expect;
            BoardDef d = entry.def;
            if (featureKeys_.count(index) && d.model != Model::gige && d.model != Model::imaging) {
                line_ = 0;
                fail("[board " + std::to_string(index) + "]: feature keys need model gige or imaging");
                return;
            }
            // The defaults look like "Sim2400d", "SIMSN1000" for board 0, and "sim-board-0".
            if (!entry.named) utf8To16(std::string("Sim") + modelName(d.model), &d.name);
            if (!entry.serialSet) d.serial = "SIMSN" + std::to_string(1000 + index);
            if (!entry.uniqueSet) utf8To16("sim-board-" + std::to_string(index), &d.uniqueId);
            if (std::string err = checkLineKeys(d); !err.empty()) {
                line_ = 0;
                fail("[board " + std::to_string(index) + "]: " + err);
                return;
            }
            // Every camera of a configured board starts with all formats and all kinds; it is
            // present only for ports below the board's ports.
            for (int p = 0; p < 3; ++p) {
                CameraDef& c = d.cameras[p];
                c.present = p < d.ports;
                utf8To16("SimCam " + std::to_string(index) + "." + std::to_string(p), &c.name);
                for (auto& f : cfg.formats) c.formats.push_back(f.name16);
                c.kinds = allKinds();
            }
            cfg.boards.push_back(std::move(d));
        }
        for (auto& [key, entry] : cameras_) {
            // A camera section past the last board fails; earlier checks ensured the boards form
            // 0..n-1.
            if (key.first >= static_cast<int32_t>(cfg.boards.size())) {
                line_ = 0;
                fail("[camera " + std::to_string(key.first) + "." + std::to_string(key.second) +
                     "] names a board that has no [board] section");
                return;
            }
            CameraDef& c = cfg.boards[key.first].cameras[key.second];
            if (entry.presentSet) c.present = entry.def.present;
            else c.present = true; // a camera section describes a camera
            if (entry.nameSet) c.name = entry.def.name;
            if (entry.formatsSet) c.formats = entry.def.formats;
            if (entry.kindsSet) c.kinds = entry.def.kinds;
            // The replay settings are always copied, so a camera section without replay keys keeps
            // the default replay.
            c.replay = entry.def.replay;
        }
    }

public:
    // Kinds 0..18 without 10 and 11, 17 in all; used for every default and configured camera.
    static std::vector<int32_t> allKinds() {
        std::vector<int32_t> k;
        for (int32_t i = 0; i <= 18; ++i)
            if (i != 10 && i != 11) k.push_back(i);
        return k;
    }

private:
    // A view into the caller's text, which must stay alive until run() returns.
    std::string_view text_;
    std::string source_;
    std::string error_;
    int line_ = 0;
    Sec sec_ = Sec::None;
    std::string secName_;
    std::set<std::string> seenKeys_;
    std::set<std::string> sectionsSeen_;
    std::set<int32_t> boardSections_;                    // by number, whatever the spelling
    std::set<std::pair<int32_t, int32_t>> cameraSections_;
    std::vector<std::set<std::string>> formatSeen_;
    std::map<int32_t, BoardEntry> boards_;
    std::map<std::pair<int32_t, int32_t>, CameraEntry> cameras_;
    int32_t curBoard_ = 0, curPort_ = 0;
    // Boards that used a feature, list, list2, kind or text key.
    std::map<int32_t, bool> featureKeys_;
    Rig rig_ = Rig::Unset;
};

} // namespace

// An unmatched value falls back to "unknown".
const char* modelName(Model m) {
    for (auto& r : kModels)
        if (r.model == m) return r.name;
    return "unknown";
}

// Exact, case-sensitive match on the table spellings; *out is left alone when nothing matches.
bool modelFromName(std::string_view name, Model* out) {
    for (auto& r : kModels) {
        if (name == r.name) {
            *out = r.model;
            return true;
        }
    }
    return false;
}

// Returns 0, meaning no probe face, for a model not in the table.
int32_t modelProbeId(Model m) {
    for (auto& r : kModels)
        if (r.model == m) return r.probe;
    return 0;
}

// Thirteen formats and two 2400d boards, each with two present cameras and an absent third. On
// board 1, camera 1 accepts only the kind-0 formats.
RigConfig defaultRig() {
    RigConfig cfg;
    cfg.source = "default";
    struct F {
        const char* name;
        int32_t w, h, bits, kind;
    };
    const F formats[] = {
        {"Sim Mono 640x480", 640, 480, 8, 0},      {"Sim Mono 1280x1024", 1280, 1024, 8, 0},
        {"Sim Mono16 640x480", 640, 480, 16, 9},   {"Sim RGB16 640x480", 640, 480, 16, 8},
        {"Sim RGB32 640x480", 640, 480, 32, 1},    {"Sim Planar 640x480", 640, 480, 24, 2},
        {"Sim UYVY 640x480", 640, 480, 16, 3},     {"Sim Bayer 640x480", 640, 480, 8, 4},
        {"Sim RGB24 640x480", 640, 480, 24, 7},    {"Sim Mono10 640x480", 640, 480, 10, 12},
        {"Sim Mono12 640x480", 640, 480, 12, 13},  {"Sim Packed12 640x480", 640, 480, 12, 18},
        // Named like a built-in row, at another size: the module's format replaces it.
        {"Sony XC75 640x480", 320, 240, 8, 0},
    };
    for (auto& f : formats) {
        FormatDef d;
        d.name = f.name;
        d.name16 = u16(f.name);
        d.width = f.w;
        d.height = f.h;
        d.bits = f.bits;
        d.kind = f.kind;
        cfg.formats.push_back(std::move(d));
    }
    for (int b = 0; b < 2; ++b) {
        BoardDef d;
        d.name = u16("Sim2400d-" + std::to_string(b));
        d.model = Model::m2400d;
        d.ports = 2;
        // Gives "SIM2400D-0001" and "SIM2400D-0002".
        d.serial = "SIM2400D-000" + std::to_string(b + 1);
        d.uniqueId = u16("sim-board-" + std::to_string(b));
        for (int p = 0; p < 3; ++p) {
            CameraDef& c = d.cameras[p];
            c.present = p < 2;
            c.name = u16("SimCam " + std::to_string(b) + "." + std::to_string(p));
            c.kinds = Parser::allKinds();
            for (auto& f : cfg.formats) {
                // Board 1's second camera is monochrome: it accepts the kind-0 formats only.
                if (b == 1 && p == 1 && f.kind != 0) continue;
                c.formats.push_back(f.name16);
            }
        }
        cfg.boards.push_back(std::move(d));
    }
    return cfg;
}

RigConfig parseConfig(std::string_view text, const std::string& source) {
    Parser p(text, source);
    return p.run();
}

// An empty variable counts as unset, and setting both is an error. With neither set, the default
// rig is returned without parsing anything.
RigConfig loadConfig() {
    const char* file = std::getenv("VEXSIM_CONFIG");
    const char* text = std::getenv("VEXSIM_CONFIG_TEXT");
    bool hasFile = file != nullptr && *file != '\0';
    bool hasText = text != nullptr && *text != '\0';
    if (hasFile && hasText) {
        RigConfig bad;
        bad.source = "environment";
        bad.error = "both VEXSIM_CONFIG and VEXSIM_CONFIG_TEXT are set";
        return bad;
    }
    if (hasText) return parseConfig(text, "VEXSIM_CONFIG_TEXT");
    if (hasFile) {
        // Read in binary mode, so CR bytes reach the parser, which trims them.
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            RigConfig bad;
            bad.source = std::string("file:") + file;
            bad.error = std::string("cannot read VEXSIM_CONFIG file ") + file;
            return bad;
        }
        std::ostringstream all;
        all << in.rdbuf();
        RigConfig cfg = parseConfig(all.str(), file);
        // The source becomes "file:PATH" after parsing; error messages already carry the plain
        // path as their prefix.
        cfg.source = std::string("file:") + file;
        return cfg;
    }
    return defaultRig();
}

// The first word is the target object.interface.operation, and every later word is key=value. For
// example: board0.23.4 when=nth:3 status=-5 text="bad thing". On any error *out is left unchanged.
std::string parseFault(std::string_view words, FaultDef* out) {
    FaultDef f;
    size_t i = 0;
    bool first = true;
    auto blank = [&](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    for (;;) {
        while (i < words.size() && blank(words[i])) ++i;
        if (i >= words.size() || words[i] == '#') break;
        size_t b = i;
        while (i < words.size() && !blank(words[i]) && words[i] != '=' && words[i] != '#') ++i;
        std::string word(words.substr(b, i - b));
        if (first) {
            if (i < words.size() && words[i] == '=') return "the fault starts with its target, e.g. board0.23.4";
            // target: <object>.<interface>.<operation>
            size_t last = word.rfind('.');
            // When last is 0 or missing, the second search is skipped, so last - 1 never wraps.
            size_t mid = last == std::string::npos || last == 0 ? std::string::npos : word.rfind('.', last - 1);
            int64_t v = 0;
            if (mid == std::string::npos || mid == 0 || !parseInt(word.substr(mid + 1, last - mid - 1), &v) ||
                !parseInt(word.substr(last + 1), &v))
                return "bad target '" + word + "' (expected <object>.<interface>.<operation>, e.g. board0.23.4)";
            f.target = word;
            first = false;
            continue;
        }
        if (i >= words.size() || words[i] != '=') return "expected key=value, got '" + word + "'";
        ++i;
        std::string value;
        if (i < words.size() && words[i] == '"') {
            std::string err;
            if (!readQuoted(words, i, &value, &err)) return err;
        } else {
            size_t vb = i;
            while (i < words.size() && !blank(words[i]) && words[i] != '#') ++i;
            value = std::string(words.substr(vb, i - vb));
        }
        if (word == "when") {
            if (value == "always") {
                f.when = FaultDef::Always;
            } else if (value == "once") {
                f.when = FaultDef::Once;
            } else if (value.rfind("nth:", 0) == 0 && configInt32(value.substr(4), 1, INT32_MAX, &f.nth)) {
                f.when = FaultDef::Nth;
            } else {
                return "when takes always, once or nth:K (K >= 1)";
            }
        } else if (word == "status") {
            // Zero is refused, so a status given here is always nonzero.
            if (!configInt32(value, INT32_MIN, INT32_MAX, &f.status) || f.status == 0)
                return "status takes a nonzero integer";
        } else if (word == "exception") {
            f.exception = value;
        } else if (word == "text") {
            f.text = value;
        } else if (word == "lasterror") {
            if (!configInt32(value, INT32_MIN, INT32_MAX, &f.lastError)) return "lasterror takes an integer";
        } else {
            return "unknown fault key '" + word + "'";
        }
    }
    if (first) return "missing target";
    *out = std::move(f);
    return {};
}

// Clears out first, and on failure it holds the units decoded so far. Overlong forms (kMin),
// surrogate code points and values above U+10FFFF are refused. Code points from U+10000 up become
// a surrogate pair: U+1F600 minus 0x10000 is 0xF600, which gives D83D and DE00.
bool utf8To16(std::string_view in, std::u16string* out) {
    out->clear();
    size_t i = 0;
    while (i < in.size()) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        uint32_t cp = 0;
        int extra = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            return false;
        }
        // The check fails when fewer than `extra` bytes follow the lead byte: two bytes in all
        // with a three-byte lead give 0 + 2 >= 2.
        if (i + static_cast<size_t>(extra) >= in.size() && extra > 0) return false;
        for (int k = 1; k <= extra; ++k) {
            unsigned char d = static_cast<unsigned char>(in[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += 1 + extra;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out->push_back(static_cast<char16_t>(cp));
        }
    }
    return true;
}

// Never fails: a lone or reversed surrogate becomes U+FFFD (bytes EF BF BD), and a valid pair is
// joined into one four-byte sequence.
std::string utf16To8(std::u16string_view in) {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        uint32_t cp = in[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

} // namespace vexsim
