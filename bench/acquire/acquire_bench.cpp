// The hand-off: CPU per acquired frame through the library with the
// simulating module in free-run (as fast as frames are taken). Each
// iteration completes one acquisition, wraps the module's image as an
// acquired image and releases it, which returns its memory to the pool the
// module fills. Reported per frame: the client thread's CPU (the library's
// own cost: completion, wrap, release), the whole process's CPU (module
// thread included) and frames per second; beside them memset and memcpy of
// the same bytes, the physical limit of a module that writes every pel.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "acq/board/board.h"
#include "acq/board/frame_grabber.h"
#include "acq/fifo/acq_fifo.h"
#include "acq/vidfmt/video_format.h"
#include "platform/env/env.h"
#include "platform/time/clock.h"
#include "sim/control/vexsim_control.h"
#include "std/pelbuf/pel_root_pool.h"

namespace {

struct Size {
    int32_t width, height;
    const char16_t* format;
};
constexpr Size kSizes[] = {{640, 480, u"Bench 640x480"}, {2048, 2048, u"Bench 2048x2048"}};

std::string moduleFile() { return std::string(VEX_BENCH_BIN_DIR) + "/simvexnv2400d_.so"; }

vexsim::Control& sim() {
    static vexsim::Control control(moduleFile());
    return control;
}

// sizeIndex, pool images, fill (0: the stamp only, 1: every pel).
void BM_acquire(benchmark::State& state) {
    const Size& size = kSizes[state.range(0)];
    const int32_t images = static_cast<int32_t>(state.range(1));
    const bool fill = state.range(2) != 0;
    ccFrameGrabber& grabber = dynamic_cast<ccFrameGrabber&>(ccBoard::board(0));
    try {
        sim().run(fill ? "fifo fill pattern" : "fifo fill none");
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }

    const int32_t bytes = size.width * size.height;
    ccPtrHandle<ccPelRootPool> pool(new ccBasicPelRootPool(bytes * images, 4096));
    ccAcqFifoPtrh fifo = cfGetVideoFormat(size.format).newAcqFifo(grabber, 1);
    fifo->impl().setPelRootPool(pool);
    fifo->trigger().setModel(ccTriggerModel::freeRunModel());
    ccAcqFifo::CompleteArgs args;
    args.timeout = 10;

    // Warm up: the pool's size class and the module's image objects.
    for (int i = 0; i < 2 * images; ++i) fifo->completeAcq(args);

    int64_t frames = 0;
    const int64_t thread0 = plat::threadCpuNanoseconds();
    const int64_t process0 = plat::processCpuNanoseconds();
    const int64_t wall0 = plat::perfCounter();
    for (auto _ : state) {
        ccAcqImagePtrh image = fifo->completeAcq(args);
        benchmark::DoNotOptimize(image->rawBuffer());
        ++frames;
    }
    const double thread = static_cast<double>(plat::threadCpuNanoseconds() - thread0) / 1e3;
    const double process = static_cast<double>(plat::processCpuNanoseconds() - process0) / 1e3;
    const double wall = static_cast<double>(plat::perfCounter() - wall0) / 1e9;
    fifo->trigger().setEnabled(false);
    fifo = ccAcqFifoPtrh();

    state.counters["cpu_us_per_frame"] = thread / static_cast<double>(frames);
    state.counters["process_cpu_us_per_frame"] = process / static_cast<double>(frames);
    state.counters["fps"] = static_cast<double>(frames) / wall;
    state.SetBytesProcessed(frames * bytes);
    state.SetLabel(fill ? "module writes every pel" : "module writes the stamp only");
}

void acquireArgs(benchmark::internal::Benchmark* b) {
    for (int64_t sizeIndex : {0, 1})
        for (int64_t images : {4, 8, 16})
            for (int64_t fill : {0, 1}) b->Args({sizeIndex, images, fill});
}
BENCHMARK(BM_acquire)->Apply(acquireArgs)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The physical limit: writing (memset) or copying (memcpy) one frame's bytes.
void BM_memset(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(1));
    std::vector<uint8_t> frame(bytes);
    int v = 0;
    for (auto _ : state) {
        std::memset(frame.data(), ++v, bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["cpu_us_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_memset)->Args({640, 480})->Args({2048, 2048})->Unit(benchmark::kMicrosecond);

void BM_memcpy(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(1));
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["cpu_us_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_memcpy)->Args({640, 480})->Args({2048, 2048})->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // The benchmark's own rig, and no user settings: a private registry
    // store and INI folder under the temporary directory.
    const std::string tmp = plat::getEnvUtf8("TMPDIR").value_or("/tmp") + "/vex_bench_acquire";
    plat::setEnvUtf8("VEXPLAT_REGISTRY", tmp + "/registry.reg");
    plat::setEnvUtf8("VEXPLAT_WINDIR", tmp);
    plat::setEnvUtf8("VEXORA_SYSTEM_PATH", VEX_BENCH_BIN_DIR);
    plat::setEnvUtf8("VEXSIM_CONFIG_TEXT",
                     "[module]\nrig = default\nlog_calls = 0\n"
                     "[format \"Bench 640x480\"]\nwidth = 640\nheight = 480\nbits = 8\nkind = 0\n"
                     "[format \"Bench 2048x2048\"]\nwidth = 2048\nheight = 2048\nbits = 8\nkind = 0\n"
                     "[fifo]\nframe_rate = 0\nqueue_depth = 64\n");
    if (ccBoard::boardCount() < 1) {
        std::fprintf(stderr, "vex_bench_acquire: the simulating module presents no board\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
