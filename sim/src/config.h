#pragma once
// The simulated rig as data: module behaviour, video formats, boards with
// their ports and cameras, and faults. Read from the text named by
// VEXSIM_CONFIG (a file) or given in VEXSIM_CONFIG_TEXT; without either the
// default rig is used.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sim/src/fifo_config.h"
#include "sim/src/replay.h"

namespace vexsim {

// Board models and the probe id each one answers.
enum class Model {
    m2400c, m2400m, m2400l, m2400d, m2402, m2420, m3304, m3301, m3300l, m3700, m1394dcam, m3600, gige,
    imaging, unknown
};
const char* modelName(Model m);
bool modelFromName(std::string_view name, Model* out);
int32_t modelProbeId(Model m); // 0 for unknown

struct FormatDef {
    std::string name;    // UTF-8, as written
    std::u16string name16;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 8;
    int32_t kind = -1;
    int32_t frameRate = 0; // frames per second of this format's camera; 0: the [fifo] frame_rate
};

struct CameraDef {
    bool present = false;
    std::u16string name;
    std::vector<std::u16string> formats; // accepted names, in order
    std::vector<int32_t> kinds;          // deliverable pixel kinds
    ReplayDef replay;                    // replay, replay_loop, replay_raw (replay.h)
};

struct BoardDef {
    std::u16string name;
    Model model = Model::m2400d;
    int32_t ports = 2;
    std::string serial;   // bytes at non-volatile offset 0
    int32_t nvSize = 64;  // bytes of non-volatile memory
    std::u16string uniqueId;
    int32_t boardKind = 0;
    int32_t formatFlag = 0;
    std::set<int32_t> omit; // interface ids the board does not answer
    CameraDef cameras[3];
    // Named features of gige and imaging boards (interfaces 103 and 113).
    std::map<std::string, std::string> features;                // feature.NAME: value (103)
    std::map<std::string, std::vector<std::string>> lists;      // list.NAME (113 op 1)
    std::map<std::string, std::vector<std::string>> lists2;     // list2.NAME (113 op 3)
    std::map<std::string, int32_t> kinds;                       // kind.NAME (113 op 2)
    std::map<std::string, std::vector<std::string>> texts;      // text.NAME (113 op 4)
    // Discrete I/O lines (54, lines.h): counts (-1: the model's default),
    // input levels in number order, lines that refuse enabling ("in3",
    // "out0"), supported module edges, wires ("out0 -> in1", "in2 -> port0").
    int32_t inputs = -1, outputs = -1;
    std::vector<int32_t> inputLevels;
    std::vector<std::string> cannotEnable;
    std::vector<int32_t> edges{1, 2, 3};
    std::vector<std::string> wires;
    std::vector<std::string> generators; // line generators (line_generator.h)
};

// What a failing operation reports; also the per-thread last error.
struct FaultDef {
    std::string target;          // "<object>.<interface>.<operation>", e.g. "board0.23.4"
    enum When { Always, Once, Nth } when = Always;
    int32_t nth = 0;
    int32_t status = -1;
    std::string exception;       // class name, e.g. "ccBoard::HardwareInUse"
    std::string text;
    int32_t lastError = 0;
};

struct ModuleDef {
    int32_t startupDelayMs = 0;
    bool startupDone = true;
    bool startupFail = false;
    std::set<int32_t> rootIds{21, 22, 100};
    int32_t formatList = 115; // 115, 35 or 0 (none)
    std::string traceFile;
    bool errorObjects = true; // lastError hands out error objects (0: none, the library's fallback)
    bool logCalls = true;     // 0: successful calls are not logged (benchmarks)
    int32_t triggerClockHz = 0; // hardware triggers on every camera port this often (0: none)
};

struct RigConfig {
    std::string source; // "default", "file:<path>" or "text"
    std::string error;  // first configuration error; the rig then has no boards
    ModuleDef module;
    std::vector<FormatDef> formats;
    std::vector<BoardDef> boards;
    std::vector<FaultDef> faults;
    FifoDef fifo; // [fifo]: the acquisition engine
};

// The rig without configuration: two 2400d boards with cameras on ports 0
// and 1 and a range of formats of several pixel kinds.
RigConfig defaultRig();

// Parses configuration text. On an error, `error` names the line and the
// problem, and boards, formats and faults are empty.
RigConfig parseConfig(std::string_view text, const std::string& source);

// Reads the configuration named by the environment (see above).
RigConfig loadConfig();

// Parses the words of one fault: "<target> when=.. status=.. exception=".."
// text=".." lasterror=..". Returns an empty string or the problem.
std::string parseFault(std::string_view words, FaultDef* out);

// UTF-8 to UTF-16; false on malformed input.
bool utf8To16(std::string_view in, std::u16string* out);
std::string utf16To8(std::u16string_view in);

} // namespace vexsim
