// vexacq over a module that fails: the tool says why there are no boards
// and exits with 1, instead of listing nothing; a module that only loses a
// board is reported as a warning. A start-up that never completes ends after
// the limit, or at Ctrl-C.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/tools/support/tool_rig.h"

namespace {

using toolrig::Result;
using toolrig::Rig;

class VexacqModuleFailure : public ::testing::Test {
protected:
    Rig rig{"vexacq_modfail"};
    std::string modulePath() const { return rig.dir() + "/modules/simvexnv2400d_.so"; }
    // The tool's own lines on stderr (the module may print lines of its own).
    static std::string toolLines(const std::string& err) {
        std::string out;
        size_t at = 0;
        while (at < err.size()) {
            size_t end = err.find('\n', at);
            if (end == std::string::npos) end = err.size() - 1;
            const std::string line = err.substr(at, end - at + 1);
            if (line.rfind("vexacq: ", 0) == 0) out += line;
            at = end + 1;
        }
        return out;
    }
};

TEST_F(VexacqModuleFailure, EveryCommandThatNeedsBoardsExitsWithTheModulesReason) {
    rig.setSimConfigText("[board 0]\nports = 9\n");
    const std::string reason = "vexacq: no boards: Module " + modulePath() +
                               ": board count failed (status -1): ccBoard::BadParams: configuration: "
                               "VEXSIM_CONFIG_TEXT:2: bad value '9' for 'ports'";
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"boards"}, {"boards", "--json"}, {"formats"}, {"io", "list"},
             {"grab", "--format", "Sim Mono 640x480", "--count", "1", "--out", rig.dir() + "/out"}}) {
        SCOPED_TRACE(args.front());
        const Result r = rig.run(args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.out, "");
        const std::string lines = toolLines(r.err);
        EXPECT_EQ(lines.rfind(reason, 0), 0u) << r.err;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << r.err;
    }
}

TEST_F(VexacqModuleFailure, ALostBoardIsAWarningAndTheOtherBoardIsListed) {
    rig.setSimConfigText(
        "[fault]\nfail = root.22.3 when=once status=-9 exception=\"ccBoard::HardwareInUse\" text=\"taken\"\n");
    const Result r = rig.run({"boards"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "vexacq: warning: Module " + modulePath() +
                         ": board open failed (status -9): board 0 left out: ccBoard::HardwareInUse: taken\n");
    EXPECT_NE(r.out.find("Sim2400d-1"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Sim2400d-0"), std::string::npos) << r.out;
}

TEST_F(VexacqModuleFailure, AStartUpThatNeverCompletesEndsAfterTheLimit) {
    rig.setSimConfigText("[module]\nstartup_done = 0\n");
    rig.setEnv("VEXORA_MODULE_STARTUP_TIMEOUT", "0.2");
    const Result r = rig.run({"boards"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "vexacq: no boards: Module " + modulePath() +
                         ": start-up failed: the start-up did not complete within 0.2 s "
                         "(VEXORA_MODULE_STARTUP_TIMEOUT sets the limit)\n");
}

TEST_F(VexacqModuleFailure, CtrlCEndsTheWaitForAStartUp) {
    // grab turns Ctrl-C into a flag before it opens its board; the first one
    // ends the wait (the limit alone would take a day).
    const std::string trace = rig.dir() + "/trace.log";
    rig.setSimConfigText("[module]\nstartup_done = 0\ntrace_file = \"" + trace + "\"\n");
    rig.setEnv("VEXORA_MODULE_STARTUP_TIMEOUT", "86400");
    const std::string script =
        rig.commandLine({"grab", "--format", "Sim Mono 640x480", "--count", "1", "--out", rig.dir() + "/out"}) +
        " & pid=$!\n"
        "n=0; until grep -q '100.2 wait' '" + trace + "' 2>/dev/null || [ $n -ge 600 ]; do sleep 0.05; n=$((n+1)); done\n"
        "kill -INT $pid\n"
        "n=0; while kill -0 $pid 2>/dev/null && [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done\n"
        "kill -KILL $pid 2>/dev/null\n"
        "wait $pid\n";
    const Result r = rig.runScript(script);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err, "vexacq: no boards: Module " + modulePath() +
                         ": start-up failed: the wait for the start-up was interrupted\n");
}

} // namespace
