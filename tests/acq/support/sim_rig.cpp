/*
 * Implements the rig's helpers: module files are copied out of the build's binary folder, the
 * module search and the simulating module's configuration are steered through environment
 * variables, and the loaded module's vexsim_control entry point is called by name. useRig chains
 * freshDir, installModule, setSearchPath and setSimConfig in that order, so a scenario needs one
 * call before its first board count. runningAlone backs the SIMRIG_SCENARIO check in the header.
 */
#include "tests/acq/support/sim_rig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/dl/library.h"
#include "platform/text/utf.h"
#include "tests/support/temp_env.h"

namespace fs = std::filesystem;

namespace simrig {

std::string binDir() { return VEX_TEST_BIN_DIR; }

void installModule(const std::string& dir, const std::string& fileInBin, const std::string& asName) {
    fs::create_directories(dir);
    // overwrite_existing lets a test install the same target name twice in one folder.
    fs::copy_file(fs::path(binDir()) / fileInBin, fs::path(dir) / asName, fs::copy_options::overwrite_existing);
}

std::string freshDir(const std::string& hint) { return vextest::makeSubDir(hint); }

void setSearchPath(const std::string& system, const std::string& user) {
    ::setenv("VEXORA_SYSTEM_PATH", system.c_str(), 1);
    // An empty user path unsets VEXORA_PATH instead of setting it to "", so the search sees no
    // user folders.
    if (user.empty()) ::unsetenv("VEXORA_PATH");
    else ::setenv("VEXORA_PATH", user.c_str(), 1);
}

void setSimConfig(const std::string& text) { ::setenv("VEXSIM_CONFIG_TEXT", text.c_str(), 1); }

std::string simControl(const std::string& moduleFileName, const std::string& command) {
    // findLoadedLibrary returns a counted reference, released at the freeLibrary below, so this
    // call never keeps the module loaded.
    plat::LibraryHandle lib = plat::findLoadedLibrary(plat::utf8ToUtf16(moduleFileName));
    if (lib == nullptr) {
        ADD_FAILURE() << moduleFileName << " is not loaded";
        return {};
    }
    using Control = int (*)(const char*, char*, int);
    auto control = reinterpret_cast<Control>(plat::librarySymbol(lib, "vexsim_control"));
    // A 1 MiB zero-filled buffer; the reply is cut at its first NUL, or kept whole if the module
    // filled it.
    std::string reply(1 << 20, '\0');
    // A module without vexsim_control gives rc -1, which fails the EXPECT below and returns an
    // empty reply.
    int rc = control ? control(command.c_str(), reply.data(), static_cast<int>(reply.size())) : -1;
    plat::freeLibrary(lib);
    EXPECT_EQ(rc, 0) << "vexsim_control(\"" << command << "\")";
    reply.resize(reply.find('\0') == std::string::npos ? reply.size() : reply.find('\0'));
    return reply;
}

} // namespace simrig

namespace simrig {
bool runningAlone() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (info == nullptr) return false;
    const std::string self = std::string(info->test_suite_name()) + "." + info->name();
    // Only an exact "Suite.Name" filter counts; a wildcard or wider filter, or no running test,
    // makes it false.
    return ::testing::GTEST_FLAG(filter) == self;
}
void useRig(const std::string& config) {
    const std::string dir = freshDir("modules");
    installModule(dir, kSimFile, kSimFile);
    setSearchPath(dir);
    setSimConfig(config);
}

} // namespace simrig
