// Linear transforms are made and dropped for every acquired image: the fixed
// block allocator against the general heap (plain global new/delete of the
// same class).
#include <benchmark/benchmark.h>

#include <vector>

#include "std/math/xform.h"

namespace {

void BM_LinearXformBlockAllocator(benchmark::State& state) {
    for (auto _ : state) {
        auto* x = new cc2XformLinear(2, 0, 0, 3, 10, 20);
        benchmark::DoNotOptimize(x);
        delete x;
    }
}
BENCHMARK(BM_LinearXformBlockAllocator);
BENCHMARK(BM_LinearXformBlockAllocator)->Threads(2);

void BM_LinearXformHeap(benchmark::State& state) {
    for (auto _ : state) {
        auto* x = ::new cc2XformLinear(2, 0, 0, 3, 10, 20);
        benchmark::DoNotOptimize(x);
        ::delete x;
    }
}
BENCHMARK(BM_LinearXformHeap);
BENCHMARK(BM_LinearXformHeap)->Threads(2);

// Many alive at once (a queue of acquired images), then all dropped.
void BM_LinearXformBlockAllocatorBatch(benchmark::State& state) {
    std::vector<cc2XformLinear*> xs(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        for (auto& x : xs) x = new cc2XformLinear(2, 0, 0, 3, 10, 20);
        benchmark::DoNotOptimize(xs.data());
        for (auto* x : xs) delete x;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LinearXformBlockAllocatorBatch)->Arg(1000);

void BM_LinearXformHeapBatch(benchmark::State& state) {
    std::vector<cc2XformLinear*> xs(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        for (auto& x : xs) x = ::new cc2XformLinear(2, 0, 0, 3, 10, 20);
        benchmark::DoNotOptimize(xs.data());
        for (auto* x : xs) ::delete x;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LinearXformHeapBatch)->Arg(1000);

} // namespace
