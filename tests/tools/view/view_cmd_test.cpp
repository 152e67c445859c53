// vexacq view as a user runs it: a process of its own that says where it
// serves and ends when its time is up, usage errors before anything is
// opened, a port in use, and the warning for an address other machines
// reach (bound inside a network namespace of the test's own).
#include <gtest/gtest.h>
#include <httplib.h>

#include "tests/tools/support/tool_rig.h"

namespace {

using toolrig::Result;
using toolrig::Rig;

// The simulated mono format that every run opens.
const char* const kMono = "Sim Mono 640x480";

class ViewCommand : public ::testing::Test {
protected:
    // Runs vexacq as a process of its own and collects its exit code, stdout and stderr.
    Rig rig{"vexacq-view"};
};

TEST_F(ViewCommand, ServesOnLoopbackUntilItsTimeIsUp) {
    // Port 0 lets the system choose a free port, so the output is matched only up to the colon
    // before the port.
    const Result r = rig.run({"view", "--format", kMono, "--listen", "127.0.0.1:0", "--seconds", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("viewing 'Sim Mono 640x480' on board 0 port 0 at http://127.0.0.1:"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("viewer ended: "), std::string::npos) << r.out;
    // On a loopback address, stderr must stay empty.
    EXPECT_EQ(r.err, "") << "no warning on loopback";
}

TEST_F(ViewCommand, BadArgumentsAreUsageErrors) {
    const struct {
        std::vector<std::string> args;
        const char* line;
    } cases[] = {
        {{"--listen", "nowhere"}, "vexacq: bad --listen 'nowhere': want HOST:PORT (port 0..65535, 0 for any free one)\n"},
        {{"--listen", "127.0.0.1:70000"},
         "vexacq: bad --listen '127.0.0.1:70000': want HOST:PORT (port 0..65535, 0 for any free one)\n"},
        {{"--listen", "127.0.0.1:0", "--trigger", "sometimes"},
         "vexacq: unknown trigger model 'sometimes' (freerun, manual, auto or semi)\n"},
        {{"--listen", "127.0.0.1:0", "--set", "exposure=20000"},
         "vexacq: exposure=20000 is outside the camera's range 0.01 to 10000 ms\n"},
        {{"--listen", "127.0.0.1:0", "--pixel", "cmyk"},
         "vexacq: unknown pixel layout 'cmyk' (grey8, grey16, rgb16, rgb32 or planar)\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"view", "--format", kMono, "--seconds", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // args[5] is the first argument the case appends, because "view", "--format", kMono,
        // "--seconds" and "1" take indices 0 to 4.
        SCOPED_TRACE(args[5]);
        const Result r = rig.run(args);
        // Exit code 2 marks a usage error, given before anything is opened.
        EXPECT_EQ(r.exitCode, 2) << r.out;
        EXPECT_EQ(r.err, c.line);
    }
    const Result unknown = rig.run({"view", "--format", "No Such Format", "--listen", "127.0.0.1:0", "--seconds", "1"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(unknown.err, "vexacq: unknown video format 'No Such Format' (see vexacq formats)\n");
}

TEST_F(ViewCommand, APortInUseIsADeviceError) {
    httplib::Server holder;
    // `holder` keeps the port bound for as long as vexacq runs, so the bind fails there.
    const int port = holder.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    const std::string where = "127.0.0.1:" + std::to_string(port);
    const Result r = rig.run({"view", "--format", kMono, "--listen", where, "--seconds", "1"});
    // A failed bind exits with 1, the device-error code, rather than the usage code 2.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "vexacq: cannot listen on " + where + " (in use, or not an address of this machine)\n");
}

TEST_F(ViewCommand, AnAddressOtherMachinesReachIsWarnedAbout) {
    // Inside a network namespace of its own, where 0.0.0.0 reaches nothing
    // but the namespace's loopback.
    const Result probe = rig.runScript("unshare -n true");
    if (probe.exitCode != 0) GTEST_SKIP() << "no network namespace here: " << probe.err;
    const Result r =
        rig.runScript("unshare -n " + rig.commandLine({"view", "--format", kMono, "--listen", "0.0.0.0:0", "--seconds", "1"}));
    // The warning goes to stderr, yet the run still ends with exit code 0.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("vexacq: warning: the viewer listens on 0.0.0.0:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("reachable from other machines; anyone who opens the page can change the camera's settings"),
              std::string::npos);
    EXPECT_NE(r.out.find("at http://0.0.0.0:"), std::string::npos);
}

} // namespace
