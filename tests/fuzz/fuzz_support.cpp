/*
 * Gives the fuzz targets a check that aborts on a finding, a private temporary folder set up once
 * per process and removed at exit, the running executable's folder, and whole-file helpers.
 * isolate() must run before tempDir() is used; a failed writeFile goes through require and so
 * aborts as a finding.
 */
#include "tests/fuzz/fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/support/temp_env.h"

namespace vexfuzz {

void finding(const char* what) {
    std::fprintf(stderr, "fuzz finding: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

void isolate() {
    // The static flag turns later calls into no-ops, so the isolation and its exit-time teardown
    // are registered once.
    static bool done = false;
    if (done) return;
    done = true;
    // Memory-backed files when the machine has them: the store and files
    // written on every input are then no disk traffic.
    struct stat shm {};
    if (::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && ::access("/dev/shm", W_OK) == 0)
        ::setenv("TMPDIR", "/dev/shm", 0);
    vextest::setUpIsolation();
    std::atexit([] { vextest::tearDownIsolation(); });
}

const std::string& tempDir() { return vextest::tempDir(); }

std::string binDir() {
    char buf[4096];
    // readlink writes no terminating NUL, so the string is built from the returned length. On
    // failure the current directory "." is used.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    return std::filesystem::path(std::string(buf, static_cast<size_t>(n))).parent_path().string();
}

void writeFile(const std::string& path, std::string_view bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    require(f != nullptr, "cannot create a file in the private folder");
    // The write result is kept rather than checked at once, so the file is still closed before
    // either failure is reported.
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    require(std::fclose(f) == 0 && ok, "cannot write a file in the private folder");
}

std::string readFile(const std::string& path) {
    std::string out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

} // namespace vexfuzz
