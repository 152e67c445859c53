// vexacq grab and vexacq settings run as a user runs them: one process per
// call against the simulating module. The module stamps each image (the
// first 16 bytes of row 0: ticket, trigger number, board, port, little
// endian) and fills the rest with a pattern of the ticket, so the PNG files
// are decoded again and compared pel by pel with what the module delivered.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "tests/support/temp_env.h"
#include "tests/tools/support/frames.h"
#include "tests/tools/support/tool_rig.h"

namespace {

namespace fs = std::filesystem;
using toolrig::Json;
using toolrig::Result;
using toolrig::Rig;

const char* const kMono = "Sim Mono 640x480";

using toolrig::decodeFile;
using toolrig::filesIn;
using toolrig::Png;
using toolrig::stampOf;
using toolrig::Stamp;

std::string readFile(const std::string& path) { return vextest::readFile(path); }

// The module's pattern byte at byte x of row y of plane p.
uint8_t pattern(int32_t ticket, int32_t x, int32_t y, int32_t plane = 0) {
    return static_cast<uint8_t>(ticket * 7 + plane * 85 + x + 3 * y);
}

::testing::AssertionResult succeeded(const Result& r) {
    if (r.exitCode == 0 && r.err.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "exit " << r.exitCode << ", stderr: " << r.err << ", stdout: " << r.out;
}

// frame-0001.png .. frame-000n.png; with sheet also the contact sheet and
// the manifest, as a folder of a run holds them (sorted).
std::vector<std::string> frameNames(int n, bool sheet) {
    std::vector<std::string> names;
    char buf[32];
    if (sheet) names.emplace_back("contact-sheet.png");
    for (int i = 1; i <= n; ++i) {
        std::snprintf(buf, sizeof buf, "frame-%04d.png", i);
        names.emplace_back(buf);
    }
    if (sheet) names.emplace_back("frames.json");
    return names;
}

// Every grab case runs through both acquisition paths of the tool: the
// library directly and the automation server's objects.
class VexacqGrab : public ::testing::TestWithParam<const char*> {
protected:
    Rig rig{"vexacq-grab"};
    std::string out(const std::string& name) const { return rig.dir() + "/" + name; }
    virtual const char* via() const { return GetParam(); }
    Result grab(const std::string& folder, std::vector<std::string> extra) const {
        std::vector<std::string> args{"grab", "--via", via(), "--out", out(folder)};
        args.insert(args.end(), extra.begin(), extra.end());
        return rig.run(args);
    }
};

TEST_P(VexacqGrab, WritesEachFrameAsAGreyPngHoldingExactlyTheAcquiredPels) {
    const Result r = grab("burst", {"--format", kMono, "--count", "4", "--board", "1", "--port", "1"});
    ASSERT_TRUE(succeeded(r));
    EXPECT_EQ(filesIn(out("burst")), frameNames(4, true));
    for (int32_t n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const Png png = decodeFile(out("burst") + "/" + frameNames(4, false)[static_cast<size_t>(n - 1)]);
        ASSERT_EQ(png.width, 640);
        ASSERT_EQ(png.height, 480);
        ASSERT_EQ(png.depth, 8);
        ASSERT_EQ(png.channels, 1);
        // The tool starts ticket n for frame n, in order.
        const Stamp s = stampOf(png.rows[0].data());
        EXPECT_EQ(s.ticket, n);
        EXPECT_EQ(s.board, 1);
        EXPECT_EQ(s.port, 1);
        int32_t wrong = 0;
        for (int32_t y = 0; y < png.height; ++y)
            for (int32_t x = y == 0 ? 16 : 0; x < png.width; ++x) wrong += png.byte(x, y) != pattern(n, x, y);
        EXPECT_EQ(wrong, 0);
    }
    // Four tiles of 160 x 120 in a 2 x 2 grid, 2 pels apart; the first
    // tile's pel is the first frame's pel it samples.
    const Png sheet = decodeFile(out("burst") + "/contact-sheet.png");
    EXPECT_EQ(sheet.width, 322);
    EXPECT_EQ(sheet.height, 242);
    EXPECT_EQ(sheet.channels, 1);
    EXPECT_EQ(sheet.byte(10, 10), pattern(1, 40, 40));
    EXPECT_EQ(sheet.byte(162 + 10, 10), pattern(2, 40, 40));
    EXPECT_EQ(sheet.byte(160, 10), 0); // the gap
    // The summary says where the files are.
    EXPECT_NE(r.out.find("4 of 4 frames from board 1 port 1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("files in " + out("burst") + ": frame-0001.png .. frame-0004.png, contact-sheet.png"),
              std::string::npos)
        << r.out;
}

// The label of each contact sheet tile: its frame number in white 3 x 5
// dots (2 x 2 pels each, 2 pels apart) on a black box with a 1-pel margin.
TEST_P(VexacqGrab, EachContactSheetTileIsLabelledWithItsFrameNumber) {
    const Result r = grab("labels", {"--format", kMono, "--count", "12"});
    ASSERT_TRUE(succeeded(r));
    const Png sheet = decodeFile(out("labels") + "/contact-sheet.png");
    // 12 tiles of 160 x 120 in 4 columns.
    ASSERT_EQ(sheet.width, 4 * 160 + 3 * 2);
    const uint16_t font[10] = {0x7B6F, 0x2C97, 0x73E7, 0x73CF, 0x5BC9, 0x79CF, 0x79EF, 0x7249, 0x7BEF, 0x7BCF};
    for (int32_t n = 1; n <= 12; ++n) {
        SCOPED_TRACE(n);
        const int32_t x0 = (n - 1) % 4 * 162, y0 = (n - 1) / 4 * 122;
        const std::string digits = std::to_string(n);
        const int32_t boxWidth = 2 + static_cast<int32_t>(digits.size()) * 8 - 2;
        int32_t wrong = 0;
        for (int32_t y = 0; y < 12; ++y) {
            for (int32_t x = 0; x < boxWidth; ++x) {
                int expected = 0;
                const int32_t tx = x - 1, ty = y - 1;
                if (tx >= 0 && ty >= 0 && ty < 10 && tx % 8 < 6) {
                    const int digit = digits[static_cast<size_t>(tx / 8)] - '0';
                    if ((font[digit] >> (14 - (ty / 2 * 3 + tx % 8 / 2))) & 1) expected = 255;
                }
                wrong += sheet.byte(x0 + x, y0 + y) != expected;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// With [fifo] fill = scene the module's images look like a camera's: colour
// bars over a grey ramp and a square that moves 16 pels a frame; a grey
// camera stays grey in every layout.
TEST_P(VexacqGrab, TheSceneFillShowsColourForColourCamerasGreyForGreyOnesAndMoves) {
    rig.setSimConfigText("[fifo]\nfill = scene\n");
    struct Case {
        const char* format;
        const char* pixel;
        bool colour;
    };
    const Case cases[] = {{"Sim RGB32 640x480", "rgb32", true},  {"Sim Planar 640x480", "planar", true},
                          {"Sim RGB16 640x480", "rgb16", true},  {"Sim UYVY 640x480", "rgb32", true},
                          {"Sim Mono 640x480", "rgb32", false},  {"Sim Mono16 640x480", "planar", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " as " + c.pixel);
        const std::string folder = std::string("scene-") + c.pixel + "-" + (c.colour ? "c" : "g") + c.format[4];
        ASSERT_TRUE(succeeded(grab(folder, {"--format", c.format, "--pixel", c.pixel, "--count", "2"})));
        for (int32_t n = 1; n <= 2; ++n) {
            const Png png = decodeFile(out(folder) + "/" + frameNames(2, false)[static_cast<size_t>(n - 1)]);
            ASSERT_EQ(png.channels, 3);
            int32_t coloured = 0;
            for (int32_t y = 1; y < png.height; y += 5)
                for (int32_t x = 0; x < png.width; x += 3) {
                    const int r = png.byte(3 * x, y), g = png.byte(3 * x + 1, y), b = png.byte(3 * x + 2, y);
                    coloured += std::max({r, g, b}) - std::min({r, g, b}) > 40;
                }
            if (c.colour) EXPECT_GT(coloured, 1000);
            else EXPECT_EQ(coloured, 0);
            // The yellow bar (the second eighth) of a colour camera.
            const int32_t x = 640 * 3 / 16, y = 40;
            if (c.colour) {
                EXPECT_GT(png.byte(3 * x, y), 200);
                EXPECT_GT(png.byte(3 * x + 1, y), 200);
                EXPECT_LT(png.byte(3 * x + 2, y), 60);
            }
            // The square: its left edge is 16 pels a frame further right.
            const int32_t row = 480 / 3;
            int32_t left = -1;
            for (int32_t px = 0; px < png.width && left < 0; ++px) {
                const int r = png.byte(3 * px, row), g = png.byte(3 * px + 1, row), b = png.byte(3 * px + 2, row);
                // Orange, or its luminance (170) for a grey camera.
                if (c.colour ? (r > 240 && g > 140 && g < 180 && b < 20) : (r > 160 && r < 180 && r == g && g == b))
                    left = px;
            }
            EXPECT_EQ(left, 16 * n);
        }
    }
}

// Each pixel layout: the PNG kind it is written as, and how a pel of row 1
// follows from the module's pattern bytes.
struct LayoutCase {
    const char* pixel;
    const char* format;
    int depth, channels;
    // Expected samples of pel x of row y (grey: 1, colour: 3).
    std::function<std::vector<int>(int32_t ticket, int32_t x, int32_t y)> pel;
    std::function<std::vector<int>(const Png&, int32_t x, int32_t y)> read;
};

std::vector<int> rgbAt(const Png& p, int32_t x, int32_t y) {
    return {p.byte(3 * x, y), p.byte(3 * x + 1, y), p.byte(3 * x + 2, y)};
}

TEST_P(VexacqGrab, EveryPixelLayoutIsWrittenWithTheDeliveredValues) {
    const std::vector<LayoutCase> cases{
        {"grey16", "Sim Mono16 640x480", 16, 1,
         [](int32_t t, int32_t x, int32_t y) { return std::vector<int>{pattern(t, 2 * x, y) | pattern(t, 2 * x + 1, y) << 8}; },
         [](const Png& p, int32_t x, int32_t y) { return std::vector<int>{p.sample16(x, y)}; }},
        {"rgb32", "Sim RGB32 640x480", 8, 3,
         [](int32_t t, int32_t x, int32_t y) {
             return std::vector<int>{pattern(t, 4 * x + 2, y), pattern(t, 4 * x + 1, y), pattern(t, 4 * x, y)};
         },
         rgbAt},
        // Both paths widen 5 and 6 bits to full scale.
        {"rgb16", "Sim RGB16 640x480", 8, 3,
         [](int32_t t, int32_t x, int32_t y) {
             const int v = pattern(t, 2 * x, y) | pattern(t, 2 * x + 1, y) << 8;
             const int r = v >> 11 & 0x1F, g = v >> 5 & 0x3F, b = v & 0x1F;
             return std::vector<int>{r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2};
         },
         rgbAt},
        {"planar", "Sim Planar 640x480", 8, 3,
         [](int32_t t, int32_t x, int32_t y) {
             return std::vector<int>{pattern(t, x, y, 0), pattern(t, x, y, 1), pattern(t, x, y, 2)};
         },
         rgbAt},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.pixel);
        const Result r = grab(c.pixel, {"--format", c.format, "--pixel", c.pixel, "--count", "2"});
        ASSERT_TRUE(succeeded(r));
        const Png png = decodeFile(out(c.pixel) + "/frame-0002.png");
        ASSERT_EQ(png.depth, c.depth);
        ASSERT_EQ(png.channels, c.channels);
        ASSERT_EQ(png.width, 640);
        ASSERT_EQ(png.height, 480);
        int32_t wrong = 0;
        for (int32_t y = 1; y < png.height; y += 7)
            for (int32_t x = 0; x < png.width; ++x) wrong += c.read(png, x, y) != c.pel(2, x, y);
        EXPECT_EQ(wrong, 0);
        const Png sheet = decodeFile(out(c.pixel) + "/contact-sheet.png");
        EXPECT_EQ(sheet.channels, c.channels == 3 ? 3 : 1);
        EXPECT_EQ(sheet.depth, 8);
    }
}

// Without --via a grab goes through the automation server: the run loads
// the server's objects (a failing server load would fail the run). A
// settings file or the test pattern, which only the library path takes,
// switches to the library path, and the run says so on stderr; with
// --via library it says nothing.
TEST(VexacqGrabPath, TheServerIsTheDefaultAndASettingsFileTakesTheLibraryWithANote) {
    Rig rig{"vexacq-grab-path"};
    const std::string folder = rig.dir() + "/default";
    const Result r = rig.run({"grab", "--format", "Sim RGB16 640x480", "--pixel", "rgb16", "--count", "1", "--out", folder});
    ASSERT_TRUE(succeeded(r));
    EXPECT_EQ(decodeFile(folder + "/frame-0001.png").channels, 3);

    const std::string file = rig.dir() + "/port.vxs";
    ASSERT_EQ(rig.run({"settings", "save", file, "--format", kMono, "--set", "exposure=250"}).exitCode, 0);
    const Result switched =
        rig.run({"grab", "--format", kMono, "--count", "1", "--settings", file, "--out", rig.dir() + "/saved"});
    EXPECT_EQ(switched.exitCode, 0) << switched.err;
    EXPECT_EQ(switched.err,
              "vexacq: note: --settings takes the library path instead of the automation server (--via library "
              "says so)\n");
    const Result pattern = rig.run({"grab", "--format", kMono, "--count", "1", "--set", "test-pattern=1", "--out",
                                    rig.dir() + "/pattern"});
    EXPECT_EQ(pattern.exitCode, 0) << pattern.err;
    EXPECT_EQ(pattern.err,
              "vexacq: note: --set test-pattern takes the library path instead of the automation server (--via "
              "library says so)\n");
    EXPECT_TRUE(succeeded(rig.run({"grab", "--via", "library", "--format", kMono, "--count", "1", "--settings", file,
                                   "--out", rig.dir() + "/asked"})));
    const Result refused =
        rig.run({"grab", "--via", "server", "--format", kMono, "--count", "1", "--settings", file, "--out",
                 rig.dir() + "/refused"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err, "vexacq: --settings needs --via library (settings files hold the library's property set)\n");
    EXPECT_FALSE(fs::exists(rig.dir() + "/refused"));
}

TEST_P(VexacqGrab, JsonSummaryReadsBackWithTheRunsFigures) {
    const Result r = grab("json", {"--format", kMono, "--count", "3", "--json"});
    ASSERT_TRUE(succeeded(r));
    const Json doc = toolrig::parseJson(r.out);
    EXPECT_EQ(doc["board"].number, 0);
    EXPECT_EQ(doc["port"].number, 0);
    EXPECT_EQ(doc["format"].text, kMono);
    EXPECT_EQ(doc["pixel"].text, "grey8");
    EXPECT_EQ(doc["trigger"].text, "manual");
    EXPECT_EQ(doc["requested"].number, 3);
    EXPECT_EQ(doc["frames"].number, 3);
    EXPECT_GT(doc["seconds"].number, 0);
    EXPECT_GT(doc["framesPerSecond"].number, 0);
    EXPECT_GT(doc["cpuMsPerFrame"].number, 0);
    // Tickets were started by the tool: latencies are known.
    EXPECT_EQ(doc["latencyMs"]["median"].kind, Json::Number);
    EXPECT_GE(doc["latencyMs"]["p99"].number, doc["latencyMs"]["median"].number);
    EXPECT_EQ(doc["overruns"].number, 0);
    EXPECT_EQ(doc["timeouts"].number, 0);
    EXPECT_FALSE(doc["interrupted"].boolean);
    EXPECT_EQ(doc["folder"].text, out("json"));
    std::vector<std::string> files;
    for (const Json& f : doc["files"].items) files.push_back(f.text);
    EXPECT_EQ(files, frameNames(3, false));
    EXPECT_EQ(doc["contactSheet"].text, "contact-sheet.png");
}

TEST_P(VexacqGrab, FreeRunAcquiresWithoutStartsAndTheModulesTicketsCountFromOne) {
    rig.setSimConfigText("[fifo]\nframe_rate = 200\nqueue_depth = 64\n");
    const Result r = grab("freerun", {"--format", kMono, "--count", "5", "--trigger", "freerun", "--json"});
    ASSERT_TRUE(succeeded(r));
    const Json doc = toolrig::parseJson(r.out);
    EXPECT_EQ(doc["frames"].number, 5);
    EXPECT_EQ(doc["trigger"].text, "freerun");
    // No ticket was started by the tool: no latency to give.
    EXPECT_EQ(doc["latencyMs"]["median"].kind, Json::Null);
    int32_t lastTrigger = 0;
    for (int32_t n = 1; n <= 5; ++n) {
        const Png png = decodeFile(out("freerun") + "/" + frameNames(5, false)[static_cast<size_t>(n - 1)]);
        ASSERT_EQ(png.height, 480);
        const Stamp s = stampOf(png.rows[0].data());
        EXPECT_EQ(s.ticket, n);
        EXPECT_GT(s.trigger, lastTrigger);
        lastTrigger = s.trigger;
    }
}

TEST_P(VexacqGrab, WithoutHardwareTriggersAnAutomaticGrabTimesOutAndSaysSo) {
    const Result r = grab("auto", {"--format", kMono, "--count", "2", "--trigger", "auto", "--timeout", "0.3"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "vexacq: no image within 0.3 s (frame 1 of 2)\n");
    EXPECT_NE(r.out.find("waiting for hardware triggers on board 0 port 0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("timeouts: 1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("no files written"), std::string::npos) << r.out;
}

TEST_P(VexacqGrab, CreatesTheOutputFolderWithItsParents) {
    const Result r = grab("a/b/c", {"--format", kMono, "--count", "1"});
    ASSERT_TRUE(succeeded(r));
    EXPECT_EQ(filesIn(out("a/b/c")), frameNames(1, true));
}

TEST_P(VexacqGrab, AnOutputFolderThatIsAFileIsADeviceErrorBeforeAnyAcquisition) {
    const std::string file = rig.writeFile("occupied", "a file, not a folder");
    const Result r = rig.run({"grab", "--format", kMono, "--count", "1", "--out", file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "vexacq: not a folder: " + file + ": Not a directory\n");
    EXPECT_EQ(readFile(file), "a file, not a folder");
}

TEST_P(VexacqGrab, BadArgumentsExitWithUsageAndOneLine) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const std::string keys = "exposure (ms), timeout (s), settling (ms), contrast, brightness, strobe (on/off), "
                             "strobe-duration (ms), strobe-delay (ms), strobe-polarity (high/low), bandwidth, "
                             "test-pattern";
    const std::vector<Case> cases{
        {{"--format", kMono, "--set", "gain=3"}, "vexacq: unknown setting 'gain' (keys: " + keys + ")\n"},
        {{"--format", kMono, "--set", "exposure"}, "vexacq: --set wants KEY=VALUE, got 'exposure' (keys: " + keys + ")\n"},
        {{"--format", kMono, "--set", "exposure=fast"}, "vexacq: bad value 'fast' for exposure: want a number not below 0 (ms)\n"},
        {{"--format", kMono, "--set", "strobe=maybe"}, "vexacq: bad value 'maybe' for strobe: want on or off\n"},
        {{"--format", kMono, "--set", "test-pattern=1.5"}, "vexacq: bad value '1.5' for test-pattern: want a whole number not below 0\n"},
        {{"--format", kMono, "--pixel", "cmyk"}, "vexacq: unknown pixel layout 'cmyk' (grey8, grey16, rgb16, rgb32 or planar)\n"},
        {{"--format", kMono, "--trigger", "sometimes"}, "vexacq: unknown trigger 'sometimes' (manual, auto, semi or freerun)\n"},
        {{"--format", "No Such Format"}, "vexacq: unknown video format 'No Such Format' (see vexacq formats)\n"},
        {{"--format", kMono, "--board", "7"}, "vexacq: no board 7 (boards 0..1)\n"},
        {{"--format", kMono, "--port", "2"}, "vexacq: board 0 has no port 2 (ports 0..1)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Result r = grab("bad", c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, c.line);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(out("bad")));
    }
    // Parser errors are single lines too.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--format", kMono, "--count", "0"},
                                                  std::vector<std::string>{"--count", "3"}}) {
        const Result r = grab("bad", args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST_P(VexacqGrab, ModuleFailuresExitWithTheLibrarysMessage) {
    rig.setSimConfigText("[fault]\nfail = board0.49.1 exception=\"ccBoard::BadParams\" text=\"camera unplugged\"\n");
    const Result r = grab("fault", {"--format", kMono, "--count", "2"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "vexacq: cannot acquire 'Sim Mono 640x480' as grey8 on board 0 port 0: ccBoard::BadParams: "
                     "camera unplugged\n");
}

TEST_P(VexacqGrab, AFailedAcquisitionStopsTheRunKeepingTheFramesBeforeIt) {
    rig.setSimConfigText("[fifo]\nticket.2 = status=4\n");
    const Result r = grab("ticket", {"--format", kMono, "--count", "3"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "vexacq: frame 2 failed: status 4\n");
    EXPECT_EQ(filesIn(out("ticket")), frameNames(1, true));
    EXPECT_EQ(stampOf(decodeFile(out("ticket") + "/frame-0001.png").rows.at(0).data()).ticket, 1);
    EXPECT_EQ(decodeFile(out("ticket") + "/contact-sheet.png").width, 160);
}

TEST_P(VexacqGrab, CtrlCStopsWithEveryWrittenFileComplete) {
    const std::string trace = out("trace.log");
    rig.setSimConfigText("[module]\ntrace_file = \"" + trace + "\"\n[fifo]\nframe_rate = 100\n");
    const std::string script =
        rig.commandLine({"grab", "--format", kMono, "--trigger", "freerun", "--count", "100000", "--out", out("int")}) +
        " & pid=$!\n"
        "n=0; until grep -q 'acquired ticket 5 ' '" + trace + "' 2>/dev/null || [ $n -ge 600 ]; do sleep 0.05; n=$((n+1)); done\n"
        "kill -INT $pid\n"
        "n=0; while kill -0 $pid 2>/dev/null && [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done\n"
        "kill -KILL $pid 2>/dev/null\n"
        "wait $pid\n";
    const Result r = rig.runScript(script);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err.rfind("vexacq: interrupted after ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // The summary tells the reason in its stopped: line, as for any other.
    EXPECT_NE(r.out.find("\nstopped: interrupted after "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("(interrupted)"), std::string::npos) << r.out;
    // Only whole files: the frames, each a valid image, the sheet and the
    // manifest; no temporary file left behind.
    const std::vector<std::string> files = filesIn(out("int"));
    ASSERT_GE(files.size(), 3u);
    EXPECT_EQ(files, frameNames(static_cast<int>(files.size()) - 2, true));
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        if (f == "frames.json") EXPECT_EQ(toolrig::parseJson(readFile(out("int") + "/" + f))["frames"].size(), files.size() - 2);
        else EXPECT_GT(decodeFile(out("int") + "/" + f).height, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Via, VexacqGrab, ::testing::Values("library", "server"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// Settings files hold the library's property set: the library path.
class VexacqSettings : public VexacqGrab {
protected:
    const char* via() const override { return "library"; }
};

TEST_F(VexacqSettings, SaveThenLoadOntoAnotherPortRoundTrips) {
    const std::string file = out("port.vxs");
    const Result saved = rig.run({"settings", "save", file, "--format", kMono, "--set", "exposure=250", "--set",
                                  "contrast=0.7", "--set", "strobe=on", "--set", "strobe-polarity=low", "--set",
                                  "test-pattern=2", "--set", "timeout=3"});
    ASSERT_TRUE(succeeded(saved));
    ASSERT_TRUE(fs::exists(file));
    for (const std::string& f : filesIn(rig.dir())) EXPECT_EQ(f.find(".tmp."), std::string::npos) << f;

    // Another process, another port: the values come back.
    const Result loaded = rig.run({"settings", "load", file, "--format", kMono, "--port", "1", "--json"});
    ASSERT_TRUE(succeeded(loaded));
    const Json doc = toolrig::parseJson(loaded.out);
    EXPECT_EQ(doc["action"].text, "loaded");
    EXPECT_EQ(doc["port"].number, 1);
    const Json& s = doc["settings"];
    EXPECT_DOUBLE_EQ(s["exposure"].number, 250);
    EXPECT_DOUBLE_EQ(s["contrast"].number, 0.7);
    EXPECT_TRUE(s["strobe"].boolean);
    EXPECT_EQ(s["strobe-polarity"].text, "low");
    EXPECT_EQ(s["test-pattern"].number, 2);
    EXPECT_DOUBLE_EQ(s["timeout"].number, 3);

    // A fresh port shows the defaults, not the saved values.
    const Result fresh = rig.run({"settings", "show", "--format", kMono, "--json"});
    ASSERT_TRUE(succeeded(fresh));
    EXPECT_FALSE(toolrig::parseJson(fresh.out)["settings"]["strobe"].boolean);

    // A grab restores the file and still acquires whole images on its port.
    const Result g = grab("with-settings", {"--format", kMono, "--port", "1", "--count", "1", "--settings", file});
    ASSERT_TRUE(succeeded(g));
    const Png png = decodeFile(out("with-settings") + "/frame-0001.png");
    EXPECT_EQ(png.width, 640);
    EXPECT_EQ(stampOf(png.rows.at(0).data()).port, 1);
}

TEST_F(VexacqSettings, ADamagedFileIsRefusedAndAFailedSaveLeavesTheOldFile) {
    const std::string bad = rig.writeFile("damaged.vxs", "not settings at all");
    const Result r = rig.run({"settings", "load", bad, "--format", kMono});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind("vexacq: settings file " + bad + " is not valid: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);

    // A refused value stops the save before the file is touched.
    const std::string keep = rig.writeFile("keep.vxs", "old contents");
    const Result refused = rig.run({"settings", "save", keep, "--format", kMono, "--set", "bandwidth=7"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err, "vexacq: bandwidth=7 is outside the camera's range 0 to 1\n");
    EXPECT_EQ(readFile(keep), "old contents");
}

} // namespace
