#pragma once
// Test isolation: every test process runs against its own temporary folder.
// Before any test runs, the common main points the registry store, the INI
// directory, the event log, the XDG folders and the module search path at
// that folder, unless ctest already set them for a scenario.
#include <string>

namespace vextest {

// The process's temporary folder (created before main's tests run).
const std::string& tempDir();

// A fresh, empty sub-folder of tempDir() for one test.
std::string makeSubDir(const std::string& hint);

// Writes a whole file (creating parent folders).
void writeFile(const std::string& path, const std::string& bytes);

// Reads a whole file; empty when it does not exist.
std::string readFile(const std::string& path);

// Sets up the isolation; called once by the common main.
void setUpIsolation();
void tearDownIsolation();

} // namespace vextest
