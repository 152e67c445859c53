// The live viewer (vexacq view) against the bare acquisition, over the
// simulating module at 640x480 with the scene fill.
//
// BM_view_idle/0: the bare library loop (complete, release) on a thread of
// its own, the camera paced at 100 frames/s; BM_view_idle/1: the viewer's
// acquisition with no client (complete, publish to the mailbox). Each
// iteration lets one second of frames pass; process_cpu_us_per_frame is the
// whole process's CPU per frame (the module's worker included), encodes the
// JPEG and PNG encodes made meanwhile (0: nothing nobody asked for).
//
// BM_view_client: one HTTP client on 127.0.0.1 fetching the newest frame as
// JPEG, one after the other, the camera at 60 frames/s. Each iteration is
// one frame received: fps is what one client gets at 640x480 (at most the
// camera's 60), encodes_per_frame should be 1; process_cpu_us_per_frame
// includes the module drawing its scene into every frame it delivers.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "acq/board/board.h"
#include "acq/fifo/acq_fifo.h"
#include "acq/fifo/trigger_model.h"
#include "platform/env/env.h"
#include "platform/time/clock.h"
#include "sim/control/vexsim_control.h"
#include "std/except/thread_errors.h"
#include "tools/vexacq/fifo_setup.h"
#include "tools/vexacq/view/frame_encoder.h"
#include "tools/vexacq/view/live_camera.h"
#include "tools/vexacq/view/view_server.h"

namespace {

constexpr const char* kFormat = "Bench 640x480";

vexsim::Control& sim() {
    static vexsim::Control control(std::string(VEX_BENCH_BIN_DIR) + "/simvexnv2400d_.so");
    return control;
}

vexacq::FifoChoice choice() {
    vexacq::FifoChoice c;
    c.format = kFormat;
    c.pixel = "grey8";
    return c;
}

int64_t encodes() {
    const auto& e = vexacq::view::encodeCounters();
    return e.jpeg.load() + e.png.load();
}

void BM_view_idle(benchmark::State& state) {
    sim().run("fifo fill scene");
    sim().run("fifo rate 100");
    const bool viewer = state.range(0) != 0;
    std::atomic<int64_t> frames{0};
    std::atomic<bool> stop{false};
    std::unique_ptr<vexacq::view::LiveCamera> camera;
    std::thread bare;
    ccAcqFifoPtrh fifo;
    if (viewer) {
        camera = std::make_unique<vexacq::view::LiveCamera>(choice(), "freerun", std::vector<std::string>{});
    } else {
        fifo = vexacq::openFifo(choice(), true);
        fifo->props().setTimeout(0.05);
        fifo->trigger().setModel(ccTriggerModel::freeRunModel());
        fifo->trigger().setEnabled(true);
        bare = std::thread([&] {
            ccAcqFifo::CompleteArgs args;
            args.timeout = 0.05;
            while (!stop) {
                try {
                    ccAcqImagePtrh image = fifo->completeAcq(args);
                    if (image) frames.fetch_add(1, std::memory_order_relaxed);
                } catch (const ccTimeoutDefs::Expired&) {
                }
            }
        });
    }
    auto count = [&] { return viewer ? camera->frames().published() : frames.load(); };
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // warm-up
    const int64_t frames0 = count(), encodes0 = encodes(), cpu0 = plat::processCpuNanoseconds();
    for (auto _ : state) std::this_thread::sleep_for(std::chrono::seconds(1));
    const int64_t n = count() - frames0;
    const double cpuUs = static_cast<double>(plat::processCpuNanoseconds() - cpu0) / 1e3;
    state.counters["frames"] = static_cast<double>(n);
    state.counters["process_cpu_us_per_frame"] = cpuUs / static_cast<double>(n > 0 ? n : 1);
    state.counters["encodes"] = static_cast<double>(encodes() - encodes0);
    state.SetLabel(viewer ? "viewer, no client" : "bare acquisition");
    stop = true;
    if (bare.joinable()) bare.join();
    if (fifo) {
        fifo->trigger().setEnabled(false);
        fifo->flush();
    }
}
BENCHMARK(BM_view_idle)->Arg(0)->Arg(1)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_view_client(benchmark::State& state) {
    sim().run("fifo fill scene");
    sim().run("fifo rate 60");
    vexacq::view::LiveCamera camera(choice(), "freerun", {});
    vexacq::view::ViewOptions options;
    options.port = 0;
    vexacq::view::ViewServer server(camera, options);
    const int port = server.start();
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(5);
    client.set_keep_alive(true);
    int64_t last = 0, frames = 0, bytes = 0;
    const int64_t encodes0 = encodes(), cpu0 = plat::processCpuNanoseconds(), wall0 = plat::perfCounter();
    for (auto _ : state) {
        auto r = client.Get("/api/frame.jpg?after=" + std::to_string(last) + "&wait=2");
        if (!r || r->status != 200) {
            state.SkipWithError("no frame from the viewer");
            break;
        }
        last = std::stoll(r->get_header_value("X-Frame-Number"));
        bytes += static_cast<int64_t>(r->body.size());
        ++frames;
    }
    const double wall = static_cast<double>(plat::perfCounter() - wall0) / static_cast<double>(plat::perfFrequency());
    const double n = static_cast<double>(frames > 0 ? frames : 1);
    state.counters["fps"] = static_cast<double>(frames) / wall;
    state.counters["process_cpu_us_per_frame"] = static_cast<double>(plat::processCpuNanoseconds() - cpu0) / 1e3 / n;
    state.counters["encodes_per_frame"] = static_cast<double>(encodes() - encodes0) / n;
    state.counters["jpeg_bytes"] = static_cast<double>(bytes) / n;
    state.SetLabel("640x480 grey, one client");
    server.stop();
}
BENCHMARK(BM_view_client)->UseRealTime()->MinTime(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The benchmark's own rig, and no user settings.
    const std::string tmp = plat::getEnvUtf8("TMPDIR").value_or("/tmp") + "/vex_bench_view";
    plat::setEnvUtf8("VEXPLAT_REGISTRY", tmp + "/registry.reg");
    plat::setEnvUtf8("VEXPLAT_WINDIR", tmp);
    plat::setEnvUtf8("VEXORA_SYSTEM_PATH", VEX_BENCH_BIN_DIR);
    plat::setEnvUtf8("VEXSIM_CONFIG_TEXT",
                     "[module]\nrig = default\nlog_calls = 0\n"
                     "[format \"Bench 640x480\"]\nwidth = 640\nheight = 480\nbits = 8\nkind = 0\n"
                     "[fifo]\nframe_rate = 100\nfill = scene\nqueue_depth = 16\n");
    if (ccBoard::boardCount() < 1) {
        std::fprintf(stderr, "vex_bench_view: the simulating module presents no board\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
