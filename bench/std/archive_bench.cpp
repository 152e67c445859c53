// Archive throughput for a large array of primitives (8 MiB of doubles),
// written into and read from memory, in the host's byte order (block copy)
// and in the other one (every value swapped), and value by value.
#include <benchmark/benchmark.h>

#include <vector>

#include "std/persist/archive.h"

namespace {

// 1 << 20 = 1,048,576 doubles, which at 8 bytes each makes the 8 MiB.
constexpr size_t kCount = size_t{1} << 20;

// i * 0.5 is exact in a double, so element 3, for example, holds exactly 1.5.
std::vector<double> values() {
    std::vector<double> v(kCount);
    for (size_t i = 0; i < kCount; ++i) v[i] = static_cast<double>(i) * 0.5;
    return v;
}

// The bytes are built once, before the timed loop, so the read benchmarks time only the reading.
std::vector<uint8_t> written(uint8_t order) {
    std::vector<double> v = values();
    ccMemoryOutArchive out(false, order);
    out.archiveArray(v.data(), v.size());
    return out.finish();
}

void BM_ArchiveWriteDoubleArray(benchmark::State& state) {
    // The argument is 1 or 0, reported under the name littleEndian; it chooses the byte order the
    // archive writes.
    const auto order = static_cast<uint8_t>(state.range(0));
    std::vector<double> v = values();
    for (auto _ : state) {
        ccMemoryOutArchive out(false, order);
        // Reserving first keeps buffer growth (reallocation and copying) out of the timing; the 16
        // bytes are slack beyond the payload.
        out.streamBuf().reserve(kCount * sizeof(double) + 16);
        out.archiveArray(v.data(), v.size());
        benchmark::DoNotOptimize(out.bytes().data());
    }
    // Only the payload is counted: 8 MiB per iteration.
    state.SetBytesProcessed(state.iterations() * int64_t(kCount * sizeof(double)));
}
BENCHMARK(BM_ArchiveWriteDoubleArray)->Arg(1)->Arg(0)->ArgName("littleEndian");

void BM_ArchiveReadDoubleArray(benchmark::State& state) {
    const auto order = static_cast<uint8_t>(state.range(0));
    const std::vector<uint8_t> bytes = written(order);
    std::vector<double> v(kCount);
    for (auto _ : state) {
        // A new archive on each iteration starts reading from the first byte again.
        ccMemoryArchive in(bytes.data(), bytes.size(), false);
        in.archiveArray(v.data(), v.size());
        benchmark::DoNotOptimize(v.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kCount * sizeof(double)));
}
BENCHMARK(BM_ArchiveReadDoubleArray)->Arg(1)->Arg(0)->ArgName("littleEndian");

void BM_ArchiveWriteDoublesOneByOne(benchmark::State& state) {
    std::vector<double> v = values();
    for (auto _ : state) {
        ccMemoryOutArchive out(false, 1);
        out.streamBuf().reserve(kCount * sizeof(double) + 16);
        // One call per value, so the difference from archiveArray is the cost of each call.
        for (double& d : v) out.archive(d);
        benchmark::DoNotOptimize(out.bytes().data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kCount * sizeof(double)));
}
BENCHMARK(BM_ArchiveWriteDoublesOneByOne);

void BM_ArchiveReadDoublesOneByOne(benchmark::State& state) {
    // Only order 1 is written here; the per-value read is not measured in the other order.
    const std::vector<uint8_t> bytes = written(1);
    std::vector<double> v(kCount);
    for (auto _ : state) {
        ccMemoryArchive in(bytes.data(), bytes.size(), false);
        for (double& d : v) in.archive(d);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kCount * sizeof(double)));
}
BENCHMARK(BM_ArchiveReadDoublesOneByOne);

} // namespace
