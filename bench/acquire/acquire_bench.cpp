// The hand-off: CPU per acquired frame through the library with the
// simulating module in free run (as fast as frames are taken) and paced by
// its frame clock (1000 frames/s). Each iteration completes one acquisition,
// wraps the module's image as an acquired image and releases it, which
// returns its memory to the pool the module fills. Reported per frame, in
// microseconds: cpu_us_per_frame, the CPU of the client thread (the one that
// runs the loop: the library's own cost of completion, wrap and release, the
// wait included); process_cpu_us_per_frame, the CPU of the whole process
// (the module's worker thread included); and fps. Beside them memset and
// memcpy of the same bytes over as many rotating buffers as the pool holds:
// the physical limit of a module that writes every pel.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "acq/board/board.h"
#include "acq/board/frame_grabber.h"
#include "acq/fifo/acq_fifo.h"
#include "acq/vidfmt/video_format.h"
#include "bench/support/frame_meter.h"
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

// A FIFO of the benchmark's rig over its own pool of `images` frames, in
// free run, warmed up (the pool's size class and the module's objects).
struct BenchFifo {
    ccPtrHandle<ccPelRootPool> pool;
    ccAcqFifoPtrh fifo;

    BenchFifo(const Size& size, int32_t images) {
        ccFrameGrabber& grabber = dynamic_cast<ccFrameGrabber&>(ccBoard::board(0));
        pool = ccPtrHandle<ccPelRootPool>(new ccBasicPelRootPool(size.width * size.height * images, 4096));
        fifo = cfGetVideoFormat(size.format).newAcqFifo(grabber, 1);
        fifo->impl().setPelRootPool(pool);
        fifo->trigger().setModel(ccTriggerModel::freeRunModel());
        ccAcqFifo::CompleteArgs args;
        args.timeout = 10;
        for (int i = 0; i < 2 * images; ++i) fifo->completeAcq(args);
    }
    ~BenchFifo() {
        fifo->trigger().setEnabled(false);
        fifo = ccAcqFifoPtrh();
    }
};

// Completes and releases one acquisition per iteration.
int64_t acquireLoop(benchmark::State& state, ccAcqFifo& fifo) {
    ccAcqFifo::CompleteArgs args;
    args.timeout = 10;
    int64_t frames = 0;
    for (auto _ : state) {
        ccAcqImagePtrh image = fifo.completeAcq(args);
        benchmark::DoNotOptimize(image->rawBuffer());
        ++frames;
    }
    return frames;
}

bool control(benchmark::State& state, const char* command) {
    try {
        sim().run(command);
        return true;
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return false;
    }
}

// Free run, as fast as frames are taken. sizeIndex, pool images, fill (0:
// the stamp only, 1: every pel).
void BM_acquire(benchmark::State& state) {
    const Size& size = kSizes[state.range(0)];
    const int32_t images = static_cast<int32_t>(state.range(1));
    const bool fill = state.range(2) != 0;
    if (!control(state, fill ? "fifo fill pattern" : "fifo fill none") || !control(state, "fifo rate 0")) return;
    BenchFifo bench(size, images);
    const vexbench::FrameMeter meter;
    const int64_t frames = acquireLoop(state, *bench.fifo);
    meter.report(state, frames);
    // Bytes per second only for the bytes the module wrote: every pel.
    if (fill) state.SetBytesProcessed(frames * size.width * size.height);
    state.SetLabel(fill ? "module writes every pel" : "module writes the stamp only");
}

void acquireArgs(benchmark::internal::Benchmark* b) {
    for (int64_t sizeIndex : {0, 1})
        for (int64_t images : {4, 8, 16})
            for (int64_t fill : {0, 1}) b->Args({sizeIndex, images, fill});
}
BENCHMARK(BM_acquire)->Apply(acquireArgs)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Paced by the module's frame clock at 1000 frames/s, the stamp only: the
// CPU a client spends per frame at a camera's rate (the wait included).
// sizeIndex, pool images.
void BM_acquire_paced(benchmark::State& state) {
    const Size& size = kSizes[state.range(0)];
    const int32_t images = static_cast<int32_t>(state.range(1));
    if (!control(state, "fifo fill none") || !control(state, "fifo rate 1000")) return;
    int64_t frames = 0;
    {
        BenchFifo bench(size, images);
        const vexbench::FrameMeter meter;
        frames = acquireLoop(state, *bench.fifo);
        meter.report(state, frames);
    }
    control(state, "fifo rate 0");
    state.SetLabel("1000 frames/s, module writes the stamp only");
}

