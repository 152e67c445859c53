#pragma once
// Shared by the fuzz targets: the check that turns a broken invariant into a
// finding (a message and an abort, which libFuzzer keeps as a reproducer),
// the process's private folders (the test main's isolation: registry store,
// INI folder, event log and module path under one temporary folder, removed
// at exit) and whole-file helpers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexfuzz {

// Prints what broke and aborts.
[[noreturn]] void finding(const char* what);
inline void require(bool ok, const char* what) {
    if (!ok) finding(what);
}

// Points the platform layer at a private temporary folder (once per
// process); the folder goes at exit. Variables already set are kept.
void isolate();

// The private folder (isolate() first).
const std::string& tempDir();

// The folder of the running fuzz target (the build's bin folder, where the
// simulating module and the message catalogues are).
std::string binDir();

// Bulk byte work of a target's own checks (reading every pel of an image,
// filling a fake's memory) carries no coverage feedback: the comparisons of
// its loops would only cost time (per byte) and teach the fuzzer nothing.
// The address sanitizer still checks every byte it touches.
#if defined(__clang__)
#define VEXFUZZ_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define VEXFUZZ_NO_COVERAGE
#endif

// The sum of n bytes (each one read).
VEXFUZZ_NO_COVERAGE inline uint32_t sumBytes(const uint8_t* p, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += p[i];
    return sum;
}

// p[i] = start + i * step.
VEXFUZZ_NO_COVERAGE inline void fillRamp(uint8_t* p, size_t n, uint8_t start, uint8_t step) {
    for (size_t i = 0; i < n; ++i) p[i] = uint8_t(start + i * step);
}

// Writes / reads a whole file; readFile gives "" for a missing file.
void writeFile(const std::string& path, std::string_view bytes);
std::string readFile(const std::string& path);

} // namespace vexfuzz
