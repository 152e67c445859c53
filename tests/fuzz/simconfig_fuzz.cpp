// libFuzzer target for the simulating module's configuration: arbitrary bytes
// as the configuration text (sim/README.md), read by the module's own parser
// (its sources are linked in; the module is not loaded).
//
// The first byte picks the way in: bit 0 clear, the text as given
// (VEXSIM_CONFIG_TEXT); set, the text as the file named by VEXSIM_CONFIG
// (the rest of the input written to the private folder). Checked:
//   - a refused configuration has an error naming its source and nothing
//     else: no boards, formats or faults;
//   - an accepted one keeps the documented ranges: formats with sizes
//     1..65535 and distinct names, boards with 1..3 ports, serials of at most
//     16 bytes, non-volatile sizes 16..65536, line keys that fit the board,
//     wires that parse, faults with a target;
//   - a board or camera named by two sections is refused (in whatever
//     spelling of its numbers);
//   - integers are decimal or 0x hex: a decimal value written with a
//     leading zero gives the same rig;
//   - reading the file gives what parsing its text gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "sim/src/config.h"
#include "sim/src/lines.h"
#include "tests/fuzz/fuzz_support.h"

using vexfuzz::require;
using namespace vexsim;

namespace {

void checkAccepted(const RigConfig& cfg) {
    require(!cfg.formats.empty(), "an accepted configuration has no formats");
    std::set<std::string> names;
    for (const FormatDef& f : cfg.formats) {
        require(!f.name.empty() && names.insert(f.name).second, "format names are empty or repeated");
        require(f.width >= 1 && f.width <= 65535 && f.height >= 1 && f.height <= 65535, "a format size out of range");
        require(f.bits >= 1 && f.bits <= 64 && f.kind >= -1 && f.kind <= 18, "format bits or kind out of range");
        std::u16string name16;
        require(utf8To16(f.name, &name16) && name16 == f.name16, "a format's wide name is not its name");
    }
    for (const BoardDef& b : cfg.boards) {
        require(b.ports >= 1 && b.ports <= 3, "a board's ports out of range");
        require(b.serial.size() <= 16, "a serial longer than 16 bytes");
        require(b.nvSize >= 16 && b.nvSize <= 65536, "a non-volatile size out of range");
        require(checkLineKeys(b).empty(), "an accepted board breaks its own line rules");
        for (const std::string& w : b.wires) {
            Wire wire;
            require(parseWire(w, &wire).empty(), "an accepted wire does not parse");
        }
        const LineCounts c = lineCounts(b);
        require(c.inputs >= 0 && c.inputs <= 64 && c.outputs >= 0 && c.outputs <= 64, "line counts out of range");
        for (const CameraDef& cam : b.cameras)
            for (int32_t k : cam.kinds) require(k >= 0 && k <= 18, "a camera kind out of range");
    }
    for (const FaultDef& f : cfg.faults) {
        require(!f.target.empty(), "a fault without a target");
        require(f.status != 0, "a fault that does not fail");
        require(f.when != FaultDef::Nth || f.nth >= 1, "a fault's nth below 1");
    }
    require(cfg.fifo.queueDepth >= 1 && cfg.fifo.queueDepth <= 4096, "queue depth out of range");
    require(!cfg.fifo.omit.count(24), "the FIFO itself omitted");
}

void check(const RigConfig& cfg, const std::string& source) {
    if (!cfg.error.empty()) {
        require(cfg.error.rfind(source, 0) == 0, "a configuration error does not name its source");
        require(cfg.boards.empty() && cfg.formats.empty() && cfg.faults.empty(),
                "a refused configuration still has boards, formats or faults");
        return;
    }
    checkAccepted(cfg);
}

bool sameCamera(const CameraDef& a, const CameraDef& b) {
    return a.present == b.present && a.name == b.name && a.formats == b.formats && a.kinds == b.kinds;
}

bool sameBoard(const BoardDef& a, const BoardDef& b) {
    for (int p = 0; p < 3; ++p)
        if (!sameCamera(a.cameras[p], b.cameras[p])) return false;
    return a.name == b.name && a.model == b.model && a.ports == b.ports && a.serial == b.serial &&
           a.nvSize == b.nvSize && a.uniqueId == b.uniqueId && a.boardKind == b.boardKind &&
           a.formatFlag == b.formatFlag && a.omit == b.omit && a.features == b.features && a.lists == b.lists &&
           a.lists2 == b.lists2 && a.kinds == b.kinds && a.texts == b.texts && a.inputs == b.inputs &&
           a.outputs == b.outputs && a.inputLevels == b.inputLevels && a.cannotEnable == b.cannotEnable &&
           a.edges == b.edges && a.wires == b.wires;
}

// The rigs two texts give are the same (sources and error texts aside).
bool sameRig(const RigConfig& a, const RigConfig& b) {
    if (a.error.empty() != b.error.empty()) return false;
    if (!a.error.empty()) return true;
    const ModuleDef &m = a.module, &n = b.module;
    if (m.startupDelayMs != n.startupDelayMs || m.startupDone != n.startupDone || m.startupFail != n.startupFail ||
        m.rootIds != n.rootIds || m.formatList != n.formatList || m.errorObjects != n.errorObjects ||
        m.logCalls != n.logCalls || m.traceFile != n.traceFile)
        return false;
    if (a.formats.size() != b.formats.size() || a.boards.size() != b.boards.size() || a.faults.size() != b.faults.size())
        return false;
    for (size_t i = 0; i < a.formats.size(); ++i) {
        const FormatDef &f = a.formats[i], &g = b.formats[i];
        if (f.name != g.name || f.width != g.width || f.height != g.height || f.bits != g.bits || f.kind != g.kind)
            return false;
    }
    for (size_t i = 0; i < a.boards.size(); ++i)
        if (!sameBoard(a.boards[i], b.boards[i])) return false;
    const FifoDef &f = a.fifo, &g = b.fifo;
    return f.manualClock == g.manualClock && f.frameRate == g.frameRate && f.fill == g.fill &&
           f.queueDepth == g.queueDepth && f.poolWaitMs == g.poolWaitMs && f.exposureMs == g.exposureMs &&
           f.omit == g.omit && f.groups == g.groups && f.channels == g.channels && f.encoderPorts == g.encoderPorts &&
           f.callbacksFirstComplete == g.callbacksFirstComplete && f.settingsOmit == g.settingsOmit;
}

std::string trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return std::string(s);
}

