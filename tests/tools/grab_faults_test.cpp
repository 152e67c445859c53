// vexacq grab where a run does not go as planned: bad frames, a start that
// fails, a module that answers a timeout at once, odd timeouts, settings
// files against the command line, the rate line on a terminal, folders of
// an earlier run. One tool process per call against the simulating module.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/temp_env.h"
#include "tests/tools/support/frames.h"
#include "tests/tools/support/tool_rig.h"

namespace {

namespace fs = std::filesystem;
using toolrig::Json;
using toolrig::Result;
using toolrig::Rig;

const char* const kMono = "Sim Mono 640x480";

// The video format most grabs in this suite ask for. The rate-line and no-save tests build their
// own command line and spell it out themselves.
std::string shellQuoted(const std::string& s) {
    // Wraps the whole string in single quotes so the shell takes it as one word, spaces and double
    // quotes included.
    std::string out = "'";
    for (char c : s) {
        // A single quote cannot appear inside single quotes, so it becomes close-quote, escaped
        // quote, reopen: it's turns into 'it'\''s'.
        if (c == '\'') out.append("'\\''");
        else out.push_back(c);
    }
    return out.append("'");
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Each search resumes after the end of the previous match, so matches never overlap: "aaaa"
    // holds "aa" twice, not three times.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// Every case runs through both acquisition paths of the tool: the library
// directly and the automation server's objects.
class VexacqGrabFaults : public ::testing::TestWithParam<const char*> {
protected:
    // Compares the parameter's text, since the parameter is a C string. Only the settings-file
    // test branches on it.
    bool viaServer() const { return std::string(GetParam()) == "server"; }
    Rig rig{"vexacq-grab-faults"};
    // Every folder and file a test names lives under the rig's directory. A name with slashes
    // gives a nested path.
    std::string out(const std::string& name) const { return rig.dir() + "/" + name; }
    // The fixed options come first and the case's extra options are appended after --out, so every
    // run names its path, format and folder.
    Result grab(const std::string& folder, std::vector<std::string> extra) const {
        std::vector<std::string> args{"grab", "--via", GetParam(), "--format", kMono, "--out", out(folder)};
        args.insert(args.end(), extra.begin(), extra.end());
        return rig.run(args);
    }
    Json manifest(const std::string& folder) const {
        // The manifest the tool writes into the run folder. Tests read its frames array.
        return toolrig::parseJson(vextest::readFile(out(folder) + "/frames.json"));
    }
};

TEST_P(VexacqGrabFaults, AnIncompleteAcquisitionStopsTheRunAndIsNoGoodFrame) {
    // The module marks ticket 2 as incomplete. With three frames asked for, frame 3 is never
    // started.
    rig.setSimConfigText("[fifo]\nticket.2 = incomplete\n");
    const Result r = grab("incomplete", {"--count", "3"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "vexacq: frame 2 is incomplete\n");
    EXPECT_NE(r.out.find("1 of 3 frames"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("incomplete: 1  failed: 0"), std::string::npos) << r.out;
    // Only frame 1 has a file. The incomplete frame is recorded in the manifest but written as no
    // image.
    EXPECT_EQ(toolrig::filesIn(out("incomplete")),
              (std::vector<std::string>{"contact-sheet.png", "frame-0001.png", "frames.json"}));
    const Json frames = manifest("incomplete")["frames"];
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]["file"].text, "frame-0001.png");
    EXPECT_EQ(frames[0]["status"].text, "ok");
    EXPECT_EQ(frames[1]["file"].kind, Json::Null);
    EXPECT_EQ(frames[1]["ticket"].number, 2);
    EXPECT_EQ(frames[1]["status"].text, "incomplete");
}

// With --keep-going the run goes on to all four tickets. The exit code is still 1 because any bad
// frame counts against it.
TEST_P(VexacqGrabFaults, KeepGoingCountsBadFramesInTheSummaryAndTheExitCode) {
    rig.setSimConfigText("[fifo]\nticket.2 = incomplete\nticket.3 = status=4\n");
    const Result r = grab("keep", {"--count", "4", "--keep-going", "--json"});
    EXPECT_EQ(r.exitCode, 1);
    // 2 of 4 is the sum of the two configured faults: ticket 2 incomplete and ticket 3 with status
    // 4.
    EXPECT_EQ(r.err, "vexacq: 2 of 4 frames were bad (1 incomplete, 1 failed); see " + out("keep") + "/frames.json\n");
    const Json doc = toolrig::parseJson(r.out);
    // frames counts only good frames: tickets 1 and 4.
    EXPECT_EQ(doc["frames"].number, 2);
    EXPECT_EQ(doc["incomplete"].number, 1);
    EXPECT_EQ(doc["failed"].number, 1);
    EXPECT_EQ(doc["manifest"].text, "frames.json");
    // The run was not stopped, so there is no error to report even though frames were bad.
    EXPECT_EQ(doc["error"].kind, Json::Null);
    // Files keep the acquisition's number: 2 and 3 are missing, not renumbered.
    std::vector<std::string> files;
    for (const Json& f : doc["files"].items) files.push_back(f.text);
    EXPECT_EQ(files, (std::vector<std::string>{"frame-0001.png", "frame-0004.png"}));
    const Json frames = manifest("keep")["frames"];
    ASSERT_EQ(frames.size(), 4u);
    const char* statuses[] = {"ok", "incomplete", "failed", "ok"};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i]["ticket"].number, static_cast<double>(i + 1));
        EXPECT_EQ(frames[i]["status"].text, statuses[i]);
    }
    // The status the module gave for ticket 3 is carried into the manifest as a number.
    EXPECT_EQ(frames[2]["statusCode"].number, 4);
    // The stamp in row 0 of frame-0004.png holds ticket 4, so the file name follows the ticket
    // rather than the count of saved frames.
    EXPECT_EQ(toolrig::stampOf(toolrig::decodeFile(out("keep") + "/frame-0004.png").rows.at(0).data()).ticket, 4);
}

