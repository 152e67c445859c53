// Taking a root of a pel root pool and giving it back, against malloc and
// free of the same size: the cached path (the usual one during acquisition)
// and the path that cuts a new root from the arena each time. Also a root
// that owns its storage (a converted image), made, written once and dropped,
// against malloc, writing and free of the same bytes: large ones reuse
// recently freed blocks, so the write does not fault fresh pages in.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "std/pelbuf/pel_buffer.h"
#include "std/pelbuf/pel_root_pool.h"

namespace {

void BM_PoolTakeReturnCached(benchmark::State& state) {
    const int32_t side = static_cast<int32_t>(state.range(0));
    ccPtrHandle<ccBasicPelRootPool> pool(new ccBasicPelRootPool(64 * 1024 * 1024, 4096));
    const int32_t cls = pool->findSizeClass(side, side, typeid(unsigned char));
    for (auto _ : state) {
        ccPtrHandle<cc_PelRoot> root(pool->takeRoot(cls)); // given back at the end of the iteration
        benchmark::DoNotOptimize(root.rep());
    }
}
BENCHMARK(BM_PoolTakeReturnCached)->Arg(640)->Arg(2048);

void BM_PoolCutAndFree(benchmark::State& state) {
    const int32_t side = static_cast<int32_t>(state.range(0));
    ccPtrHandle<ccBasicPelRootPool> pool(new ccBasicPelRootPool(64 * 1024 * 1024, 4096));
    const int32_t cls = pool->findSizeClass(side, side, typeid(unsigned char));
    for (auto _ : state) {
        {
            ccPtrHandle<cc_PelRoot> root(pool->takeRoot(cls));
            benchmark::DoNotOptimize(root.rep());
        }
        pool->flushCache(); // the next take cuts a new root
    }
}
BENCHMARK(BM_PoolCutAndFree)->Arg(640)->Arg(2048);

void BM_MallocFree(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* p = std::malloc(bytes);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}
BENCHMARK(BM_MallocFree)->Arg(640)->Arg(2048);

void BM_OwnedRootWriteRelease(benchmark::State& state) {
    const auto side = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        ccPelBuffer<unsigned char> image(side, side, 32);
        std::memset(image.rowPointer(0), 1, static_cast<size_t>(image.pitch()) * static_cast<size_t>(side));
        benchmark::DoNotOptimize(image.rowPointer(0));
    }
}
BENCHMARK(BM_OwnedRootWriteRelease)->Arg(640)->Arg(2048)->Arg(4096);

void BM_MallocWriteFree(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* p = std::malloc(bytes);
        std::memset(p, 1, bytes);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}
BENCHMARK(BM_MallocWriteFree)->Arg(640)->Arg(2048)->Arg(4096);

} // namespace
