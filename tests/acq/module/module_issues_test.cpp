// Module failures: every way a module can fail leaves the board list without
// its boards, and is recorded (path, step, status, text) for clients and in
// the event log. Each case is a scenario (modules load once per process).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acq/board/board.h"
#include "acq/module/module_issues.h"
#include "platform/text/utf.h"
#include "tests/acq/support/sim_rig.h"
#include "tests/support/temp_env.h"

namespace {

using simrig::installModule;
using simrig::kSimFile;

// Reads the whole event log file named by VEXPLAT_EVENTLOG so checks can search it for an issue's
// line.
std::string eventLog() { return vextest::readFile(std::getenv("VEXPLAT_EVENTLOG")); }

// Joins each issue's own description, one per line; used only as failure output.
std::string describe(const std::vector<ccModuleIssue>& issues) {
    std::string out;
    for (const ccModuleIssue& i : issues) out += plat::utf16ToUtf8(i.describe()) + "\n";
    return out;
}

// One failing simulated rig: the configuration, and what the issue must say.
struct FailingRig {
    const char* name;
    const char* config;
    const char16_t* step;
    // The status the issue must carry: -1 for the configuration and start-up cases, otherwise the
    // status set in the fault.
    int32_t status;
    const char* text; // a part of the issue's text
    int32_t boards;   // boards left in the list
};

class ModuleIssues : public ::testing::TestWithParam<FailingRig> {};

// Loads the rig, counts boards, and expects exactly one issue whose path ends in the simulated
// module's file name and whose step, status and text match the case.
TEST_P(ModuleIssues, AFailingModuleIsRecordedWithPathStepStatusAndText) {
    SIMRIG_SCENARIO();
    const FailingRig& rig = GetParam();
    simrig::useRig(rig.config);
    EXPECT_EQ(ccBoard::boardCount(), rig.boards);

    const std::vector<ccModuleIssue> issues = cfLastModuleIssues();
    ASSERT_EQ(issues.size(), 1u) << describe(issues);
    const ccModuleIssue& issue = issues[0];
    // Compares only the part after the last slash, since the module's directory varies. If there
    // is no slash, rfind gives npos, npos + 1 wraps to 0, and the whole path is compared.
    EXPECT_EQ(plat::utf16ToUtf8(issue.path).substr(plat::utf16ToUtf8(issue.path).rfind('/') + 1), kSimFile);
    EXPECT_EQ(issue.step, rig.step);
    EXPECT_EQ(issue.status, rig.status);
    EXPECT_NE(plat::utf16ToUtf8(issue.text).find(rig.text), std::string::npos) << plat::utf16ToUtf8(issue.text);
    // The same line reaches the event log.
    EXPECT_NE(eventLog().find(plat::utf16ToUtf8(issue.describe())), std::string::npos) << eventLog();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleIssues,
    ::testing::Values(
        FailingRig{"ConfigurationError", "[board 0]\nports = 9\n", ccModuleStep::boardCount, -1,
                   "ccBoard::BadParams: configuration: VEXSIM_CONFIG_TEXT:2: bad value '9' for 'ports'", 0},
        FailingRig{"StartupFails", "[module]\nstartup_fail = 1\n", ccModuleStep::startup, -1,
                   "ccBoard::HardwareNotResponding: start-up failed", 0},
        FailingRig{"StartCallFails",
                   "[fault]\nfail = root.100.1 status=-5 exception=\"ccBoard::HardwareNotResponding\" text=\"no power\"\n",
                   ccModuleStep::startup, -5, "no power", 0},
        FailingRig{"WaitFails", "[fault]\nfail = root.100.2 status=-6 exception=\"ccBoard::BadParams\" text=\"lost\"\n",
                   ccModuleStep::startup, -6, "lost", 0},
        FailingRig{"BoardCountFails",
                   "[fault]\nfail = root.22.1 status=-7 exception=\"ccBoard::HardwareNotResponding\" text=\"bus\"\n",
                   ccModuleStep::boardCount, -7, "bus", 0},
        FailingRig{"BoardNameFails",
                   "[fault]\nfail = root.22.2 when=once status=-8 exception=\"ccBoard::BadParams\" text=\"no name\"\n",
                   ccModuleStep::boardOpen, -8, "board 0 left out: its name: ccBoard::BadParams: no name", 1},
        FailingRig{"BoardOpenFails",
                   "[fault]\nfail = root.22.3 when=nth:2 status=-9 exception=\"ccBoard::HardwareInUse\" text=\"taken\"\n",
                   ccModuleStep::boardOpen, -9, "board 1 left out: ccBoard::HardwareInUse: taken", 1}),
    [](const ::testing::TestParamInfo<FailingRig>& info) { return std::string(info.param.name); });

// An empty search directory gives no boards and one issue. It names only the module's bare file
// name, and the search-step text has no status part.
TEST(ModuleIssuesOf, NoModuleFoundIsRecordedAsAFailedSearch) {
    SIMRIG_SCENARIO();
    simrig::setSearchPath(simrig::freshDir("empty"));
    EXPECT_EQ(ccBoard::boardCount(), 0);
    const std::vector<ccModuleIssue> issues = cfLastModuleIssues();
    ASSERT_EQ(issues.size(), 1u) << describe(issues);
    EXPECT_EQ(issues[0].path, u"vexnv2400dr.so");
    EXPECT_EQ(issues[0].step, ccModuleStep::search);
    EXPECT_NE(plat::utf16ToUtf8(issues[0].text).find("no module file found"), std::string::npos);
    EXPECT_NE(eventLog().find("Module vexnv2400dr.so: search failed: no module file found"), std::string::npos)
        << eventLog();
}

// Four candidates sit in one directory: three broken in different ways and one working copy. Each
// broken file gives exactly one issue, in the order a, b, c, and the working copy adds none but
// still gives the default rig's two boards.
TEST(ModuleIssuesOf, BrokenModulesAreEachRecordedAndTheGoodOneStillGivesItsBoards) {
    SIMRIG_SCENARIO();
    const std::string dir = simrig::freshDir("broken");
    installModule(dir, "simcases/noentry/simvexnv2400d_.so", "a_vexnv2400d_.so");
    installModule(dir, "simcases/nullentry/simvexnv2400d_.so", "b_vexnv2400d_.so");
    // A text file under a module name fails at load, before any entry point is looked up.
    vextest::writeFile(dir + "/c_vexnv2400d_.so", "not a library");
    installModule(dir, kSimFile, "d_vexnv2400d_.so");
    simrig::setSearchPath(dir);
    simrig::setSimConfig("");
    EXPECT_EQ(ccBoard::boardCount(), 2) << "the default rig of the good module";

    const std::vector<ccModuleIssue> issues = cfLastModuleIssues();
    ASSERT_EQ(issues.size(), 3u) << describe(issues);
    struct Expected {
        const char* file;
        const char16_t* step;
        const char* text;
    };
    const Expected expected[] = {
        {"a_vexnv2400d_.so", ccModuleStep::entryPoint, "no entry point GetComponentInterface"},
        {"b_vexnv2400d_.so", ccModuleStep::entryPoint, "GetComponentInterface gave no object"},
        {"c_vexnv2400d_.so", ccModuleStep::load, "c_vexnv2400d_.so"}, // the loader's reason names the file
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].file);
        EXPECT_EQ(plat::utf16ToUtf8(issues[i].path), dir + "/" + expected[i].file);
        EXPECT_EQ(issues[i].step, expected[i].step);
        // These issues carry no module status.
        EXPECT_EQ(issues[i].status, 0);
        EXPECT_NE(plat::utf16ToUtf8(issues[i].text).find(expected[i].text), std::string::npos)
            << plat::utf16ToUtf8(issues[i].text);
        EXPECT_NE(eventLog().find(plat::utf16ToUtf8(issues[i].describe())), std::string::npos);
    }
}

// A module that loads and starts leaves the issue list empty and gives the default rig's two
// boards.
TEST(ModuleIssuesOf, AModuleThatComesUpLeavesNoIssue) {
    SIMRIG_SCENARIO();
    simrig::useRig("");
    EXPECT_TRUE(cfLastModuleIssues().empty()) << describe(cfLastModuleIssues());
    EXPECT_EQ(ccBoard::boardCount(), 2);
}

// Formats issues with nothing loaded: "Module <path>: <step> failed", then "(status N)" when a
// status is shown, then ": " and the text.
TEST(ModuleIssue, DescribeNamesModuleStepStatusAndReason) {
    struct Case {
        ccModuleIssue issue;
        const char16_t* text;
    };
    const Case cases[] = {
        {{u"/m/a.so", ccModuleStep::boardCount, -7, u"bus"}, u"Module /m/a.so: board count failed (status -7): bus"},
        {{u"/m/a.so", ccModuleStep::startup, static_cast<int32_t>(0x80000061u), u"late"},
         u"Module /m/a.so: start-up failed (status 0x80000061): late"},
        {{u"x.so", ccModuleStep::search, 0, u"none"}, u"Module x.so: search failed: none"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.issue.describe(), c.text);
}

} // namespace
