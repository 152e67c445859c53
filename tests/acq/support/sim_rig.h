#pragma once
// Test rig for the acquisition engine over the simulating module: module
// folders in the test's temporary directory, the module's configuration,
// and its control entry point. The board list is read once per process, so
// every test that enumerates boards is a scenario: ctest runs each test in a
// process of its own; run by hand, a scenario needs a filter naming it alone.
#include <string>

namespace simrig {

// The build's binary folder (modules and catalogues).
std::string binDir();
// Copies bin/<fileInBin> into dir as asName (dir is created).
void installModule(const std::string& dir, const std::string& fileInBin, const std::string& asName);
// A fresh sub-folder of the test's temporary directory.
std::string freshDir(const std::string& hint);
// Points the module search at dirs: VEXORA_SYSTEM_PATH = system,
// VEXORA_PATH = user (unset when empty).
void setSearchPath(const std::string& system, const std::string& user = {});
// The simulating module's configuration text.
void setSimConfig(const std::string& text);
// The default module file of the build.
inline const char* kSimFile = "simvexnv2400d_.so";
// The usual rig of a scenario: the build's simulating module alone in a
// fresh module folder, found along the search path, with this configuration.
void useRig(const std::string& config);

// The control entry point of the loaded simulating module (found by its file
// name among the loaded libraries); returns the reply. Fails the test when
// the module is not loaded or the command fails.
std::string simControl(const std::string& moduleFileName, const std::string& command);

// True when the test filter names exactly the running test (as ctest runs
// each test), for tests of what happens once per process.
bool runningAlone();

} // namespace simrig

// A scenario runs only as ctest runs it: alone in its process.
#define SIMRIG_SCENARIO()                                                                  \
    do {                                                                                   \
        if (!simrig::runningAlone()) GTEST_SKIP() << "scenario: runs alone in its own process"; \
    } while (0)
