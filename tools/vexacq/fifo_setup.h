#pragma once
// What grab and settings share: opening a FIFO on a board's camera port in a
// video format and pixel layout, the table of settings a user may change by
// name (--set KEY=VALUE), and settings files (the FIFO's property set in
// an archive).
#include <cstdint>
#include <string>
#include <vector>

#include "acq/fifo/acq_fifo.h"

namespace CLI {
class App;
}

namespace vexacq {

// The pixel layouts the tool asks FIFOs for, by the names of --pixel.
struct PixelLayout {
    const char* name;
    int32_t code; // library pixel format code
    bool colour;
};
const std::vector<PixelLayout>& pixelLayouts();
// UsageError for a name not in the list.
const PixelLayout& pixelLayoutNamed(const std::string& name);

// Where to acquire from.
struct FifoChoice {
    int32_t board = 0;
    int32_t port = 0;
    std::string format;
    std::string pixel = "grey8";
};
// Adds --board, --port, --format and --pixel to a subcommand.
void addFifoOptions(CLI::App& sub, FifoChoice& choice);

// The bits the 16-bit grey values of a format's images use: its depth for
// a grey format of more than 8 bits, 16 for 48-bit colour, else 8 (values
// widened from 8 bits); 0 when the format is unknown.
int32_t grey16BitsOfFormat(const std::string& formatName);

// The wait for each image (seconds) of the tool's FIFOs when neither the
// command line nor a settings file gives one: the automation FIFO's own
// default Timeout of 10000 ms. A wait of 0 is refused everywhere (the
// automation FIFO refuses a Timeout of 0 too); inf is no limit.
inline constexpr double kDefaultTimeoutSeconds = 10;

// A FIFO for choice, on its port, its timeout the tool's default, in the
// pixel layout's code (the board delivers that layout); with asDelivered in
// the format's own pixel format instead (as the automation server makes its
// FIFOs), the layout then made from each image by the library's
// conversions. Bad indices and unknown names: UsageError; what the library
// refuses: DeviceError with the library's message.
ccAcqFifoPtrh openFifo(const FifoChoice& choice, bool asDelivered = false);

// One KEY=VALUE, applied to the FIFO's property set. Unknown keys, values
// that do not parse, values outside the camera's published range and values
// the library refuses: UsageError naming the setting (ranges in the unit of
// the key). timeout must be above 0, or inf or none (no limit).
void applySetting(ccAcqFifo& fifo, const std::string& keyValue);

// One KEY=VALUE checked against the key table (as applySetting does before
// the FIFO sees it): the key's setting code, the value in the unit typed
// (on/off and high/low as 1/0, inf for no timeout) and in the module's unit.
struct ParsedSetting {
    std::string name, text;
    int32_t code = 0;
    double value = 0;
    double stored = 0;
};
ParsedSetting parseSetting(const std::string& keyValue);
// UsageError naming the setting when its stored value lies outside
// minimum .. maximum (in the module's unit); ranges are told in the unit of
// the key. On/off and high/low settings have no range.
void checkSettingRange(const ParsedSetting& setting, double minimum, double maximum);

// The keys with their units, for help texts ("exposure (ms), ...").
std::string settingKeysHelp();

// Every named setting's current value as text (name, value, unit), in the
// order of the key table.
struct SettingValue {
    std::string name;
    std::string value;
    std::string unit;
    double number = 0;
};
std::vector<SettingValue> currentSettings(ccAcqFifo& fifo);

// Every named setting as the camera offers it: type, unit, the module's
// limits and default in the user's unit (when it publishes them) and the
// current value.
struct SettingControl {
    std::string name;
    std::string type; // number, integer, on/off, high/low
    std::string unit;
    bool published = false;
    double minimum = 0, maximum = 0, defaultValue = 0;
    std::string minimumText, maximumText, defaultText;
    std::string current;
    double currentNumber = 0;
};
std::vector<SettingControl> settingControls(ccAcqFifo& fifo);

// Settings files: save writes the FIFO's property set atomically, in the
// envelope of settings_file.h; load checks the envelope (or takes an older
// bare archive) and the whole archive before any value reaches the FIFO,
// then restores it; the FIFO stays on port (the file's camera port is not
// taken over). DeviceError naming the file on failure.
void saveSettings(ccAcqFifo& fifo, const std::string& path);
void loadSettings(ccAcqFifo& fifo, const std::string& path, int32_t port);

// Number formatting shared by the summaries ("12.5", "0.000125"); with
// decimals, fixed ("12.50"). Not a number: "-".
std::string formatNumber(double value);
std::string formatFixed(double value, int decimals);

} // namespace vexacq
