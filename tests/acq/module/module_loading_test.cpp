// Finding and loading acquisition modules: the search rules, the FGSim
// registry value, broken modules, background start-up. Each test is a
// scenario (boards are enumerated once per process).
#include <gtest/gtest.h>

#include "acq/board/board_classes.h"
#include "acq/module/acq_module.h"
#include "acq/module/module_search.h"
#include "platform/dl/library.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"
#include "tests/acq/support/sim_rig.h"
#include "tests/support/temp_env.h"

namespace {

using simrig::installModule;
using simrig::kSimFile;

// One 2400d board named after the module copy that serves it, so a test can
// tell which file was loaded.
std::string oneBoard(const std::string& name) {
    // The name goes between quotes as it is, so it must hold no quote or line break; the text ends
    // in a newline, so a [module] section can be put in front of it.
    return "[board 0]\nname = \"" + name + "\"\nmodel = 2400d\nports = 1\n";
}

// A module file of its own, configured, and loaded once more by the test so
// that its code stays mapped (and its log readable) after the library lets
// go of it.
struct KeptModule {
    // UTF-16 path of the copied module file, the form cc_AcqModule::load takes.
    std::u16string path;
    // Handle from the test's own load; it stays nullptr if that load failed, which each user
    // checks with ASSERT_NE before relying on it.
    plat::LibraryHandle keep = nullptr;
    // Installs the copy, then puts the configuration into the environment before the first load of
    // that copy, so the settings are in place when the module is loaded.
    KeptModule(const std::string& hint, const std::string& config) {
        const std::string dir = simrig::freshDir(hint);
        installModule(dir, kSimFile, kSimFile);
        simrig::setSimConfig(config);
        path = plat::utf8ToUtf16(dir + "/" + kSimFile);
        keep = plat::loadLibrary(path);
    }
    ~KeptModule() { release(); }
    // Frees at most once: keep is cleared after freeing, so an explicit release() followed by the
    // destructor, as in the unload test, frees only one reference.
    void release() {
        if (keep) plat::freeLibrary(keep);
        keep = nullptr;
    }
};

// The search sees one empty system folder and no user path, because setSearchPath unsets
// VEXORA_PATH when none is given; both board lists are empty and index 0 throws BadParams from
// either.
TEST(ModuleLoading, NoModuleGivesNoBoards) {
    SIMRIG_SCENARIO();
    simrig::setSearchPath(simrig::freshDir("empty"));
    EXPECT_EQ(ccBoard::boardCount(), 0);
    EXPECT_EQ(cc2400d::count2400d(), 0);
    EXPECT_THROW(cc2400d::board2400d(0), ccBoardDefs::BadParams);
    EXPECT_THROW(ccBoard::board(0), ccBoardDefs::BadParams);
}

// The system folder is empty, so the search moves on to the ';'-separated user folders in order;
// first holds a hit, so second is never used even though it has one too.
TEST(ModuleLoading, FirstFolderWithAHitWinsAndEndingsMatchInAnyCase) {
    SIMRIG_SCENARIO();
    const std::string system = simrig::freshDir("system"); // no hit
    const std::string first = simrig::freshDir("first");
    const std::string second = simrig::freshDir("second");
    installModule(first, kSimFile, "A_VEXNV2400D_.SO");
    installModule(second, kSimFile, "b_vexnv2400d_.so");
    installModule(first, kSimFile, "vexnv2400d_.so.bak"); // wrong ending: not loaded
    simrig::setSearchPath(system, first + ";" + second);
    simrig::setSimConfig(oneBoard("sim"));

    // Only A_VEXNV2400D_.SO comes back: its upper-case ending matches, while vexnv2400d_.so.bak,
    // in the same folder, does not.
    const auto files = cfFindModuleFiles(u"vexnv2400d");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(plat::utf16ToUtf8(files[0]), first + "/A_VEXNV2400D_.SO");
    EXPECT_EQ(ccBoard::boardCount(), 1);
}

// The only file is vexnv2400dr.so, which the folder search does not match, so the board can only
// come from the fallback name; the board name "fallback" shows which copy served it.
TEST(ModuleLoading, FallbackNameIsUsedWhenNoFolderHasAHit) {
    SIMRIG_SCENARIO();
    const std::string system = simrig::freshDir("system");
    installModule(system, kSimFile, "vexnv2400dr.so");
    simrig::setSearchPath(system);
    simrig::setSimConfig(oneBoard("fallback"));
    EXPECT_EQ(ccBoard::boardCount(), 1);
    EXPECT_EQ(ccBoard::board(0).name(), u"fallback");
}

// The search path is empty and anything.so matches no search name, so the single board can only
// come from the full path written to the FGSim moduleName value.
TEST(ModuleLoading, FGSimRegistryValueLoadsAModuleOutsideThePath) {
    SIMRIG_SCENARIO();
    const std::string elsewhere = simrig::freshDir("elsewhere");
    installModule(elsewhere, kSimFile, "anything.so");
    simrig::setSearchPath(simrig::freshDir("empty"));
    simrig::setSimConfig(oneBoard("registry"));
    plat::HKEY key = nullptr;
    ASSERT_EQ(plat::createKey(plat::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vexora\\QVL\\utconfig\\FGSim",
                              plat::KEY_ALL_ACCESS, &key),
              plat::ERROR_SUCCESS);
    ASSERT_EQ(plat::setStringValue(key, u"moduleName", plat::utf8ToUtf16(elsewhere + "/anything.so")),
              plat::ERROR_SUCCESS);
    // The key is written and closed before the first board count, because boards are enumerated
    // once per process and a later value would not be read.
    plat::closeKey(key);
    EXPECT_EQ(ccBoard::boardCount(), 1);
    EXPECT_EQ(ccBoard::board(0).name(), u"registry");
}

TEST(ModuleLoading, FGSimValueThatIsNotTextIsIgnored) {
    SIMRIG_SCENARIO();
    simrig::setSearchPath(simrig::freshDir("empty"));
    plat::HKEY key = nullptr;
    ASSERT_EQ(plat::createKey(plat::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vexora\\QVL\\utconfig\\FGSim",
                              plat::KEY_ALL_ACCESS, &key),
              plat::ERROR_SUCCESS);
    // A number stored under moduleName instead of text: the simulator path comes back empty and
    // nothing is loaded.
    ASSERT_EQ(plat::setDwordValue(key, u"moduleName", 7), plat::ERROR_SUCCESS);
    plat::closeKey(key);
    EXPECT_TRUE(cfSimulatorModulePath().empty());
    EXPECT_EQ(ccBoard::boardCount(), 0);
}

TEST(ModuleLoading, BrokenModulesGiveNoBoardsAndNoCrash) {
    SIMRIG_SCENARIO();
    const std::string system = simrig::freshDir("broken");
    // All three files in this folder have names the search matches: two copies built from the
    // simcases variants and, below, a text file that is not a library.
    installModule(system, "simcases/noentry/simvexnv2400d_.so", "a_vexnv2400d_.so");
    installModule(system, "simcases/nullentry/simvexnv2400d_.so", "b_vexnv2400d_.so");
    const std::string notALibrary = system + "/c_vexnv2400d_.so";
    vextest::writeFile(notALibrary, "not a library");
    simrig::setSearchPath(system);
    // The count is zero and returns normally: none of the three files yields a board.
    EXPECT_EQ(ccBoard::boardCount(), 0);
}

TEST(ModuleLoading, SlowStartUpIsWaitedForAtTheFirstBoardCount) {
    SIMRIG_SCENARIO();
    const std::string system = simrig::freshDir("slow");
    installModule(system, kSimFile, kSimFile);
    simrig::setSearchPath(system);
    simrig::setSimConfig("[module]\nstartup_delay_ms = 300\n" + oneBoard("slow"));
    // With a 300 ms start-up delay, this first count is what has to wait; the module is loaded by
    // now, so simControl can find it below.
    EXPECT_EQ(ccBoard::boardCount(), 1);
    const std::string log = simrig::simControl(kSimFile, "log get");
    // Loading asked without waiting; the first count waited (in bounded
    // slices) until the start-up was done, and only then were the boards
    // counted.
    const auto start = log.find("100.1");
    const auto slice = log.find("100.2 wait 0.05");
    const auto done = log.find("-> done 1");
    const auto count = log.find("22.1");
    ASSERT_NE(start, std::string::npos) << log;
    ASSERT_NE(slice, std::string::npos) << log;
    ASSERT_NE(done, std::string::npos) << log;
    ASSERT_NE(count, std::string::npos) << log;
    // Log entries are ordered by where they first appear in one reply string; every ASSERT above
    // prints the whole log when an entry is missing.
    EXPECT_LT(start, slice);
    EXPECT_LT(slice, done);
    EXPECT_LT(done, count);
    EXPECT_EQ(log.find("100.2 wait -1"), std::string::npos) << "no wait without limit";
}

// The start-up is told never to finish, so the module stays pending until the test ends it with
// the "startup complete" control command.
TEST(ModuleLoading, StartUpThatNeverCompletesKeepsTheModulePendingWithoutBoards) {
    SIMRIG_SCENARIO();
    KeptModule kept("never", "[module]\nstartup_done = 0\n" + oneBoard("never"));
    // simControl finds the module among the loaded libraries, so the test's own handle must exist
    // to keep it there.
    ASSERT_NE(kept.keep, nullptr);
    {
        ccAcqModulePtrh module = cc_AcqModule::load(kept.path);
        ASSERT_TRUE(module);
        EXPECT_TRUE(module->pending());
        // A 0.05 s wait runs out and returns false.
        EXPECT_FALSE(module->waitStartup(0.05));
        EXPECT_TRUE(module->pending()) << "a wait that ran out keeps the module pending";
        EXPECT_EQ(simrig::simControl(kSimFile, "log get 22.1"), "") << "boards are not counted while pending";
        // The last handle waits without limit for the start-up: end it first.
        simrig::simControl(kSimFile, "startup complete");
        // After the command an unlimited wait returns true, so the handle dropped at the closing
        // brace does not block.
        EXPECT_TRUE(module->waitStartup(-1.0));
        EXPECT_FALSE(module->pending());
    }
}

// The handle is dropped while the 200 ms start-up is still pending; the log must show start-up
// done before the last ".release 0" entry, found with rfind.
TEST(ModuleLoading, ModuleIsUnloadedAtTheLastHandleOnlyAfterItsStartUpFinished) {
    SIMRIG_SCENARIO();
    KeptModule kept("unload", "[module]\nstartup_delay_ms = 200\n" + oneBoard("unload"));
    ASSERT_NE(kept.keep, nullptr);
    {
        ccAcqModulePtrh module = cc_AcqModule::load(kept.path);
        ASSERT_TRUE(module);
        EXPECT_TRUE(module->pending());
    }
    // The log is still readable here only because KeptModule holds its own reference to the module
    // code.
    const std::string log = simrig::simControl(kSimFile, "log get");
    const auto wait = log.find("100.2 wait 0.05"); // bounded slices
    const auto done = log.find("startup done");
    const auto gone = log.rfind(".release 0");
    ASSERT_NE(wait, std::string::npos) << log;
    ASSERT_NE(done, std::string::npos) << log;
    ASSERT_NE(gone, std::string::npos) << log;
    EXPECT_LT(done, gone);
    EXPECT_NE(simrig::simControl(kSimFile, "stats").find("threads=0"), std::string::npos);
    // Dropping the test's own reference is the last one, so the module file is no longer among the
    // loaded libraries.
    kept.release();
    EXPECT_EQ(plat::findLoadedLibrary(u"simvexnv2400d_"), nullptr) << "module still loaded";
}

} // namespace
