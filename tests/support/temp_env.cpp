/*
 * Sets up, and later removes, the per-process sandbox the common main wraps around the tests.
 * setUpIsolation makes a unique folder under the system temp directory with mkdtemp and creates
 * fixed sub-folders in it. It then points the platform's environment variables at them. g_temp
 * holds that folder and is read by tempDir and makeSubDir, so both give usable paths only after
 * setUpIsolation. writeFile and readFile move whole files as exact bytes.
 */
#include "tests/support/temp_env.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vextest {
namespace {
// Empty until setUpIsolation runs; tearDownIsolation treats empty as nothing to remove.
std::string g_temp;

void setDefault(const char* name, const std::string& value) {
    // Only fills a variable the environment lacks, so a value ctest set for a scenario is kept.
    if (std::getenv(name) == nullptr) ::setenv(name, value.c_str(), 0);
}
} // namespace

const std::string& tempDir() { return g_temp; }

std::string makeSubDir(const std::string& hint) {
    // One counter for the whole process gives each name its own number even when two tests pass
    // the same hint, e.g. "cfg.0" then "cfg.1"; being atomic, it also does so for concurrent
    // callers.
    static std::atomic<int> counter{0};
    fs::path p = fs::path(g_temp) / (hint + "." + std::to_string(counter++));
    fs::create_directories(p);
    return p.string();
}

void writeFile(const std::string& path, const std::string& bytes) {
    fs::path p(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    // trunc drops any earlier content, and binary keeps the bytes exactly as given.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // A missing file leaves the stream without a buffer, so nothing is inserted and the result is
    // empty.
    s << in.rdbuf();
    return s.str();
}

void setUpIsolation() {
    // mkdtemp replaces the trailing XXXXXX in place, which is why the buffer is changed through
    // data() and then kept as g_temp.
    std::string pattern = (fs::temp_directory_path() / "vextest.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    g_temp = pattern;
    fs::create_directories(fs::path(g_temp) / "windir");
    fs::create_directories(fs::path(g_temp) / "modules");
    fs::create_directories(fs::path(g_temp) / "xdg-config");
    fs::create_directories(fs::path(g_temp) / "xdg-data");
    setDefault("VEXPLAT_REGISTRY", g_temp + "/registry.reg");
    setDefault("VEXPLAT_WINDIR", g_temp + "/windir");
    setDefault("VEXPLAT_EVENTLOG", g_temp + "/eventlog.txt");
    setDefault("VEXORA_SYSTEM_PATH", g_temp + "/modules");
    // Defaults of the platform layer fall under these; never the user's own.
    ::setenv("XDG_CONFIG_HOME", (g_temp + "/xdg-config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (g_temp + "/xdg-data").c_str(), 1);
}

void tearDownIsolation() {
    // VEXTEST_KEEP_TEMP leaves the folder for inspection; the error_code overload keeps a failed
    // removal from throwing at exit.
    if (g_temp.empty() || std::getenv("VEXTEST_KEEP_TEMP") != nullptr) return;
    std::error_code ec;
    fs::remove_all(g_temp, ec);
}

} // namespace vextest
