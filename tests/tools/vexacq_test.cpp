// The vexacq tool run as a user runs it: one process per call, against the
// simulating module installed in a temporary module folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tests/support/temp_env.h"
#include "tests/tools/support/tool_rig.h"

namespace {

using toolrig::Json;
using toolrig::Result;
using toolrig::Rig;

// Every library pixel code except 6 and 11, whose pixel kinds (10 and 11)
// the default rig's cameras do not deliver.
const std::vector<double> kDefaultRigCodes{1, 2, 3, 4, 5, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17, 18, 19};

std::vector<double> numbersOf(const Json& array) {
    std::vector<double> out;
    // Keeps the array's order, so comparing against kDefaultRigCodes checks order as well as
    // content.
    for (const Json& item : array.items) out.push_back(item.number);
    return out;
}

// Counts newline characters, so one message ending in "\n" counts as 1, and text without a final
// newline counts one line fewer.
size_t lineCount(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// A run that succeeded with nothing on stderr.
::testing::AssertionResult succeeded(const Result& r) {
    // Both conditions must hold, so a run that exits 0 but writes a warning still fails. The
    // failure text shows the exit code, stderr and stdout together.
    if (r.exitCode == 0 && r.err.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "exit " << r.exitCode << ", stderr: " << r.err << ", stdout: " << r.out;
}

// Each test gets a fresh Rig against the default simulated rig of two boards with two ports each.
class VexacqTool : public ::testing::Test {
protected:
    Rig rig{"vexacq"};
};

TEST_F(VexacqTool, BoardsListsTheDefaultRigAsATable) {
    const Result r = rig.run({"boards"});
    ASSERT_TRUE(succeeded(r));
    // The whole table is compared, so column widths and the "port: name" camera list joined by ",
    // " are fixed by this string.
    EXPECT_EQ(r.out,
              "index  name        class    serial number  unique id    ports  link cameras\n"
              "0      Sim2400d-0  cc2400d  SIM2400D-0001  sim-board-0  2      0: SimCam 0.0, 1: SimCam 0.1\n"
              "1      Sim2400d-1  cc2400d  SIM2400D-0002  sim-board-1  2      0: SimCam 1.0, 1: SimCam 1.1\n");
}

TEST_F(VexacqTool, BoardsJsonReadsBackAsTheDefaultRig) {
    const Result r = rig.run({"boards", "--json"});
    ASSERT_TRUE(succeeded(r));
    const Json doc = toolrig::parseJson(r.out);
    const Json& boards = doc["boards"];
    ASSERT_EQ(boards.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Json& b = boards[i];
        const std::string n = std::to_string(i);
        // JSON numbers are read back as double, so the index is converted before comparing.
        EXPECT_EQ(b["index"].number, static_cast<double>(i));
        EXPECT_EQ(b["name"].text, "Sim2400d-" + n);
        EXPECT_EQ(b["class"].text, "cc2400d");
        // Serial numbers count from 1 while indexes count from 0: board 0 is SIM2400D-0001 and
        // board 1 is SIM2400D-0002.
        EXPECT_EQ(b["serialNumber"].text, "SIM2400D-000" + std::to_string(i + 1));
        EXPECT_EQ(b["uniqueId"].text, "sim-board-" + n);
        EXPECT_EQ(b["cameraPorts"].number, 2);
        const Json& cams = b["linkCameras"];
        ASSERT_EQ(cams.size(), 2u);
        for (size_t p = 0; p < 2; ++p) {
            EXPECT_EQ(cams[p]["port"].number, static_cast<double>(p));
            EXPECT_TRUE(cams[p]["present"].boolean);
            EXPECT_EQ(cams[p]["name"].text, "SimCam " + n + "." + std::to_string(p));
        }
    }
}

TEST_F(VexacqTool, FormatsListsWhatEachCameraAcceptsWithTheCodesTheBoardDelivers) {
    // --json is given before the subcommand, as a global option; it must still select JSON output.
    const Result r = rig.run({"--json", "formats"});
    ASSERT_TRUE(succeeded(r));
    const Json formats = toolrig::parseJson(r.out)["formats"];
    // Boards 0 and 1 port 0 and board 0 port 1 take all 13 module formats;
    // board 1 port 1 takes the three of pixel kind 0.
    std::map<std::pair<int, int>, std::vector<std::string>> byCamera;
    for (const Json& f : formats.items) {
        // Groups format names by (board, port) while checking each format's codes. The codes are
        // the same list for every format, because they follow the board and not the format.
        byCamera[{static_cast<int>(f["board"].number), static_cast<int>(f["port"].number)}].push_back(f["name"].text);
        EXPECT_EQ(numbersOf(f["pixelCodes"]), kDefaultRigCodes) << f["name"].text;
        // The --pixel names: grey formats deliver no colour.
        std::vector<std::string> layouts;
        for (const Json& l : f["pixel"].items) layouts.push_back(l.text);
        // A format counts as grey when its name contains Mono, Packed or XC75. Those list only
        // grey8 and grey16, while the others add rgb16, rgb32 and planar.
        const bool grey = f["name"].text.find("Mono") != std::string::npos || f["name"].text.find("Packed") != std::string::npos ||
                          f["name"].text.find("XC75") != std::string::npos;
        const std::vector<std::string> greyLayouts{"grey8", "grey16"};
        const std::vector<std::string> allLayouts{"grey8", "grey16", "rgb16", "rgb32", "planar"};
        EXPECT_EQ(layouts, grey ? greyLayouts : allLayouts) << f["name"].text;
        if (f["name"].text == "Sony XC75 640x480") {
            // The module's format of that name replaces the built-in one.
            EXPECT_EQ(f["width"].number, 320);
            EXPECT_EQ(f["height"].number, 240);
            EXPECT_EQ(f["bitsPerPel"].number, 8);
        }
        if (f["name"].text == "Sim RGB32 640x480") {
            EXPECT_EQ(f["width"].number, 640);
            EXPECT_EQ(f["bitsPerPel"].number, 32);
        }
    }
    ASSERT_EQ(byCamera.size(), 4u);
    // A camera missing from the output reads as an empty list here (operator[] inserts it), so the
    // size checks below fail instead of throwing.
    const auto camera = [&](int board, int port) -> const std::vector<std::string>& { return byCamera[std::make_pair(board, port)]; };
    EXPECT_EQ(camera(0, 0).size(), 13u);
    EXPECT_EQ(camera(0, 1).size(), 13u);
    EXPECT_EQ(camera(1, 0).size(), 13u);
    EXPECT_EQ(camera(1, 1), (std::vector<std::string>{"Sim Mono 1280x1024", "Sim Mono 640x480", "Sony XC75 640x480"}));
    // Registry order: sorted by name.
    EXPECT_TRUE(std::is_sorted(camera(0, 0).begin(), camera(0, 0).end()));
}

TEST_F(VexacqTool, FormatsOfOneCameraAsATable) {
    const Result r = rig.run({"formats", "--board", "1", "--port", "1"});
    ASSERT_TRUE(succeeded(r));
    // The XC75 row shows 320x240, the module's replacement format, and "-" appears where a format
    // gives no frame rate.
    EXPECT_EQ(r.out,
              "board  port  format              width  height  bits  fps  pixel\n"
              "1      1     Sim Mono 1280x1024  1280   1024    8     -    grey8,grey16\n"
              "1      1     Sim Mono 640x480    640    480     8     -    grey8,grey16\n"
              "1      1     Sony XC75 640x480   320    240     8     -    grey8,grey16\n");
}

// A rig of its own: a name that needs escaping, a port without camera,
// cameras delivering pixel kinds 0 and 1 only, and a board without link
// cameras.
constexpr const char* kCustomRig = R"([format "Tiny Mono"]
width = 8
height = 4
bits = 8
kind = 0
[format "Tiny RGB"]
width = 16
height = 2
bits = 32
kind = 1
[board 0]
name = "Odd \"board\"\tname\\x"
model = 2400d
ports = 3
serial = "SN-42"
unique_id = "uid-42"
[camera 0.0]
name = "Cam A"
formats = "Tiny Mono", "Tiny RGB"
kinds = 0, 1
[camera 0.1]
present = 0
[camera 0.2]
name = "Cam C"
formats = "Tiny Mono"
kinds = 0
[board 1]
model = 3600
serial = "SN-7"
ports = 1
[camera 1.0]
kinds = 0
)";

TEST_F(VexacqTool, SimConfigRunsAgainstACustomRig) {
    const std::string config = rig.writeFile("custom.cfg", kCustomRig);
    // A configuration text in the environment gives way to the file (the
    // module refuses both at once).
    rig.setSimConfigText("[board 0]\nname = \"from the environment\"\n");
    // Both the environment text and --sim-config are given. The expected board name comes from the
    // file, showing that the file wins and the environment text is dropped.
    Result r = rig.run({"--sim-config", config, "boards"});
    ASSERT_TRUE(succeeded(r));
    // The tab of the name is shown as "?" so the columns stay aligned.
    EXPECT_EQ(r.out,
              "index  name                class    serial number  unique id    ports  link cameras\n"
              "0      Odd \"board\"?name\\x  cc2400d  SN-42          uid-42       3      0: Cam A, 1: (none), 2: Cam C\n"
              "1      Sim3600             cc3600   SN-7           sim-board-1  1      -\n");

    r = rig.run({"boards", "--json", "--sim-config", config});
    ASSERT_TRUE(succeeded(r));
    const Json boards = toolrig::parseJson(r.out)["boards"];
    ASSERT_EQ(boards.size(), 2u);
    // JSON keeps the name exactly as configured, with its quotes, tab and backslash, unlike the
    // table.
    EXPECT_EQ(boards[0]["name"].text, "Odd \"board\"\tname\\x");
    const Json& cams = boards[0]["linkCameras"];
    ASSERT_EQ(cams.size(), 3u);
    EXPECT_FALSE(cams[1]["present"].boolean);
    // The port without a camera still appears, with present false and a null name. Board 1 has no
    // link cameras, so linkCameras is null rather than an empty array.
    EXPECT_EQ(cams[1]["name"].kind, Json::Null);
    EXPECT_EQ(cams[2]["name"].text, "Cam C");
    EXPECT_EQ(boards[1]["linkCameras"].kind, Json::Null);

    // Codes follow the kinds the board's cameras deliver (1: kind 0,
    // 4: kind 1); board 1 lists its frame grabber's formats, without port.
    r = rig.run({"--sim-config", config, "formats"});
    ASSERT_TRUE(succeeded(r));
    // Port 1 of board 0 has no camera, so it has no rows. Board 1 shows "-" for port. Its only
    // camera delivers kind 0, so Tiny RGB offers just grey8 there, while board 0's cameras,
    // delivering kinds 0 and 1, give it grey8 and rgb32.
    EXPECT_EQ(r.out,
              "board  port  format     width  height  bits  fps  pixel\n"
              "0      0     Tiny Mono  8      4       8     -    grey8\n"
              "0      0     Tiny RGB   16     2       32    -    grey8,rgb32\n"
              "0      2     Tiny Mono  8      4       8     -    grey8\n"
              "1      -     Tiny Mono  8      4       8     -    grey8\n"
              "1      -     Tiny RGB   16     2       32    -    grey8\n");
    // The codes behind the names, for scripts.
    r = rig.run({"--sim-config", config, "formats", "--json"});
    ASSERT_TRUE(succeeded(r));
    // Index 1 is Tiny RGB on board 0 port 0, the second row of the table above. Codes 1 and 4 sit
    // behind the names grey8 and rgb32, and the null framesPerSecond matches the "-" fps column.
    const Json tiny = toolrig::parseJson(r.out)["formats"][1];
    EXPECT_EQ(numbersOf(tiny["pixelCodes"]), (std::vector<double>{1, 4}));
    ASSERT_EQ(tiny["pixel"].size(), 2u);
    EXPECT_EQ(tiny["pixel"][1].text, "rgb32");
    EXPECT_EQ(tiny["framesPerSecond"].kind, Json::Null);
}

TEST_F(VexacqTool, BadArgumentsExitWithTwoAndOneLineOnStderr) {
    // The custom rig is needed only for the case where board 1 has no camera ports.
    const std::string config = rig.writeFile("custom.cfg", kCustomRig);
    const struct {
        std::vector<std::string> args;
        const char* message; // part of the line
    } cases[] = {
        {{}, "subcommand is required"},
        {{"frobnicate"}, "unknown subcommand 'frobnicate'"},
        {{"io", "frob"}, "unknown subcommand 'frob'"},
        {{"boards", "extra"}, "extra"},
        {{"boards", "--bogus"}, "--bogus"},
        {{"formats", "--board", "x"}, "--board"},
        {{"formats", "--board", "-1"}, "--board"},
        {{"formats", "--board", "7"}, "no board 7 (boards 0..1)"},
        {{"formats", "--board", "0", "--port", "2"}, "board 0 has no port 2 (ports 0..1)"},
        {{"--sim-config", config, "formats", "--board", "1", "--port", "0"}, "board 1 has no camera ports"},
        {{"--sim-config", rig.dir() + "/missing.cfg", "boards"}, "missing.cfg"},
        {{"io", "set", "0", "2"}, "value"},
        {{"io", "pulse", "0"}, "ms"},
        {{"io"}, "subcommand is required"},
        {{"ccf", "check"}, "files"},
    };
    for (const auto& c : cases) {
        std::string joined;
        // The joined arguments go into the trace so a failing case can be told apart. The empty
        // case shows as an empty trace.
        for (const std::string& a : c.args) joined.append(a).append(" ");
        SCOPED_TRACE(joined);
        const Result r = rig.run(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("vexacq: ", 0), 0u) << r.err;
        // Every case must exit 2 with nothing on stdout and exactly one stderr line that starts
        // with "vexacq: " and contains the case's fragment.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST_F(VexacqTool, HelpGoesToStdoutWithExitZero) {
    const Result r = rig.run({"io", "--help"});
    ASSERT_TRUE(succeeded(r));
    // "watch" is one of io's subcommands, so finding it shows the io help and not the general one.
    EXPECT_NE(r.out.find("watch"), std::string::npos) << r.out;
}

TEST_F(VexacqTool, AModuleFailureExitsWithOneAndTheLibrarysMessage) {
    const struct {
        const char* fault;
        std::vector<std::string> args;
        const char* line;
    } cases[] = {
        {"board0.116.2 exception=\"ccBoard::HardwareInUse\" text=\"in use by another process\"",
         {"boards"},
         "vexacq: ccBoard::HardwareInUse: in use by another process\n"},
        {"board1.49.2 exception=\"ccBoard::HardwareNotResponding\" text=\"link down\"",
         {"formats", "--board", "1"},
         "vexacq: ccBoard::HardwareNotResponding: link down\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // Each case writes a [fault] section that makes one library call fail with a named
        // exception and text. The same file name is rewritten per case, and writeFile answers its
        // path to pass with --sim-config.
        std::vector<std::string> args{"--sim-config",
                                      rig.writeFile("fault.cfg", std::string("[fault]\nfail = ") + c.fault + "\n")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = rig.run(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        // The library's exception name and text reach stderr unchanged after "vexacq: ", with exit
        // 1 and nothing on stdout.
        EXPECT_EQ(r.err, c.line);
    }
}

TEST_F(VexacqTool, CcfCheckReportsGoodAndBadFilesAndSignMakesAFileGood) {
    const std::string good = rig.writeFile("good.ccf", "format name = \"x\"\n");
    const std::string bad = rig.writeFile("bad.ccf", "format name = \"y\"\nformat width 3\n");
    // Unsigned, the good file fails its checksum; signed, it passes.
    Result r = rig.run({"ccf", "check", good});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Invalid Checksum"), std::string::npos) << r.out;
    r = rig.run({"ccf", "sign", good});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // Only the prefix is fixed; the checksum value itself is not compared.
    EXPECT_EQ(r.out.rfind(good + ": signed, checksum 0x", 0), 0u) << r.out;
    r = rig.run({"ccf", "check", good});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, good + ": OK (format \"x\")\n");

    r = rig.run({"ccf", "check", good, bad});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find(good + ": OK"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(bad + ":2: "), std::string::npos) << r.out;

    r = rig.run({"ccf", "sign", bad});
    EXPECT_EQ(r.exitCode, 1) << "a file that does not parse is not signed";
    // A file that does not parse is left byte for byte as written.
    EXPECT_EQ(vextest::readFile(bad), "format name = \"y\"\nformat width 3\n");
}

} // namespace

namespace {

// A board with three outputs (the third refuses enabling), two inputs
// starting at levels 1 and 0, falling edges only; the module's call log
// goes to a file, so each call the tool makes can be checked.
class VexacqIo : public ::testing::Test {
protected:
    void SetUp() override {
        // The trace file lives in the rig's folder, and the module's trace_file setting points
        // there. The board has output 2 refusing enable, inputs at levels 1 and 0, and falling
        // edges only.
        trace_ = rig_.dir() + "/trace.txt";
        config_ = rig_.writeFile("io.cfg", "[module]\ntrace_file = \"" + trace_ +
                                               "\"\n[board 0]\nmodel = 2400d\ninputs = 2\noutputs = 3\n"
                                               "input_levels = 1, 0\ncannot_enable = out2\nedges = falling\n");
    }
    Result io(std::vector<std::string> args) {
        // Prepends the global --sim-config and "io", so tests pass only the io subcommand and its
        // arguments.
        args.insert(args.begin(), {"--sim-config", config_, "io"});
        return rig_.run(args);
    }
    bool traced(const std::string& line) const {
        // Rereads the whole trace on each call. Appending "\n" means the text must end a line, so
        // "setValue 1" does not match a line that continues with "0".
        return vextest::readFile(trace_).find(line + "\n") != std::string::npos;
    }

    Rig rig_{"vexacq_io"};
    std::string trace_;
    std::string config_;
};

TEST_F(VexacqIo, ListShowsEveryLineOfTheConfigurationWithItsLevel) {
    Result r = io({"list"});
    ASSERT_TRUE(succeeded(r));
    // Outputs are listed before inputs, and no line shows as enabled before a command enables it.
    EXPECT_EQ(r.out,
              "line  direction  enabled  value\n"
              "0     output     no       0\n"
              "1     output     no       0\n"
              "2     output     no       0\n"
              "0     input      no       1\n"
              "1     input      no       0\n");
    r = io({"list", "--json"});
    ASSERT_TRUE(succeeded(r));
    const Json doc = toolrig::parseJson(r.out);
    EXPECT_EQ(doc["board"].number, 0);
    const Json& lines = doc["lines"];
    ASSERT_EQ(lines.size(), 5u);
    // lines[3] is input 0, because the three outputs take indexes 0..2.
    EXPECT_EQ(lines[3]["direction"].text, "input");
    EXPECT_EQ(lines[3]["line"].number, 0);
    EXPECT_EQ(lines[3]["value"].number, 1);
    EXPECT_FALSE(lines[3]["enabled"].boolean);
}

TEST_F(VexacqIo, GetReadsAnInputWhenThereIsOneOfThatNumberElseTheOutput) {
    const struct {
        const char* line;
        const char* text;
    } cases[] = {{"0", "input 0: 1\n"}, {"1", "input 1: 0\n"}, {"2", "output 2: 0\n"}};
    for (const auto& c : cases) {
        const Result r = io({"get", c.line});
        ASSERT_TRUE(succeeded(r)) << c.line;
        EXPECT_EQ(r.out, c.text);
    }
    const Result r = io({"--json", "get", "0"});
    ASSERT_TRUE(succeeded(r));
    const Json doc = toolrig::parseJson(r.out);
    EXPECT_EQ(doc["direction"].text, "input");
    EXPECT_EQ(doc["value"].number, 1);
    // The input was enabled to be read.
    EXPECT_TRUE(traced("board0.in0.69.2 setEnabled 1"));
}

TEST_F(VexacqIo, SetAndPulseEnableTheOutputAndDriveIt) {
    Result r = io({"set", "1", "1"});
    ASSERT_TRUE(succeeded(r));
    EXPECT_EQ(r.out, "output 1: 1\n");
    EXPECT_TRUE(traced("board0.out1.69.2 setEnabled 1"));
    // set first enables the output, then writes the value. Both calls must appear in the trace.
    EXPECT_TRUE(traced("board0.out1.69.6 setValue 1"));

    r = io({"pulse", "0", "20", "--level", "0"});
    ASSERT_TRUE(succeeded(r));
    EXPECT_EQ(r.out, "output 0: pulsed 0 for 20 ms\n");
    // The 20 ms pulse reaches the module as 0.02 seconds at level 0.
    EXPECT_TRUE(traced("board0.out0.69.7 pulse 0 0.02 0"));
}

TEST_F(VexacqIo, DrivingALineThatCannotBeEnabledIsADeviceError) {
    const Result r = io({"set", "2", "1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vexacq: output 2 of board 0 is disabled and cannot be enabled\n");
    // The refusal happens at enabling, so no setValue call for output 2 reaches the module.
    EXPECT_FALSE(traced("board0.out2.69.6 setValue 1"));
}

TEST_F(VexacqIo, WatchRegistersTheEdgesTheBoardSupportsAndReleasesThemAtTheEnd) {
    const Result r = io({"watch", "1", "--seconds", "0.2"});
    ASSERT_TRUE(succeeded(r));
    EXPECT_EQ(r.out, "") << "no edge happened";
    // The board supports only falling edges: the tool asks about rising, gets 0, and the edge it
    // later releases is falling. The watch must be added before it is removed.
    EXPECT_TRUE(traced("board0.in1.69.8 edgeSupported rising -> 0"));
    const std::string log = vextest::readFile(trace_);
    const size_t added = log.find("board0.in1.69.10 addWatch semaphore");
    const size_t removed = log.find("board0.in1.69.11 removeWatch semaphore");
    ASSERT_NE(added, std::string::npos) << log;
    ASSERT_NE(removed, std::string::npos) << log;
    EXPECT_LT(added, removed);
    EXPECT_TRUE(traced("board0.in1.69.9 releaseEdge falling"));
}

TEST_F(VexacqIo, LinesOutsideTheConfigurationAreBadArguments) {
    const struct {
        std::vector<std::string> args;
        const char* line;
    } cases[] = {
        {{"get", "9"}, "vexacq: board 0 has no input or output line 9\n"},
        {{"set", "3", "1"}, "vexacq: board 0 has no output line 3\n"},
        {{"watch", "2", "--seconds", "1"}, "vexacq: board 0 has no input line 2\n"},
        {{"--board", "1", "list"}, "vexacq: no board 1 (boards 0..0)\n"},
    };
    for (const auto& c : cases) {
        const Result r = io(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.line;
        EXPECT_EQ(r.err, c.line);
    }
}

} // namespace

namespace {

// Runs the tool in the background until the module's log shows marker,
// then sends SIGINT; a tool that does not stop is killed after a long grace
// period so the test cannot hang.
// With twice, two signals follow each other at once, as when a supervisor
// signals the tool and its process group.
Result interruptWhenTraced(const Rig& rig, const std::vector<std::string>& args, const std::string& trace,
                           const std::string& marker, bool twice = false) {
    // The script polls the trace for the marker up to 600 times at 0.05 s (about 30 s), then sends
    // SIGINT even if the marker never came. With twice, $pid is listed twice in one kill. It waits
    // again up to 600 polls before SIGKILL, and "wait $pid" makes the script's exit status the
    // tool's. The marker is placed inside single quotes, so it must not contain one.
    const std::string script = rig.commandLine(args) +
                               " & pid=$!\n"
                               "n=0; until grep -q '" + marker + "' '" + trace +
                               "' 2>/dev/null || [ $n -ge 600 ]; do sleep 0.05; n=$((n+1)); done\n"
                               "kill -INT $pid" + (twice ? " $pid 2>/dev/null" : "") + "\n"
                               "n=0; while kill -0 $pid 2>/dev/null && [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done\n"
                               "kill -KILL $pid 2>/dev/null\n"
                               "wait $pid\n";
    return rig.runScript(script);
}

TEST_F(VexacqIo, CtrlCEndsAWatchCleanly) {
    // Waiting for "addWatch" ensures the watch is registered when the signal arrives. Without
    // --seconds the watch ends only by the signal, and the expected exit is 0 with an empty
    // stderr.
    const Result r = interruptWhenTraced(rig_, {"--sim-config", config_, "io", "watch", "1"}, trace_, "addWatch");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The watch was taken down as at the end of a timed watch.
    EXPECT_TRUE(traced("board0.in1.69.9 releaseEdge falling"));
}

TEST_F(VexacqIo, TwoInterruptsAtOnceEndAWatchOrAPulseAsOneDoes) {
    Result r = interruptWhenTraced(rig_, {"--sim-config", config_, "io", "watch", "1"}, trace_, "addWatch", true);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(traced("board0.in1.69.9 releaseEdge falling"));
    // A 600000 ms pulse is still running when the signal arrives. Unlike a watch, an interrupted
    // pulse exits 1 and warns that the output may still be pulsed.
    r = interruptWhenTraced(rig_, {"--sim-config", config_, "io", "pulse", "0", "600000"}, trace_, "69.7 pulse", true);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "vexacq: interrupted; output 0 may still be pulsed\n");
}

TEST_F(VexacqIo, CtrlCDuringALongPulseLeavesWithADeviceError) {
    const Result r =
        interruptWhenTraced(rig_, {"--sim-config", config_, "io", "pulse", "0", "600000"}, trace_, "69.7 pulse");
    // A single interrupt gives the same exit and stderr line as the double interrupt above, and
    // nothing reaches stdout.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vexacq: interrupted; output 0 may still be pulsed\n");
}

} // namespace