TEST_P(VexacqGrabFaults, TheManifestTellsWhichAcquisitionEachFileHoldsInAFreeRunWithOverruns) {
    // Frames come faster than PNG files are written and one completed
    // acquisition is kept: most are lost as overruns.
    rig.setSimConfigText("[fifo]\nframe_rate = 2000\nqueue_depth = 1\n");
    // Free run starts no tickets: the module numbers acquisitions itself, at 2000 a second with
    // room for one.
    const Result r = grab("overruns", {"--count", "6", "--trigger", "freerun", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json doc = toolrig::parseJson(r.out);
    const Json frames = manifest("overruns")["frames"];
    ASSERT_EQ(frames.size(), 6u);
    // Starting from 0 makes the first ticket at least 1 and each later one strictly larger.
    double lastTicket = 0;
    for (const Json& f : frames.items) {
        SCOPED_TRACE(f["file"].text);
        const toolrig::Stamp stamp =
            toolrig::stampOf(toolrig::decodeFile(out("overruns") + "/" + f["file"].text).rows.at(0).data());
        // The manifest's ticket and trigger for each file must match the stamp inside that very
        // file.
        EXPECT_EQ(stamp.ticket, f["ticket"].number);
        EXPECT_EQ(stamp.trigger, f["trigger"].number);
        EXPECT_GT(f["ticket"].number, lastTicket);
        lastTicket = f["ticket"].number;
    }
    // A gap in the tickets is an acquisition lost as an overrun (more may
    // be lost while the last file is written).
    EXPECT_LE(lastTicket - 6, doc["overruns"].number);
}

TEST_P(VexacqGrabFaults, AFailedStartKeepsTheFrameInHandAndPrintsTheSummary) {
    // The fault fires on the third call of the named module entry. The expected message ties that
    // call to starting frame 3.
    rig.setSimConfigText("[fault]\nfail = board0.fifo1.24.1 when=nth:3 exception=\"ccBoard::HardwareNotResponding\" "
                         "text=\"link lost\"\n");
    const Result r = grab("start", {"--count", "5"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "vexacq: starting frame 3 failed: ccBoard::HardwareNotResponding: link lost\n");
    EXPECT_NE(r.out.find("2 of 5 frames"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("stopped: starting frame 3 failed"), std::string::npos) << r.out;
    // Frames 1 and 2 were acquired before the failing start, so both are written along with the
    // sheet and the manifest.
    EXPECT_EQ(toolrig::filesIn(out("start")),
              (std::vector<std::string>{"contact-sheet.png", "frame-0001.png", "frame-0002.png", "frames.json"}));
    // The second file holds ticket 2, the frame already in hand when the start failed.
    EXPECT_EQ(toolrig::stampOf(toolrig::decodeFile(out("start") + "/frame-0002.png").rows.at(0).data()).ticket, 2);
}

TEST_P(VexacqGrabFaults, ADeviceErrorMidRunStillGivesTheJsonSummaryWithTheError) {
    // A different entry fails on its second call. Only one frame is completed before the run
    // stops.
    rig.setSimConfigText("[fault]\nfail = board0.fifo1.24.2 when=nth:2 exception=\"ccBoard::HardwareNotResponding\" "
                         "text=\"cable pulled\"\n");
    const Result r = grab("mid", {"--count", "4", "--json"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cable pulled"), std::string::npos) << r.err;
    // Despite exit code 1, stdout still carries a parseable JSON summary.
    const Json doc = toolrig::parseJson(r.out);
    EXPECT_EQ(doc["frames"].number, 1);
    EXPECT_NE(doc["error"].text.find("cable pulled"), std::string::npos) << r.out;
    EXPECT_EQ(manifest("mid")["frames"].size(), 1u);
}

TEST_P(VexacqGrabFaults, TimeoutsAreSecondsOrNoLimitAndNotANumberIsBadUsage) {
    const struct {
        const char* timeout;
        int exitCode;
    } cases[] = {{"nan", 2}, {"-nan", 2}, {"0", 2}, {"-1", 2}, {"soon", 2}, {"inf", 0}, {"none", 0}, {"2.5", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeout);
        // Each case gets its own folder, so the existence check for one case cannot be satisfied
        // by another case's folder.
        const std::string folder = std::string("timeout-") + c.timeout;
        const Result r = grab(folder, {"--count", "1", "--timeout", c.timeout});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.exitCode == 2) {
            EXPECT_EQ(r.err, std::string("vexacq: bad --timeout '") + c.timeout +
                                 "': want seconds above 0, or inf or none to wait without limit\n");
            EXPECT_FALSE(fs::exists(out(folder)));
        } else {
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST_P(VexacqGrabFaults, AModuleThatAnswersATimeoutAtOnceIsNotAskedInATightLoop) {
    const std::string trace = out("trace.log");
    // The trace records each module call. The fault has no when= clause, so every completion call
    // gets the configured status until the 1 s timeout.
    rig.setSimConfigText("[module]\ntrace_file = \"" + trace +
                         "\"\n[fault]\nfail = board0.fifo1.24.2 status=0x80000061\n");
    const Result r = grab("spin", {"--count", "1", "--timeout", "1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "vexacq: no image within 1 s (frame 1 of 1)\n");
    // One completion call per tenth of a second, not thousands.
    const size_t calls = occurrences(vextest::readFile(trace), "board0.fifo1.24.2 complete");
    // A 1 s wait at one call per tenth of a second makes about ten calls. The bounds of 5 and 30
    // leave room for timer slack.
    EXPECT_GE(calls, 5u);
    EXPECT_LE(calls, 30u);
}

TEST_P(VexacqGrabFaults, ASettingsFilesTimeoutHoldsUnlessTheCommandLineGivesOne) {
    const std::string file = out("short.vxs");
    // A separate tool process writes a settings file whose timeout is 0.4 s.
    ASSERT_EQ(rig.run({"settings", "save", file, "--format", kMono, "--set", "timeout=0.4"}).exitCode, 0);
    // No hardware triggers come: the wait for the first frame times out
    // after the file's timeout, or the command line's.
    Result r = grab("file", {"--trigger", "auto", "--count", "1", "--settings", file});
    if (viaServer()) {
        // A settings file holds the library's property set: refused before
        // any acquisition, naming the path that takes it.
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, "vexacq: --settings needs --via library (settings files hold the library's property set)\n");
        EXPECT_FALSE(fs::exists(out("file")));
        return;
    }
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "vexacq: no image within 0.4 s (frame 1 of 1)\n");
    // A timeout given on the command line overrides the file's 0.4 s.
    r = grab("line", {"--trigger", "auto", "--count", "1", "--settings", file, "--timeout", "0.2"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "vexacq: no image within 0.2 s (frame 1 of 1)\n");
}

TEST_P(VexacqGrabFaults, TheRateLineIsClearedBeforeTheSummaryOnATerminal) {
    // 30 frames at 20 a second: the line shows after a second.
    rig.setSimConfigText("[fifo]\nframe_rate = 20\n");
    // The command names no --via, so both instantiations run the same default path.
    const std::string command = rig.commandLine(
        {"grab", "--format", kMono, "--trigger", "freerun", "--count", "30", "--out", out("tty")});
    // script runs the command under a pseudo-terminal so the tool sees a terminal; its typescript
    // goes to /dev/null. shellQuoted keeps the command, with its spaced format name, as one
    // argument.
    const Result r = rig.runScript("script -qec " + shellQuoted(command) + " /dev/null");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("grabbing: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" fps, 0 failed, "), std::string::npos) << r.out;
    const size_t summary = r.out.find("30 of 30 frames from board 0 port 0");
    ASSERT_NE(summary, std::string::npos) << r.out;
    // The four bytes before the summary are a carriage return and the erase-to-end-of-line
    // sequence, so the summary starts on a cleared line.
    EXPECT_EQ(r.out.substr(summary - 4, 4), "\r\033[K") << r.out;
}

TEST_P(VexacqGrabFaults, AFolderOfAnEarlierRunIsRefusedWithoutOverwrite) {
    ASSERT_EQ(grab("again", {"--count", "3"}).exitCode, 0);
    // The old frame's bytes are kept so the refused run can be shown to have left them untouched.
    const std::string before = vextest::readFile(out("again") + "/frame-0003.png");
    Result r = grab("again", {"--count", "1"});
    EXPECT_EQ(r.exitCode, 2);
    // Five files are the three frames plus the contact sheet and the manifest.
    EXPECT_EQ(r.err, "vexacq: folder " + out("again") +
                         " holds 5 files of an earlier run (frame-0001.png, ...); give --overwrite to replace them, "
                         "or another --out\n");
    EXPECT_EQ(vextest::readFile(out("again") + "/frame-0003.png"), before);
    // With --overwrite no file of the old run is left to pass for a new one.
    r = grab("again", {"--count", "1", "--overwrite"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Only the new run's single frame remains; frame-0002.png and frame-0003.png are gone.
    EXPECT_EQ(toolrig::filesIn(out("again")),
              (std::vector<std::string>{"contact-sheet.png", "frame-0001.png", "frames.json"}));
}

TEST_P(VexacqGrabFaults, NoSaveAndDurationRunWithoutFiles) {
    rig.setSimConfigText("[fifo]\nframe_rate = 100\n");
    const Result r = rig.run({"grab", "--format", kMono, "--trigger", "freerun", "--no-save", "--duration", "0.5",
                              "--json", "--out", out("none")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json doc = toolrig::parseJson(r.out);
    // With no --count nothing was requested, so the field is null.
    EXPECT_EQ(doc["requested"].kind, Json::Null);
    EXPECT_EQ(doc["durationSeconds"].number, 0.5);
    EXPECT_GT(doc["frames"].number, 0);
    EXPECT_EQ(doc["folder"].kind, Json::Null);
    EXPECT_EQ(doc["files"].size(), 0u);
    EXPECT_EQ(doc["manifest"].kind, Json::Null);
    // --out was given, yet --no-save creates no folder.
    EXPECT_FALSE(fs::exists(out("none")));
    // A count ends a timed run too, whichever comes first.
    const Result counted = rig.run({"grab", "--format", kMono, "--no-save", "--duration", "60", "--count", "3", "--json"});
    ASSERT_EQ(counted.exitCode, 0) << counted.err;
    EXPECT_EQ(toolrig::parseJson(counted.out)["frames"].number, 3);
}

TEST_P(VexacqGrabFaults, HardwareTriggerModelsRunOnTheSimulatedTriggerClock) {
    rig.setSimConfigText("[module]\ntrigger_clock_hz = 50\n");
    // Automatic: each clock edge acquires with a ticket of the module's.
    Result r = grab("auto", {"--trigger", "auto", "--count", "3", "--timeout", "5", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Json frames = manifest("auto")["frames"];
    ASSERT_EQ(frames.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(frames[i]["ticket"].number, static_cast<double>(i + 1));
        EXPECT_EQ(frames[i]["status"].text, "ok");
    }
    // Semi-automatic: the tool arms each ticket, the next edge acquires it.
    r = grab("semi", {"--trigger", "semi", "--count", "3", "--timeout", "5", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json doc = toolrig::parseJson(r.out);
    EXPECT_EQ(doc["frames"].number, 3);
    // The tool arms each ticket in semi-automatic mode, so it has a start time and a latency can
    // be measured.
    EXPECT_EQ(doc["latencyMs"]["median"].kind, Json::Number);
    frames = manifest("semi")["frames"];
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[2]["ticket"].number, 3);
}

INSTANTIATE_TEST_SUITE_P(Via, VexacqGrabFaults, ::testing::Values("library", "server"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

} // namespace