void pacedArgs(benchmark::internal::Benchmark* b) {
    for (int64_t sizeIndex : {0, 1})
        for (int64_t images : {4, 8, 16}) b->Args({sizeIndex, images});
}
BENCHMARK(BM_acquire_paced)->Apply(pacedArgs)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Manual starts paced by the module ("fifo pace on") at 200 frames/s: each
// iteration starts a frame with its ticket and completes it. The fps
// counter shows the frame period honoured (about 200; a module that does not
// pace gives thousands). Stamp only, 640x480, 4 pool images.
void BM_acquire_started_paced(benchmark::State& state) {
    if (!control(state, "fifo fill none") || !control(state, "fifo rate 200") || !control(state, "fifo pace on")) return;
    int64_t frames = 0;
    {
        BenchFifo bench(kSizes[0], 4);
        bench.fifo->trigger().setModel(ccTriggerModel::manualModel());
        bench.fifo->flush(); // the free-run frames of the warm-up
        ccAcqFifo::CompleteArgs args;
        args.timeout = 10;
        const vexbench::FrameMeter meter;
        int32_t ticket = 0;
        for (auto _ : state) {
            bench.fifo->start(++ticket);
            ccAcqImagePtrh image = bench.fifo->completeAcq(args);
            benchmark::DoNotOptimize(image->rawBuffer());
            ++frames;
        }
        meter.report(state, frames);
    }
    control(state, "fifo pace config");
    control(state, "fifo rate 0");
    state.SetLabel("manual starts paced at 200 frames/s, module writes the stamp only");
}
BENCHMARK(BM_acquire_started_paced)->UseRealTime()->Unit(benchmark::kMicrosecond);

// What this machine charges for pacing at all, with no library and no module
// (the floor under BM_acquire_paced): a thread woken by a 1 ms clock
// (BM_paced_floor/0: one timed wake per frame, the least a paced delivery can
// cost), and such a thread handing each tick to the benchmark thread over a
// condition variable (BM_paced_floor/1: a clock thread and a waiting client,
// as a module's clock and its client).
void BM_paced_floor(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kPeriod = std::chrono::milliseconds(1);
    int64_t frames = 0;
    if (state.range(0) == 0) {
        const vexbench::FrameMeter meter;
        auto next = Clock::now();
        for (auto _ : state) {
            next += kPeriod;
            std::this_thread::sleep_until(next);
            ++frames;
        }
        meter.report(state, frames);
        state.SetLabel("one timed wake per frame");
        return;
    }
    std::mutex m;
    std::condition_variable ticked;
    int64_t ticks = 0;
    bool stop = false;
    const vexbench::FrameMeter meter;
    std::thread clock([&] {
        auto next = Clock::now();
        for (;;) {
            next += kPeriod;
            std::this_thread::sleep_until(next);
            {
                std::lock_guard g(m);
                if (stop) return;
                ++ticks;
            }
            ticked.notify_one();
        }
    });
    int64_t seen = 0;
    for (auto _ : state) {
        std::unique_lock l(m);
        ticked.wait(l, [&] { return ticks != seen; });
        frames += ticks - seen; // ticks that came while the client ran count too
        seen = ticks;
    }
    {
        std::lock_guard g(m);
        stop = true;
    }
    clock.join();
    meter.report(state, frames);
    state.SetLabel("clock thread hands each tick to a waiting thread");
}
BENCHMARK(BM_paced_floor)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The physical limit of a module that writes every pel: writing (memset) or
// copying (memcpy) one frame's bytes, rotating over as many frame buffers as
// the pool has (as a module fills them in turn). width, height, buffers.
std::vector<std::vector<uint8_t>> frameBuffers(size_t bytes, int64_t count, uint8_t value) {
    return std::vector<std::vector<uint8_t>>(static_cast<size_t>(count), std::vector<uint8_t>(bytes, value));
}

void BM_memset(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(1));
    auto frames = frameBuffers(bytes, state.range(2), 0);
    size_t next = 0;
    int v = 0;
    const vexbench::FrameMeter meter;
    for (auto _ : state) {
        std::memset(frames[next].data(), ++v, bytes);
        benchmark::ClobberMemory();
        next = (next + 1) % frames.size();
    }
    meter.report(state, static_cast<int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void BM_memcpy(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(1));
    auto from = frameBuffers(bytes, state.range(2), 1);
    auto to = frameBuffers(bytes, state.range(2), 0);
    size_t next = 0;
    const vexbench::FrameMeter meter;
    for (auto _ : state) {
        std::memcpy(to[next].data(), from[next].data(), bytes);
        benchmark::ClobberMemory();
        next = (next + 1) % to.size();
    }
    meter.report(state, static_cast<int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void boundArgs(benchmark::internal::Benchmark* b) {
    for (const Size& size : kSizes)
        for (int64_t buffers : {4, 8, 16}) b->Args({size.width, size.height, buffers});
}
BENCHMARK(BM_memset)->Apply(boundArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_memcpy)->Apply(boundArgs)->Unit(benchmark::kMicrosecond);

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