bool decimalDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Keys whose value is one integer (sim/README.md).
bool integerKey(const std::string& key) {
    static const std::set<std::string> keys{
        "startup_delay_ms", "startup_done", "startup_fail", "error_objects", "log_calls", "width", "height",
        "bits", "kind", "ports", "nv_size", "board_kind", "format_flag", "inputs", "outputs", "frame_rate",
        "queue_depth", "pool_wait_ms", "exposure_ms", "channels", "encoder_ports", "complete_first", "present"};
    return keys.count(key) != 0 || key.rfind("kind.", 0) == 0;
}

// The text with every single decimal integer value written with a leading
// zero ("8" as "08"): integers are decimal or 0x hex, so the rig is the
// same. Empty when the text has no such value.
std::string withLeadingZeros(std::string_view text) {
    std::string out;
    bool changed = false;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        const size_t eq = line.find('=');
        const std::string key = eq == std::string_view::npos ? std::string() : trimmed(line.substr(0, eq));
        const std::string value = eq == std::string_view::npos ? std::string() : trimmed(line.substr(eq + 1));
        if (!key.empty() && key[0] != '#' && key[0] != '[' && integerKey(key) && decimalDigits(value)) {
            out.append(key).append(" = 0").append(value);
            changed = true;
        } else {
            out.append(line);
        }
        if (end < text.size()) out.push_back('\n');
        start = end + 1;
    }
    return changed ? out : std::string();
}

// A section header's numbers as the format writes them: decimal, or 0x hex.
bool documentedNumber(const std::string& s, int64_t* out) {
    std::string_view v = s;
    int base = 10;
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        base = 16;
        v.remove_prefix(2);
    }
    if (v.empty() || v.size() > 8) return false;
    int64_t n = 0;
    for (char c : v) {
        int d = c >= '0' && c <= '9' ? c - '0' : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : base == 16 && c >= 'A' && c <= 'F'                              ? c - 'A' + 10
                                                                                  : -1;
        if (d < 0) return false;
        n = n * base + d;
    }
    *out = n;
    return true;
}

// True when two [board N] or two [camera N.P] headers name the same board or
// camera (in any spelling of their numbers): a duplicate section.
bool namesASectionTwice(std::string_view text) {
    std::set<int64_t> boards, cameras;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string line = trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.size() < 2 || line.front() != '[' || line.back() != ']') continue;
        const std::string inner = trimmed(std::string_view(line).substr(1, line.size() - 2));
        const size_t sp = inner.find_first_of(" \t");
        if (sp == std::string::npos) continue;
        const std::string word = inner.substr(0, sp), arg = trimmed(std::string_view(inner).substr(sp));
        int64_t a = 0, b = 0;
        if (word == "board" && documentedNumber(arg, &a)) {
            if (!boards.insert(a).second) return true;
        } else if (word == "camera") {
            const size_t dot = arg.find('.');
            if (dot != std::string::npos && documentedNumber(arg.substr(0, dot), &a) &&
                documentedNumber(arg.substr(dot + 1), &b) && !cameras.insert(a * 16 + b).second)
                return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vexfuzz::isolate();
    ::unsetenv("VEXSIM_CONFIG");
    ::unsetenv("VEXSIM_CONFIG_TEXT");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 16384) return 0;
    const bool asFile = (data[0] & 1) != 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const RigConfig cfg = parseConfig(text, "fuzz");
    check(cfg, "fuzz");
    require(parseConfig(text, "fuzz").error == cfg.error, "the same text parses two ways");
    if (namesASectionTwice(text)) require(!cfg.error.empty(), "a board or camera section given twice is taken");
    if (const std::string zeros = withLeadingZeros(text); !zeros.empty())
        require(sameRig(cfg, parseConfig(zeros, "fuzz")), "a decimal integer with a leading zero reads differently");
    if (!asFile) return 0;

    static const std::string path = vexfuzz::tempDir() + "/sim.cfg";
    vexfuzz::writeFile(path, text);
    ::setenv("VEXSIM_CONFIG", path.c_str(), 1);
    const RigConfig loaded = loadConfig();
    ::unsetenv("VEXSIM_CONFIG");
    require(loaded.source == "file:" + path, "a configuration file is not named as the source");
    check(loaded, path);
    require(loaded.error == parseConfig(text, path).error, "the file reads other than its text");
    require(loaded.boards.size() == cfg.boards.size() && loaded.formats.size() == cfg.formats.size(),
            "the file gives another rig than its text");
    return 0;
}
