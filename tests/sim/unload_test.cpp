// Module files and unloading: the module leaves no thread and no mapping
// behind, and the files built for the search rules behave as named.
#include <cctype>
#include <dirent.h>
#include <dlfcn.h>

#include <cstdlib>

#include "tests/sim/sim_fixture.h"

namespace simtest {
namespace {

// Counts this process's threads as the entries of /proc/self/task, skipping "." and ".."; returns
// -1 when the directory cannot be opened.
int processThreads() {
    int n = 0;
    DIR* d = ::opendir("/proc/self/task");
    if (d == nullptr) return -1;
    while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') ++n;
    ::closedir(d);
    return n;
}

// RTLD_NOLOAD only finds a file that is already mapped and never loads it; a hit adds a reference,
// which the dlclose drops so the check itself does not keep the module mapped.
bool loaded(const std::string& path) {
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) return false;
    ::dlclose(h);
    return true;
}

// Drives a root with a start-up thread and boards, then releases everything.
void useModule(void* h) {
    // Every Ref here releases its object on return, in reverse order of declaration: channel,
    // link, board, boards, startup and finally root, also when an ASSERT returns early.
    auto entry = reinterpret_cast<GetComponentInterfaceFn>(::dlsym(h, kEntryPointName));
    ASSERT_NE(entry, nullptr);
    Ref<ccIUnknown> root(entry());
    ASSERT_TRUE(root);
    auto startup = query<ccIModStartup>(root.get(), kIdStartup);
    ASSERT_EQ(startup->start(), kModOk);
    int32_t done = 0;
    // Start-up must report done as 1 before the boards and the channel are asked for.
    ASSERT_EQ(startup->wait(-1, &done), kModOk);
    ASSERT_EQ(done, 1);
    auto boards = query<ccIModBoards>(root.get(), kIdBoards);
    Ref<ccIUnknown> board;
    ASSERT_EQ(boards->board(board.out(), 0), kModOk);
    auto link = query<ccIMod2400d>(board.get(), kIdProbe2400d);
    Ref<ccIUnknown> channel;
    ASSERT_EQ(link->channel(0, channel.out()), kModOk);
}

TEST(SimUnload, LastReleaseThenCloseUnloadsTheModuleAndLeavesNoThread) {
    // A 5 ms start-up delay; VEXSIM_CONFIG is removed so only this text configures the module.
    ScopedEnv text("VEXSIM_CONFIG_TEXT", "[module]\nstartup_delay_ms = 5\n");
    ScopedEnv file("VEXSIM_CONFIG", nullptr);
    const std::string path = modulePath();
    // The module must not be mapped before the first round, otherwise dlclose would only drop a
    // count and the unload checks below would fail.
    ASSERT_FALSE(loaded(path));
    int before = processThreads();
    // Two rounds show the module can be mapped again after a full unload and still leaves nothing
    // behind.
    for (int round = 0; round < 2; ++round) {
        void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(h, nullptr) << ::dlerror();
        useModule(h);
        {
            // Control lives only in this block, so it is gone before dlclose; the live roots,
            // boards, channels and threads it reports must add up to zero once useModule has
            // released everything.
            vexsim::Control sim(path);
            auto st = sim.stats();
            EXPECT_EQ(st["roots"] + st["boards"] + st["channels"] + st["threads"], 0);
        }
        ASSERT_EQ(::dlclose(h), 0);
        EXPECT_FALSE(loaded(path)) << "round " << round << ": the module is still mapped";
        // Compared with the count taken before the first round: no thread the module started
        // outlives the unload.
        EXPECT_EQ(processThreads(), before);
    }
}

TEST(SimUnload, ReleasingTheRootDuringANeverEndingStartupJoinsItsThread) {
    // With startup_done = 0 start-up never reports done, so its thread is still running when the
    // root is released.
    ScopedEnv text("VEXSIM_CONFIG_TEXT", "[module]\nstartup_done = 0\n");
    ScopedEnv file("VEXSIM_CONFIG", nullptr);
    const std::string path = modulePath();
    int before = processThreads();
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr);
    {
        auto entry = reinterpret_cast<GetComponentInterfaceFn>(::dlsym(h, kEntryPointName));
        Ref<ccIUnknown> root(entry());
        auto startup = query<ccIModStartup>(root.get(), kIdStartup);
        ASSERT_EQ(startup->start(), kModOk);
        // Exactly one extra thread exists: the start-up thread.
        EXPECT_EQ(processThreads(), before + 1);
    }
    // Leaving the block released startup and then root; the count being back to before shows the
    // release joined the running thread.
    EXPECT_EQ(processThreads(), before);
    ASSERT_EQ(::dlclose(h), 0);
    EXPECT_FALSE(loaded(path));
}

// One row per built file: its path under the build folder, whether it exports the entry point, and
// whether calling that entry point gives a root.
struct ModuleFile {
    const char* relative;
    bool hasEntry;
    bool givesRoot;
};

class SimModuleFile : public ::testing::TestWithParam<ModuleFile> {};

