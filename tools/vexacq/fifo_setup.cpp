// Opening FIFOs for the tool, the named settings and settings files.
#include "tools/vexacq/fifo_setup.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

#include "acq/board/board.h"
#include "acq/board/frame_grabber.h"
#include "acq/vidfmt/extensions.h"
#include "acq/vidfmt/video_format.h"
#include "platform/fs/paths.h"
#include "platform/fs/write.h"
#include "platform/text/utf.h"
#include "std/except/exception.h"
#include "std/persist/archive.h"
#include "tools/common/output.h"
#include "tools/vexacq/settings_file.h"
#include "tools/vexacq/tool.h"
#include "tools/vexacq/validators.h"

namespace vexacq {

// Built once, on the first call. Its order is the order in which the --pixel help and error texts
// list the names; the last three layouts are colour.
const std::vector<PixelLayout>& pixelLayouts() {
    static const std::vector<PixelLayout> layouts{{"grey8", ccPixelFormat::grey8, false},
                                                  {"grey16", ccPixelFormat::grey16, false},
                                                  {"rgb16", ccPixelFormat::packedRGB16, true},
                                                  {"rgb32", ccPixelFormat::packedRGB32, true},
                                                  {"planar", ccPixelFormat::planar, true}};
    return layouts;
}

// An exact, case-sensitive match on the --pixel name, so "Grey8" is refused with UsageError.
const PixelLayout& pixelLayoutNamed(const std::string& name) {
    for (const PixelLayout& l : pixelLayouts())
        if (name == l.name) return l;
    throw UsageError("unknown pixel layout '" + name + "' (grey8, grey16, rgb16, rgb32 or planar)");
}

// Negative indices are refused at parse time, so openFifo only checks the port's upper bound. When
// --pixel is not given, it keeps FifoChoice's "grey8".
void addFifoOptions(CLI::App& sub, FifoChoice& choice) {
    sub.add_option("--board", choice.board, "board index (0)")->check(notNegative());
    sub.add_option("--port", choice.port, "camera port (0)")->check(notNegative());
    sub.add_option("--format", choice.format, "video format name (see vexacq formats)")->required();
    sub.add_option("--pixel", choice.pixel, "pixel layout: grey8 (default), grey16, rgb16, rgb32, planar");
}

// The depth comes from the format's record. The grey kinds are clamped into 8..16, so a 10-bit
// grey format gives 10, a 4-bit one gives 8 and a 32-bit one gives 16. Any ccException from the
// lookup, as for an unknown name, gives 0 instead of an error.
int32_t grey16BitsOfFormat(const std::string& formatName) {
    try {
        const ccStdVideoFormat& format = cfGetVideoFormat(plat::utf8ToUtf16(formatName));
        const int32_t bits = format.record()->basics->bitsPerPel;
        switch (format.record()->pixelKind) {
        case 0: case 9: case 12: case 13: case 14: case 16: case 17: case 18: // grey kinds
            return std::clamp<int32_t>(bits, 8, 16);
        case 11: return 16; // 48-bit colour
        default: return 8;
        }
    } catch (const ccException&) {
        return 0;
    }
}

// The pixel name is checked first, then the port against the grabber, then the format name. A
// mistyped name therefore raises UsageError before any FIFO is made. Only newAcqFifo and the
// property calls after it are turned into DeviceError, and that error carries the format, layout,
// board and port.
ccAcqFifoPtrh openFifo(const FifoChoice& choice, bool asDelivered) {
    const PixelLayout& layout = pixelLayoutNamed(choice.pixel);
    ccBoard& board = boardAt(choice.board);
    ccFrameGrabber& grabber = frameGrabberOf(board);
    const int32_t ports = grabber.numCameraPorts();
    // Only the upper bound is checked here. For example, port 3 on a 2-port board gives "(ports
    // 0..1)".
    if (choice.port >= ports)
        throw UsageError("board " + std::to_string(choice.board) + " has no port " + std::to_string(choice.port) +
                         " (ports 0.." + std::to_string(ports - 1) + ")");
    // The module's formats join the registry when the boards are listed,
    // which boardAt has done.
    const ccStdVideoFormat* format = nullptr;
    try {
        format = &cfGetVideoFormat(plat::utf8ToUtf16(choice.format));
    } catch (const ccException&) {
        throw UsageError("unknown video format '" + choice.format + "' (see vexacq formats)");
    }
    std::string where = "'" + choice.format + "' as " + layout.name + " on board " + std::to_string(choice.board) +
                        " port " + std::to_string(choice.port);
    try {
        // Passing -1 asks for the format's own pixel format rather than the layout's code.
        ccAcqFifoPtrh fifo = format->newAcqFifo(grabber, asDelivered ? -1 : layout.code);
        // Port 0 is left as newAcqFifo set it, so setCameraPort is called only for another port.
        if (choice.port != 0) fifo->props().setCameraPort(choice.port);
        // Every FIFO starts with the tool's timeout. A later --set or settings file may replace
        // it.
        fifo->props().setTimeout(kDefaultTimeoutSeconds);
        return fifo;
    } catch (const ccException& e) {
        throw DeviceError("cannot acquire " + where + ": " + e.what());
    }
}

namespace {

// How a setting is parsed and shown. number values are scaled by the key's scale. The other kinds
// are stored as given, with on/off and high/low as 1/0.
enum class ValueKind { number, onOff, polarity, integer };

// One row of the --set table. name is the KEY users type. code is unique per row, and it is how
// applySetting and checkSettingRange find the row again after parseSetting.
struct SettingKey {
    const char* name;
    int32_t code;     // the module's setting code (for its limits and default)
    const char* unit; // "" when the value has none
    ValueKind kind;
    // For example, exposure=20 with a scale of 1e-3 is stored as 0.02.
    double scale;     // user unit to the property's unit
    bool nonNegative; // negative values are refused before the library sees them
    std::function<void(ccAnalogAcqProps&, double)> set;
    std::function<double(ccAnalogAcqProps&)> get;
};

// Built once. Its order fixes the order of the help text, the controls listing and
// currentSettings. Codes must stay unique, because lookups by code keep the last match.
const std::vector<SettingKey>& settingKeys() {
    static const std::vector<SettingKey> keys{
        {"exposure", 1000, "ms", ValueKind::number, 1e-3, true, [](ccAnalogAcqProps& p, double v) { p.setExposure(v); },
         [](ccAnalogAcqProps& p) { return p.exposure(); }},
        {"timeout", 1003, "s", ValueKind::number, 1, true, [](ccAnalogAcqProps& p, double v) { p.setTimeout(v); },
         [](ccAnalogAcqProps& p) { return p.timeout(); }},
        {"settling", 1002, "ms", ValueKind::number, 1e-3, true, [](ccAnalogAcqProps& p, double v) { p.setSettlingTime(v); },
         [](ccAnalogAcqProps& p) { return p.settlingTime(); }},
        {"contrast", 1019, "", ValueKind::number, 1, false, [](ccAnalogAcqProps& p, double v) { p.setContrast(v); },
         [](ccAnalogAcqProps& p) { return p.contrast(0); }},
        {"brightness", 1020, "", ValueKind::number, 1, false, [](ccAnalogAcqProps& p, double v) { p.setBrightness(v); },
         [](ccAnalogAcqProps& p) { return p.brightness(0); }},
        {"strobe", 1004, "", ValueKind::onOff, 1, false,
         [](ccAnalogAcqProps& p, double v) { p.setStrobeEnabled(v != 0); },
         [](ccAnalogAcqProps& p) { return p.strobeEnabled() ? 1.0 : 0.0; }},
        {"strobe-duration", 1005, "ms", ValueKind::number, 1e-3, true,
         [](ccAnalogAcqProps& p, double v) { p.setStrobePulseDuration(v); },
         [](ccAnalogAcqProps& p) { return p.strobePulseDuration(); }},
        {"strobe-delay", 1007, "ms", ValueKind::number, 1e-3, true,
         [](ccAnalogAcqProps& p, double v) { p.setStrobeDelay(v); },
         [](ccAnalogAcqProps& p) { return p.strobeDelay(); }},
        {"strobe-polarity", 1006, "", ValueKind::polarity, 1, false,
         [](ccAnalogAcqProps& p, double v) { p.setStrobePolarity(v != 0 ? 1 : 0); },
         [](ccAnalogAcqProps& p) { return p.strobePolarity() != 0 ? 1.0 : 0.0; }},
        {"bandwidth", 1018, "", ValueKind::number, 1, true, [](ccAnalogAcqProps& p, double v) { p.setCameraBandwidth(v); },
         [](ccAnalogAcqProps& p) { return p.cameraBandwidth(); }},
        {"test-pattern", 3004, "", ValueKind::integer, 1, true,
         [](ccAnalogAcqProps& p, double v) { p.setCameraTestPattern(static_cast<int32_t>(v)); },
         [](ccAnalogAcqProps& p) { return static_cast<double>(p.cameraTestPattern()); }},
    };
    return keys;
}

// Accepts only text that stod consumes in full and that is finite. "12.5" passes. "12.5ms" and ""
// fail, and so does "1e999", because stod throws out_of_range. "inf" and "nan" fail the finiteness
// test even though stod reads them. Leading whitespace is skipped by stod and so is accepted,
// while trailing whitespace is refused.
bool parseNumber(const std::string& text, double& out) {
    if (text.empty()) return false;
    size_t used = 0;
    try {
        out = std::stod(text, &used);
    } catch (const std::exception&) {
        return false;
    }
    return used == text.size() && std::isfinite(out);
}

// This code singles out the timeout key for the inf/none spellings, the above-zero rule and the
// tool's own default.
constexpr int32_t kTimeoutCode = 1003;

// A stored value in the user's unit.
double userValue(const SettingKey& key, double stored) {
    // Only number kinds are scaled back. For example, a stored exposure of 0.0125 with a scale of
    // 1e-3 gives 12.5.
    return key.kind == ValueKind::number ? stored / key.scale : stored;
}

// Returns text in the user's unit. An infinite number, such as an unlimited timeout, shows as
// "none", and integers are truncated through int64_t.
std::string valueText(const SettingKey& key, double stored) {
    switch (key.kind) {
    case ValueKind::onOff: return stored != 0 ? "on" : "off";
    case ValueKind::polarity: return stored != 0 ? "high" : "low";
    case ValueKind::integer: return std::to_string(static_cast<int64_t>(stored));
    case ValueKind::number: break;
    }
    if (std::isinf(stored)) return "none";
    return formatNumber(stored / key.scale);
}

// "0.01 to 10000 ms", "0 or more s".
std::string rangeText(const SettingKey& key, const cc_SettingInfo& info) {
    // An infinite maximum gives an open range. The unit is appended once at the end rather than
    // after each bound.
    std::string text = std::isinf(info.maximum) ? valueText(key, info.minimum) + " or more"
                                                : valueText(key, info.minimum) + " to " + valueText(key, info.maximum);
    if (*key.unit != '\0') text.append(" ").append(key.unit);
    return text;
}

} // namespace

std::string formatFixed(double value, int decimals) {
    if (!std::isfinite(value)) return std::isnan(value) ? "-" : (value > 0 ? "inf" : "-inf");
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

// %.6g keeps six significant digits, so 12.5 gives "12.5" and 1234567 gives "1.23457e+06".
// formatFixed instead always prints the given number of decimals, so 12.5 with 2 decimals gives
// "12.50". Both functions handle non-finite values before snprintf.
std::string formatNumber(double value) {
    if (!std::isfinite(value)) return std::isnan(value) ? "-" : (value > 0 ? "inf" : "-inf");
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", value);
    return buf;
}

// A unit takes priority over the kind's label. Keys with neither, such as contrast or
// test-pattern, appear bare, giving "exposure (ms), timeout (s), …, strobe (on/off), …".
std::string settingKeysHelp() {
    std::string text;
    for (const SettingKey& k : settingKeys()) {
        if (!text.empty()) text.append(", ");
        text.append(k.name);
        if (*k.unit != '\0') text.append(" (").append(k.unit).append(")");
        else if (k.kind == ValueKind::onOff) text.append(" (on/off)");
        else if (k.kind == ValueKind::polarity) text.append(" (high/low)");
    }
    return text;
}

// Splits at the first '=', finds the key by exact name, parses the text by the key's kind, then
// applies the sign rules. Any failure throws UsageError. "a=b=c" splits into the name "a" and the
// text "b=c", and "=5" is refused because the name would be empty.
ParsedSetting parseSetting(const std::string& keyValue) {
    const size_t eq = keyValue.find('=');
    if (eq == std::string::npos || eq == 0)
        throw UsageError("--set wants KEY=VALUE, got '" + keyValue + "' (keys: " + settingKeysHelp() + ")");
    const std::string name = keyValue.substr(0, eq);
    const std::string text = keyValue.substr(eq + 1);
    const SettingKey* key = nullptr;
    for (const SettingKey& k : settingKeys())
        if (name == k.name) key = &k;
    if (key == nullptr) throw UsageError("unknown setting '" + name + "' (keys: " + settingKeysHelp() + ")");

    double value = 0;
    bool ok = false;
    switch (key->kind) {
    case ValueKind::onOff:
        // Only the four exact spellings are accepted. value is set even when ok is false, but it
        // is then never returned.
        ok = text == "on" || text == "off" || text == "1" || text == "0";
        value = (text == "on" || text == "1") ? 1 : 0;
        break;
    case ValueKind::polarity:
        ok = text == "high" || text == "low";
        value = text == "high" ? 1 : 0;
        break;
    case ValueKind::integer:
        // Only whole numbers within ±2147483647 are accepted, so the test-pattern setter's int32_t
        // cast stays in range; -2147483648 is refused.
        ok = parseNumber(text, value) && value == std::floor(value) && std::fabs(value) <= 2147483647.0;
        break;
    case ValueKind::number:
        ok = parseNumber(text, value);
        // parseNumber refuses infinity, so the timeout's "inf" and "none" are recognised here, and
        // only for that key.
        if (!ok && key->code == kTimeoutCode && (text == "inf" || text == "none")) {
            value = std::numeric_limits<double>::infinity();
            ok = true;
        }
        break;
    }
    // Infinity passes this test because it is not below 0.
    if (ok && key->nonNegative && value < 0) ok = false;
    // A wait of no time at all is no timeout a user means (the automation
    // FIFO refuses it as well): as --timeout, above 0.
    const bool aboveZero = key->code == kTimeoutCode;
    // A timeout of 0 or less fails here, while inf passes.
    if (ok && aboveZero && !(value > 0)) ok = false;
    // Builds a message such as "bad value '0' for timeout: want a number above 0 (s), or inf or
    // none for no limit".
    if (!ok) {
        std::string want = key->kind == ValueKind::onOff      ? "on or off"
                           : key->kind == ValueKind::polarity ? "high or low"
                           : key->kind == ValueKind::integer  ? "a whole number"
                                                              : "a number";
        if (aboveZero) want.append(" above 0");
        else if (key->nonNegative) want.append(" not below 0");
        if (*key->unit != '\0') want.append(" (").append(key->unit).append(")");
        if (key->code == kTimeoutCode) want.append(", or inf or none for no limit");
        throw UsageError("bad value '" + text + "' for " + name + ": want " + want);
    }
    // stored is value × scale in the property's unit. An infinite timeout stays infinite, since
    // its scale is 1.
    return {name, text, key->code, value, value * key->scale};
}

// Finds the key by code. An unknown code, or an on/off or polarity key, returns without any check.
void checkSettingRange(const ParsedSetting& setting, double minimum, double maximum) {
    const SettingKey* key = nullptr;
    for (const SettingKey& k : settingKeys())
        if (setting.code == k.code) key = &k;
    if (key == nullptr || key->kind == ValueKind::onOff || key->kind == ValueKind::polarity) return;
    const double stored = setting.stored;
    // A relative tolerance of 1e-9, never below 1e-9 absolute, absorbs rounding from the scale
    // multiplication. For example, 0.1 ms × 1e-3 may not come out exactly at a published limit of
    // 0.0001. A stored 5000 may exceed the maximum by up to 5e-6.
    const double slack = 1e-9 * std::max(1.0, std::fabs(stored));
    if (stored < minimum - slack || stored > maximum + slack) {
        // Only minimum and maximum are filled in, and they are the only fields rangeText reads.
        cc_SettingInfo info{};
        info.minimum = minimum;
        info.maximum = maximum;
        throw UsageError(setting.name + "=" + setting.text + " is outside the camera's range " + rangeText(*key, info));
    }
}

void applySetting(ccAcqFifo& fifo, const std::string& keyValue) {
    // Parsing and the range check happen before any property is touched, so a refused value leaves
    // the FIFO unchanged.
    const ParsedSetting parsed = parseSetting(keyValue);
    const std::string& name = parsed.name;
    const std::string& text = parsed.text;
    const double value = parsed.value;
    const SettingKey* key = nullptr;
    // parseSetting only returns codes taken from this table, so this lookup always finds a key.
    for (const SettingKey& k : settingKeys())
        if (parsed.code == k.code) key = &k;
    // The camera's range, in the unit the value was given in.
    if (const cc_SettingInfo* info = fifo.settingInfo(key->code)) checkSettingRange(parsed, info->minimum, info->maximum);
    try {
        // value × scale equals parsed.stored. A library refusal becomes a UsageError naming the
        // key and the text as typed.
        key->set(fifo.props(), value * key->scale);
    } catch (const ccException& e) {
        throw UsageError("the board refused " + name + "=" + text + ": " + utf8(e.message(false)));
    }
}

// For each key, current comes from the key's getter, and the limits and default come from
// settingInfo. When settingInfo returns null, published stays false and those fields stay 0 and
// empty.
std::vector<SettingControl> settingControls(ccAcqFifo& fifo) {
    std::vector<SettingControl> out;
    for (const SettingKey& k : settingKeys()) {
        SettingControl c;
        c.name = k.name;
        c.type = k.kind == ValueKind::onOff      ? "on/off"
                 : k.kind == ValueKind::polarity ? "high/low"
                 : k.kind == ValueKind::integer  ? "integer"
                                                 : "number";
        c.unit = k.unit;
        const double stored = k.get(fifo.props());
        c.current = valueText(k, stored);
        c.currentNumber = userValue(k, stored);
        if (const cc_SettingInfo* info = fifo.settingInfo(k.code)) {
            c.published = true;
            c.minimum = userValue(k, info->minimum);
            c.maximum = userValue(k, info->maximum);
            c.defaultValue = userValue(k, info->defaultValue);
            c.minimumText = valueText(k, info->minimum);
            // An infinite maximum reads "no limit" here, where rangeText would say "or more".
            c.maximumText = std::isinf(info->maximum) ? "no limit" : valueText(k, info->maximum);
            c.defaultText = valueText(k, info->defaultValue);
            if (k.code == kTimeoutCode) {
                // The tool's own default, which every FIFO it opens starts
                // with; the wait is never 0.
                c.defaultValue = kDefaultTimeoutSeconds;
                c.defaultText = formatNumber(kDefaultTimeoutSeconds);
                // A published minimum of 0 or less reads "above 0", because parseSetting refuses
                // such a timeout; the numeric minimum itself is left as published.
                if (info->minimum <= 0) c.minimumText = "above 0";
            }
        }
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<SettingValue> currentSettings(ccAcqFifo& fifo) {
    std::vector<SettingValue> out;
    for (const SettingKey& k : settingKeys()) {
        const double stored = k.get(fifo.props());
        // Uses the same scaling as userValue, written inline. The results come in key-table order.
        out.push_back({k.name, valueText(k, stored), k.unit, k.kind == ValueKind::number ? stored / k.scale : stored});
    }
    return out;
}

// The property set is archived into memory first, so an archiving failure throws before the file
// is touched. The file is written only with a complete wrapped archive, and a write failure's text
// from writeFileAtomic becomes the DeviceError message.
void saveSettings(ccAcqFifo& fifo, const std::string& path) {
    std::vector<uint8_t> bytes;
    try {
        ccMemoryOutArchive out(true);
        out.archiveObject(fifo.props());
        bytes = out.finish();
    } catch (const ccException& e) {
        throw DeviceError("cannot store the settings: " + e.what());
    }
    const std::vector<uint8_t> file = wrapSettings(bytes);
    std::string error;
    if (!plat::writeFileAtomic(plat::utf8ToUtf16(path), file.data(), file.size(), &error))
        throw DeviceError(error);
}

// Makes two passes over the same unwrapped bytes: the first into a detached ccAnalogAcqProps to
// validate them, the second into the FIFO itself.
void loadSettings(ccAcqFifo& fifo, const std::string& path, int32_t port) {
    const std::optional<std::string> file = plat::readWholeFile(plat::utf8ToUtf16(path));
    if (!file) throw DeviceError("cannot read settings file " + path);
    const std::string_view bytes = unwrapSettings(*file, path);
    // A whole pass into a set bound to nothing first: a damaged or foreign
    // file is refused before any of its values reaches the board.
    try {
        ccAnalogAcqProps check;
        ccMemoryArchive in(bytes.data(), bytes.size(), true);
        in.archiveObject(check);
        // The archive must consume every byte, so trailing data makes the file refused.
        if (in.remaining() > 0) throw DeviceError("settings file " + path + " has bytes after the settings");
    } catch (const ccException& e) {
        throw DeviceError("settings file " + path + " is not valid: it holds no acquisition settings (" + e.what() + ")");
    }
    try {
        ccMemoryArchive in(bytes.data(), bytes.size(), true);
        in.archiveObject(fifo.props());
        // The caller's port replaces the file's port, so a set saved on port 1 can be loaded onto
        // port 0.
        if (fifo.props().cameraPort() != port) fifo.props().setCameraPort(port);
        // A set saved before any region was chosen holds an empty region,
        // which the board takes literally (images of no pels): it means the
        // whole window.
        const ccPelRect roi = fifo.props().roi();
        if (roi.width() <= 0 || roi.height() <= 0) fifo.props().setRoi(fifo.props().fullImageWindow());
    } catch (const ccException& e) {
        throw DeviceError("the board refused settings from " + path + ": " + e.what());
    }
}

} // namespace vexacq
