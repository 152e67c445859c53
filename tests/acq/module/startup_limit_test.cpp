// The bounded wait for a module's background start-up: a start-up that never
// completes costs the first board count at most the limit (or an interrupt),
// then the module is given up as failed and the count goes on. The scenarios
// run alone in their own process.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "acq/board/board.h"
#include "acq/module/module_issues.h"
#include "acq/module/startup_limit.h"
#include "platform/dl/library.h"
#include "platform/signal/interrupt.h"
#include "platform/text/utf.h"
#include "tests/acq/support/sim_rig.h"
#include "tests/support/temp_env.h"

namespace {

using simrig::kSimFile;

std::string issueText(const std::vector<ccModuleIssue>& issues) {
    std::string out;
    for (const ccModuleIssue& i : issues) out += plat::utf16ToUtf8(i.describe()) + "\n";
    return out;
}

TEST(StartupLimit, SecondsAreAPlainDecimalNumberUpToADay) {
    struct Case {
        const char* text;
        double seconds; // negative: not a limit
    };
    const Case cases[] = {
        {"60", 60},      {"0", 0},        {"0.25", 0.25}, {"86400", 86400}, {"86400.5", -1}, {"-1", -1},
        {"", -1},        {"1e3", -1},     {"inf", -1},    {"nan", -1},      {" 5", -1},      {"5s", -1},
        {"1.2.3", -1},   {".", -1},       {"+5", -1},     {"99999999999999999999999999999999", -1},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(cfParseStartupSeconds(c.text), c.seconds) << '"' << c.text << '"';
}

TEST(StartupLimit, TheVariableSetsTheLimitAndABadValueFallsBackToTheDefault) {
    const char* const name = kModuleStartupTimeoutVar;
    ::unsetenv(name);
    EXPECT_DOUBLE_EQ(cfModuleStartupLimit(), 60.0);
    ::setenv(name, "2.5", 1);
    EXPECT_DOUBLE_EQ(cfModuleStartupLimit(), 2.5);
    ::setenv(name, "soon", 1);
    EXPECT_DOUBLE_EQ(cfModuleStartupLimit(), 60.0);
    EXPECT_NE(vextest::readFile(std::getenv("VEXPLAT_EVENTLOG")).find("VEXORA_MODULE_STARTUP_TIMEOUT 'soon'"),
              std::string::npos);
    ::unsetenv(name);
}

TEST(StartupLimitScenario, AStartUpThatNeverCompletesIsGivenUpAfterTheLimit) {
    SIMRIG_SCENARIO();
    ::setenv(kModuleStartupTimeoutVar, "0.2", 1);
    simrig::useRig("[module]\nstartup_done = 0\n");
    EXPECT_EQ(ccBoard::boardCount(), 0) << "the count returns";

    const std::vector<ccModuleIssue> issues = cfLastModuleIssues();
    ASSERT_EQ(issues.size(), 1u) << issueText(issues);
    EXPECT_EQ(issues[0].step, ccModuleStep::startup);
    EXPECT_EQ(issues[0].text, u"the start-up did not complete within 0.2 s (VEXORA_MODULE_STARTUP_TIMEOUT sets the limit)");
    // Given up: its faces are released (the module stops its start-up
    // thread), but its code stays loaded.
    const std::string stats = simrig::simControl(kSimFile, "stats");
    EXPECT_NE(stats.find("roots=0"), std::string::npos) << stats;
    EXPECT_NE(stats.find("threads=0"), std::string::npos) << stats;
    // The list is settled: a later count does not wait again.
    const std::string waits = simrig::simControl(kSimFile, "log count 100.2 wait");
    EXPECT_EQ(ccBoard::boardCount(), 0);
    EXPECT_EQ(simrig::simControl(kSimFile, "log count 100.2 wait"), waits);
}

TEST(StartupLimitScenario, AnInterruptEndsTheWaitForAStartUp) {
    SIMRIG_SCENARIO();
    ::setenv(kModuleStartupTimeoutVar, "86400", 1);
    simrig::useRig("[module]\nstartup_done = 0\n");
    // A command-line program that turns Ctrl-C into a flag (as vexacq does).
    plat::catchInterrupts();
    std::thread user([] {
        // Once the count is waiting for the start-up, Ctrl-C.
        for (;;) {
            plat::LibraryHandle lib = plat::findLoadedLibrary(u"simvexnv2400d_");
            const bool waiting = lib != nullptr && simrig::simControl(kSimFile, "log count 100.2 wait") != "0";
            if (lib != nullptr) plat::freeLibrary(lib);
            if (waiting) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::raise(SIGINT);
    });
    EXPECT_EQ(ccBoard::boardCount(), 0);
    user.join();
    EXPECT_TRUE(plat::interruptRequested());
    const std::vector<ccModuleIssue> issues = cfLastModuleIssues();
    ASSERT_EQ(issues.size(), 1u) << issueText(issues);
    EXPECT_EQ(issues[0].step, ccModuleStep::startup);
    EXPECT_EQ(issues[0].text, u"the wait for the start-up was interrupted");
}

TEST(StartupLimitScenario, ALimitOfZeroGivesUpAPendingStartUpAtOnce) {
    SIMRIG_SCENARIO();
    ::setenv(kModuleStartupTimeoutVar, "0", 1);
    simrig::useRig("[module]\nstartup_delay_ms = 3600000\n");
    EXPECT_EQ(ccBoard::boardCount(), 0);
    const std::vector<ccModuleIssue> issues = cfLastModuleIssues();
    ASSERT_EQ(issues.size(), 1u) << issueText(issues);
    EXPECT_NE(issues[0].text.find(u"did not complete within 0 s"), std::u16string::npos);
}

} // namespace