TEST_P(SimModuleFile, BehavesAsItsNameSays) {
    // Both configuration variables are removed, so a file that gives a root runs the default
    // configuration, which must have 2 boards.
    ScopedEnv text("VEXSIM_CONFIG_TEXT", nullptr);
    ScopedEnv file("VEXSIM_CONFIG", nullptr);
    const std::string path = modulePath(GetParam().relative);
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << ::dlerror();
    auto entry = reinterpret_cast<GetComponentInterfaceFn>(::dlsym(h, kEntryPointName));
    // A file without the entry point is still opened and closed, and must unmap like the others.
    EXPECT_EQ(entry != nullptr, GetParam().hasEntry);
    if (entry != nullptr) {
        Ref<ccIUnknown> root(entry());
        EXPECT_EQ(static_cast<bool>(root), GetParam().givesRoot);
        if (root) {
            auto boards = query<ccIModBoards>(root.get(), kIdBoards);
            int32_t n = 0;
            ASSERT_EQ(boards->count(&n), kModOk);
            EXPECT_EQ(n, 2);
        }
    }
    ASSERT_EQ(::dlclose(h), 0);
    EXPECT_FALSE(loaded(path));
}

INSTANTIATE_TEST_SUITE_P(Files, SimModuleFile,
                         ::testing::Values(ModuleFile{"simvexnv2400d_.so", true, true},
                                           ModuleFile{"simcases/upper/SIMVEXNV2400D_.SO", true, true},
                                           ModuleFile{"simcases/fallback/vexnv2400dr.so", true, true},
                                           ModuleFile{"simcases/noentry/simvexnv2400d_.so", false, false},
                                           ModuleFile{"simcases/nullentry/simvexnv2400d_.so", true, false}),
                         [](const ::testing::TestParamInfo<ModuleFile>& info) {
                             // A stable name: the file's path with letters and digits only.
                             std::string name;
                             // E.g. "simcases/upper/SIMVEXNV2400D_.SO" becomes
                             // "simcases_upper_SIMVEXNV2400D__SO", since '/', '_' and '.' all turn
                             // into '_'.
                             for (const char* c = info.param.relative; *c; ++c)
                                 name.push_back(std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
                             return name;
                         });

// Scenarios: run as their own processes with the environment of tests.cmake.

TEST(SimScenario, ConfigFileFromEnvironment) {
    const char* file = std::getenv("VEXSIM_CONFIG");
    // Without VEXSIM_CONFIG naming a file the test is skipped, so an ordinary run does nothing
    // here.
    if (file == nullptr) GTEST_SKIP() << "runs as the scenario sim.config_file";
    void* h = ::dlopen(modulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr);
    {
        auto entry = reinterpret_cast<GetComponentInterfaceFn>(::dlsym(h, kEntryPointName));
        Ref<ccIUnknown> root(entry());
        vexsim::Control sim(modulePath());
        // An empty configError means the file named by VEXSIM_CONFIG was read without error.
        EXPECT_EQ(sim.configError(), "");
        // This configuration gives a root without the format-kinds interface but with a format
        // list of exactly one entry.
        EXPECT_FALSE(answers(root.get(), kIdFormatListKinds));
        auto formats = query<ccIModFormatList>(root.get(), kIdFormatList);
        int32_t n = 0;
        ASSERT_EQ(formats->count(&n), kModOk);
        EXPECT_EQ(n, 1);
        auto boards = query<ccIModBoards>(root.get(), kIdBoards);
        ASSERT_EQ(boards->count(&n), kModOk);
        ASSERT_EQ(n, 2);
        Ref<ccIUnknown> b0, b1;
        ASSERT_EQ(boards->board(b0.out(), 0), kModOk);
        ASSERT_EQ(boards->board(b1.out(), 1), kModOk);
        auto flag = query<ccIModProbeFlag>(b0.get(), kIdProbe3304);
        int32_t v = 0;
        ASSERT_EQ(flag->flag(&v), kModOk);
        EXPECT_EQ(v, 1);
        EXPECT_TRUE(answers(b1.get(), kIdProbeGigE));
        auto mem = query<ccIModNVMemory>(b1.get(), kIdNVMemory);
        // Reads 7 bytes from offset 0 of board 1's non-volatile memory; only bytes 4 to 6 are
        // checked.
        uint8_t bytes[7] = {};
        ASSERT_EQ(mem->read(0, 7, bytes), kModOk);
        EXPECT_EQ(bytes[4], 0x07);
        EXPECT_EQ(bytes[5], 'X');
        EXPECT_EQ(bytes[6], 0);
    }
    ASSERT_EQ(::dlclose(h), 0);
}

TEST(SimScenario, UnloadWithLiveRootJoinsThreads) {
    if (std::getenv("VEXSIM_SCENARIO_LIVE_ROOT") == nullptr) GTEST_SKIP() << "runs as sim.unload_with_live_root";
    // Only the text variable is set here; VEXSIM_CONFIG stays as the scenario run left it.
    ScopedEnv text("VEXSIM_CONFIG_TEXT", "[module]\nstartup_done = 0\n");
    const std::string path = modulePath();
    int before = processThreads();
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr);
    auto entry = reinterpret_cast<GetComponentInterfaceFn>(::dlsym(h, kEntryPointName));
    ccIUnknown* root = entry(); // deliberately never released
    void* p = nullptr;
    ASSERT_EQ(root->query(&p, kIdStartup), kModOk);
    // The query result is cast through ccIUnknown* as query<I> does; the startup object is never
    // released either.
    ASSERT_EQ(static_cast<ccIModStartup*>(static_cast<ccIUnknown*>(p))->start(), kModOk);
    EXPECT_EQ(processThreads(), before + 1);
    // dlclose with the root and startup still alive must still unmap the module and bring the
    // thread count back.
    ASSERT_EQ(::dlclose(h), 0);
    EXPECT_FALSE(loaded(path));
    EXPECT_EQ(processThreads(), before) << "the unload hook joined the start-up thread";
}

} // namespace
} // namespace simtest
