// The wait for each image, however it is given: a wait of 0 is refused the
// same way by --timeout and --set timeout= (the automation FIFO refuses a
// Timeout of 0 as well), controls shows the 10 s every FIFO of the tool
// starts with, and a run whose started tickets never complete says so.
#include <gtest/gtest.h>

#include "tests/tools/support/tool_rig.h"

namespace {

using toolrig::Json;
using toolrig::Result;
using toolrig::Rig;

const char* const kMono = "Sim Mono 640x480";

TEST(VexacqTimeouts, AWaitOfZeroIsRefusedHoweverItIsGiven) {
    Rig rig{"vexacq-timeout-zero"};
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"grab", "--format", kMono, "--no-save", "--timeout", "0"}, "bad --timeout '0': want seconds above 0"},
        {{"grab", "--format", kMono, "--no-save", "--set", "timeout=0"}, "bad value '0' for timeout: want a number above 0"},
        {{"grab", "--format", kMono, "--no-save", "--via", "library", "--set", "timeout=0"},
         "bad value '0' for timeout: want a number above 0"},
        {{"settings", "show", "--format", kMono, "--set", "timeout=0"}, "bad value '0' for timeout: want a number above 0"},
        {{"settings", "save", rig.dir() + "/zero.vxs", "--format", kMono, "--set", "timeout=0"},
         "bad value '0' for timeout: want a number above 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const Result r = rig.run(c.args);
        EXPECT_EQ(r.exitCode, 2) << r.out;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // Above 0 is taken by both.
    for (const char* set : {"timeout=0.5", "timeout=none"}) {
        const Result r = rig.run({"settings", "show", "--format", kMono, "--set", set});
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
}

TEST(VexacqTimeouts, ControlsShowTheDefaultEveryFifoOfTheToolStartsWith) {
    Rig rig{"vexacq-timeout-default"};
    const Result r = rig.run({"controls", "--format", kMono, "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json doc = toolrig::parseJson(r.out);
    const Json& timeout = doc["controls"][1];
    ASSERT_EQ(timeout["name"].text, "timeout");
    EXPECT_DOUBLE_EQ(timeout["default"].number, 10);
    EXPECT_DOUBLE_EQ(timeout["current"].number, 10);
    // settings show agrees, and a --set value replaces it.
    Result shown = rig.run({"settings", "show", "--format", kMono, "--json"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_DOUBLE_EQ(toolrig::parseJson(shown.out)["settings"]["timeout"].number, 10);
    shown = rig.run({"settings", "show", "--format", kMono, "--json", "--set", "timeout=3"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_DOUBLE_EQ(toolrig::parseJson(shown.out)["settings"]["timeout"].number, 3);
}

// Tickets the tool started that never completed: the summary does not claim
// the tool started none.
TEST(VexacqTimeouts, ARunWhoseStartedTicketsTimeOutSaysNoFrameCompleted) {
    for (const char* via : {"library", "server"}) {
        SCOPED_TRACE(via);
        Rig rig{"vexacq-timeout-summary"};
        rig.setSimConfigText("[fault]\nfail = board0.fifo1.24.2 status=0x80000061\n");
        const Result r = rig.run({"grab", "--via", via, "--format", kMono, "--count", "1", "--timeout", "0.3",
                                  "--no-save"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "vexacq: no image within 0.3 s (frame 1 of 1)\n");
        EXPECT_NE(r.out.find("\nlatency: - (no frame completed)\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("no tickets started by the tool"), std::string::npos) << r.out;
    }
    // Free run starts no tickets: that is what its line says.
    Rig rig{"vexacq-timeout-freerun"};
    const Result r = rig.run({"grab", "--format", kMono, "--count", "2", "--trigger", "freerun", "--no-save"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\nlatency: - (no tickets started by the tool)\n"), std::string::npos) << r.out;
}

} // namespace
