// What a user meets on the command line: --version, misspelt options named
// as such, help with the global options and examples, bad usage exiting
// with 2 in every tool, messages without the parser's full-length bounds,
// ccf check naming an unopenable file once with the reason, io get naming
// the direction it reads.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>

#include "tests/support/temp_env.h"
#include "tests/tools/support/tool_rig.h"

namespace {

using toolrig::Result;
using toolrig::Rig;

class VexacqUsage : public ::testing::Test {
protected:
    Rig rig{"vexacq-usage"};
};

// The fixture gives each test a fresh Rig, so no temporary folder, registry store or environment
// variable carries over from one test to the next.
TEST_F(VexacqUsage, VersionIsPrintedWithExitZero) {
    const Result r = rig.run({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    // rfind with position 0 matches only at the very start, so this checks that stdout begins with
    // "vexacq " whatever version text follows.
    EXPECT_EQ(r.out.rfind("vexacq ", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST_F(VexacqUsage, AMisspeltOptionIsNamedAsUnknown) {
    const struct {
        std::vector<std::string> args;
        const char* line;
    } cases[] = {
        {{"grab", "--formt", "Sim Mono 640x480"}, "vexacq: unknown option '--formt' (see vexacq grab --help)\n"},
        {{"grab", "--format", "Sim Mono 640x480", "--cuont=3"}, "vexacq: unknown option '--cuont' (see vexacq grab --help)\n"},
        {{"boards", "--jsn"}, "vexacq: unknown option '--jsn' (see vexacq boards --help)\n"},
        {{"--jsn", "boards"}, "vexacq: unknown option '--jsn' (see vexacq boards --help)\n"},
    };
    // The last two cases place the unknown option after and before the subcommand. Both expect the
    // same line pointing to "vexacq boards --help", so the option's position does not change which
    // help is named.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Result r = rig.run(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, c.line);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(VexacqUsage, OptionRangesAreToldInShortWords) {
    const Result r = rig.run({"formats", "--board", "-1"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "vexacq: --board: want a number not below 0, got '-1' (see vexacq --help)\n");
    // "nan" is refused with the same "want a number above 0" wording as any other value outside
    // the range.
    const Result nan = rig.run({"grab", "--format", "Sim Mono 640x480", "--exposure", "nan"});
    EXPECT_EQ(nan.exitCode, 2);
    EXPECT_EQ(nan.err, "vexacq: --exposure: want a number above 0, got 'nan' (see vexacq --help)\n");
}

TEST_F(VexacqUsage, SubcommandHelpShowsTheGlobalOptionsAndExamples) {
    for (const char* command : {"boards", "formats", "controls", "io", "ccf", "grab", "settings"}) {
        SCOPED_TRACE(command);
        const Result r = rig.run({command, "--help"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.out.find("--sim-config FILE"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("--json"), std::string::npos) << r.out;
        // Each help's examples begin with the command itself; for grab, the text must contain
        // "Examples:\n  vexacq grab".
        EXPECT_NE(r.out.find("Examples:\n  vexacq " + std::string(command)), std::string::npos) << r.out;
    }
}

TEST_F(VexacqUsage, CcfCheckNamesAFileItCannotOpenOnceWithTheReason) {
    const std::string missing = rig.dir() + "/missing.ccf";
    // The second argument is the rig's own folder, so one run covers a missing path, reported with
    // the system's error text, and a folder. Each appears on exactly one line, and the exit is 1
    // because at least one file failed.
    const Result r = rig.run({"ccf", "check", missing, rig.dir()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, missing + ": cannot be opened: No such file or directory\n" + rig.dir() +
                         ": cannot be opened: it is a folder\n");
}

TEST_F(VexacqUsage, IoGetNamesTheDirectionItReads) {
    const std::string config = rig.writeFile("io.cfg", "[board 0]\nmodel = 2400d\ninputs = 2\noutputs = 4\n"
                                                       "input_levels = 1, 1\n");
    // Prepends the global --sim-config before "io get", so every case runs against the board
    // written above, with two inputs (0, 1) and four outputs (0..3).
    auto get = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--sim-config", config, "io", "get"});
        return rig.run(args);
    };
    // Without a direction the tool prefers an input. "1" reads input 1, but "3" falls to output 3
    // because there is no input 3. With a direction named there is no fallback, so "in 3" is a
    // usage error with exit 2.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* out;
        const char* err;
    } cases[] = {
        {{"in", "1"}, 0, "input 1: 1\n", ""},
        {{"out", "1"}, 0, "output 1: 0\n", ""},
        {{"1"}, 0, "input 1: 1\n", ""},
        {{"3"}, 0, "output 3: 0\n", ""},
        {{"in", "3"}, 2, "", "vexacq: board 0 has no input line 3\n"},
        {{"out", "4"}, 2, "", "vexacq: board 0 has no output line 4\n"},
        {{"up", "1"}, 2, "", "vexacq: io get wants [in|out] LINE, got 'up'\n"},
        {{"in", "x"}, 2, "", "vexacq: io get: bad line number 'x'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        const Result r = get(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(VexacqUsage, SourceFilePlacesStayOutOfMessagesUnlessVerbose) {
    const std::string file = rig.writeFile("foreign.vxs", "not settings at all");
    Result r = rig.run({"settings", "load", file, "--format", "Sim Mono 640x480"});
    EXPECT_EQ(r.exitCode, 1);
    // The plain message ends with the library's exception name but gives no source place. With
    // --verbose a "thrown from file: " part is added, and it still stays on a single stderr line.
    EXPECT_EQ(r.err, "vexacq: settings file " + file + " is not valid: it holds no acquisition settings "
                      "(ccArchive::BadType)\n");
    r = rig.run({"settings", "load", file, "--format", "Sim Mono 640x480", "--verbose"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("thrown from file: "), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
}

// vexccf, run directly.
Result runVexccf(const Rig& rig, const std::string& args) {
    // The binary path is single-quoted so a build folder with spaces survives the shell. The
    // arguments are appended unquoted, so "sign a b" splits into three words, and "" runs vexccf
    // with no arguments at all.
    return rig.runScript("'" + std::string(VEX_TEST_BIN_DIR) + "/vexccf' " + args);
}

TEST_F(VexacqUsage, VexccfExitsWithTwoOnBadUsageAndZeroForHelp) {
    for (const char* args : {"", "frobnicate", "check", "sign a b", "--bogus"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(runVexccf(rig, args).exitCode, 2);
    }
    EXPECT_EQ(runVexccf(rig, "--help").exitCode, 0);
}

} // namespace
