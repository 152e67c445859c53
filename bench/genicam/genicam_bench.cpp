// CPU per frame of the GenICam module through the library beside Aravis's
// own stream loop, in the same run, with the same kind of device (Aravis's
// in-process fake camera, at its highest frame rate, free run), the same
// number of stream buffers (8) and the same frame size:
//   BM_genicam_aravis/S   a stream of Aravis alone: pop a buffer, push it back;
//   BM_genicam_library/S  the module through the library: complete an
//                         acquisition (written by Aravis straight into a
//                         pool image), wrap it as an image, release it.
// S is 0 for 640x480, 1 for 2048x2048 (Mono8). The counters are per frame,
// in microseconds (bench/support/frame_meter.h): process_cpu_us_per_frame
// is the figure to compare (every thread: the fake camera's, Aravis's, the
// module's, the client's).
#include <arv.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>

#include "acq/board/board.h"
#include "acq/board/frame_grabber.h"
#include "acq/fifo/acq_fifo.h"
#include "acq/fifo/acq_fifo_impl.h"
#include "acq/module/module_interface.h"
#include "acq/vidfmt/video_format.h"
#include "bench/support/frame_meter.h"
#include "std/pelbuf/pel_rect.h"
#include "std/pelbuf/pel_root_pool.h"

namespace {

struct Size {
    int32_t width, height;
};
constexpr Size kSizes[] = {{640, 480}, {2048, 2048}};
constexpr int kBuffers = 8;
constexpr const char16_t* kFormat = u"Fake Mono8 2048x2048";

// Minor page faults of the process: memory that is not reused shows here.
int64_t minorFaults() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}
void reportFaults(benchmark::State& state, int64_t since, int64_t frames) {
    state.counters["faults_per_frame"] =
        static_cast<double>(minorFaults() - since) / static_cast<double>(frames > 0 ? frames : 1);
}

void BM_genicam_aravis(benchmark::State& state) {
    const Size& size = kSizes[state.range(0)];
    GError* e = nullptr;
    ArvDevice* device = arv_fake_device_new("BENCH", &e);
    ArvCamera* camera = device != nullptr ? arv_camera_new_with_device(device, &e) : nullptr;
    if (camera == nullptr) {
        state.SkipWithError("no fake camera");
        return;
    }
    arv_camera_set_region(camera, 0, 0, size.width, size.height, nullptr);
    arv_camera_set_pixel_format(camera, ARV_PIXEL_FORMAT_MONO_8, nullptr);
    arv_camera_clear_triggers(camera, nullptr);
    arv_camera_set_float(camera, "AcquisitionFrameRate", 1000.0, nullptr);
    const size_t payload = arv_camera_get_payload(camera, nullptr);
    ArvStream* stream = arv_camera_create_stream(camera, nullptr, nullptr, nullptr);
    for (int i = 0; i < kBuffers; ++i) arv_stream_push_buffer(stream, arv_buffer_new_allocate(payload));
    arv_camera_start_acquisition(camera, nullptr);
    for (int i = 0; i < 2 * kBuffers; ++i)
        if (ArvBuffer* b = arv_stream_timeout_pop_buffer(stream, 1000000)) arv_stream_push_buffer(stream, b);
    const vexbench::FrameMeter meter;
    const int64_t faults = minorFaults();
    int64_t frames = 0;
    for (auto _ : state) {
        ArvBuffer* b = arv_stream_timeout_pop_buffer(stream, 10000000);
        if (b == nullptr) {
            state.SkipWithError("no frame within 10 s");
            break;
        }
        benchmark::DoNotOptimize(arv_buffer_get_data(b, nullptr));
        arv_stream_push_buffer(stream, b);
        ++frames;
    }
    meter.report(state, frames);
    reportFaults(state, faults, frames);
    arv_camera_stop_acquisition(camera, nullptr);
    g_object_unref(stream);
    g_object_unref(camera);
    g_object_unref(device);
    state.SetLabel("Aravis alone, 8 buffers");
}

void BM_genicam_library(benchmark::State& state) {
    const Size& size = kSizes[state.range(0)];
    int64_t frames = 0;
    try {
        ccFrameGrabber& grabber = dynamic_cast<ccFrameGrabber&>(ccBoard::board(0));
        ccPtrHandle<ccPelRootPool> pool(new ccBasicPelRootPool(size.width * size.height * kBuffers * 2, 4096));
        ccAcqFifoPtrh fifo = cfGetVideoFormat(kFormat).newAcqFifo(grabber, 1);
        fifo->impl().setPelRootPool(pool);
        fifo->impl().setROI(ccPelRect(0, 0, size.width, size.height));
        fifo->impl().sendSetting(vexmod::kSetMinTriggerPeriod, -1, 0.001, true);
        fifo->trigger().setModel(ccTriggerModel::freeRunModel());
        ccAcqFifo::CompleteArgs args;
        args.timeout = 10;
        for (int i = 0; i < 2 * kBuffers; ++i) fifo->completeAcq(args);
        const vexbench::FrameMeter meter;
        const int64_t faults = minorFaults();
        for (auto _ : state) {
            ccAcqImagePtrh image = fifo->completeAcq(args);
            benchmark::DoNotOptimize(image->rawBuffer());
            ++frames;
        }
        meter.report(state, frames);
        reportFaults(state, faults, frames);
        fifo->trigger().setEnabled(false);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.SetLabel("through the library, 8 buffers over pool images");
}

BENCHMARK(BM_genicam_aravis)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_genicam_library)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // The GenICam module alone in its folder, over one fake camera.
    ::setenv("VEXORA_SYSTEM_PATH", (std::string(VEX_BENCH_BIN_DIR) + "/genicam").c_str(), 1);
    ::setenv("VEXGENICAM_CONFIG_TEXT", "camera = fake\nbuffers = 8", 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
