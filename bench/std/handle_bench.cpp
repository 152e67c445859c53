// Costs of the foundation's hot primitives: copying and releasing a counted
// handle, and an uncontended critical section, each against the standard
// library's nearest equivalent.
#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>

#include "std/handle/ptr_handle.h"
#include "std/handle/rep_base.h"
#include "std/thread/critical_section.h"

namespace {

struct Payload : ccRepBase {
    int value = 7;
};

void BM_PtrHandleCopyRelease(benchmark::State& state) {
    ccPtrHandle<Payload> h(new Payload);
    for (auto _ : state) {
        ccPtrHandle<Payload> copy(h);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_PtrHandleCopyRelease);
// One handle per thread over a shared rep: the count is contended.
BENCHMARK(BM_PtrHandleCopyRelease)->Threads(2);

void BM_SharedPtrCopyRelease(benchmark::State& state) {
    auto h = std::make_shared<int>(7);
    for (auto _ : state) {
        std::shared_ptr<int> copy(h);
        benchmark::DoNotOptimize(copy);
    }
}
// In a process with one thread libstdc++ counts without atomics; the
// two-thread run is the like-for-like comparison.
BENCHMARK(BM_SharedPtrCopyRelease);
BENCHMARK(BM_SharedPtrCopyRelease)->Threads(2);

void BM_PtrHandleCreateDispose(benchmark::State& state) {
    for (auto _ : state) {
        ccPtrHandle<Payload> h(new Payload);
        benchmark::DoNotOptimize(h);
    }
}
BENCHMARK(BM_PtrHandleCreateDispose);

void BM_CriticalSectionUncontended(benchmark::State& state) {
    ccCriticalSection cs;
    int counter = 0;
    for (auto _ : state) {
        ccCriticalSectionLock lock(cs);
        benchmark::DoNotOptimize(++counter);
    }
}
BENCHMARK(BM_CriticalSectionUncontended);

void BM_StdMutexUncontended(benchmark::State& state) {
    std::mutex m;
    int counter = 0;
    for (auto _ : state) {
        std::lock_guard lock(m);
        benchmark::DoNotOptimize(++counter);
    }
}
BENCHMARK(BM_StdMutexUncontended);

void BM_CriticalSectionTwoThreads(benchmark::State& state) {
    static ccCriticalSection cs;
    static int counter = 0;
    for (auto _ : state) {
        ccCriticalSectionLock lock(cs);
        benchmark::DoNotOptimize(++counter);
    }
}
BENCHMARK(BM_CriticalSectionTwoThreads)->Threads(2);

} // namespace
