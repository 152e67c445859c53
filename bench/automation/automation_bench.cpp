// The cost of reaching the library through the automation server: a
// board's Name through the dispatch form by DISPID (what a script pays per
// call once it has the identifier), through the early-bound interface,
// and the library call underneath; and a member that fails (error object,
// catalogue lookup, text).
#include <benchmark/benchmark.h>


#include "acq/board/board_classes.h"
#include "acq/board/frame_grabber.h"
#include "acq/fifo/acq_fifo.h"
#include "acq/fifo/callback_wrap.h"
#include "acq/fifo/trigger_model.h"
#include "acq/vidfmt/video_format.h"
#include "automation/fifo/acq_fifo.h"
#include "platform/com/iface/connection.h"
#include "platform/time/clock.h"
#include "std/pelbuf/pel_root_pool.h"
#include "automation/base/com_error.h"
#include "bench/automation/server_bench.h"
#include "platform/com/client/event_sink.h"
#include "bench/support/frame_meter.h"
#include "platform/com/error/error_info.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"
#include "vexcore/board.h"
#include "vexcore/image.h"
#include "vexcore/settings.h"

namespace {

using namespace plat::com;
using namespace vexcore;

// Filled by runServerBenchmarks in main before any benchmark runs and emptied after the last one.
// The two references below alias its members, so they point at live objects only while benchmarks
// run.
vexbench::ServerBoards g_server;
ComPtr<IVexFrameGrabbers>& g_boards = g_server.boards;
ComPtr<IVexFrameGrabber>& g_board = g_server.board;

// The DISPID is resolved once before the loop. Each iteration therefore times only the
// property-get Invoke, the VARIANT packing of the BSTR and its release. The _by_name variant below
// differs only by repeating the lookup.
void BM_board_name_late(benchmark::State& state) {
    ComPtr<IDispatch> d = g_board.as<IDispatch>();
    OLECHAR name[] = u"Name";
    OLECHAR* names[] = {name};
    DISPID id = 0;
    d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
    // A property get takes no arguments, so both arrays are null with zero counts.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    for (auto _ : state) {
        VARIANT v;
        // VariantInit before Invoke and VariantClear after it free each returned BSTR, so memory
        // stays flat over millions of iterations.
        VariantInit(&v);
        d->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr);
        benchmark::DoNotOptimize(v.bstrVal);
        VariantClear(&v);
    }
}
BENCHMARK(BM_board_name_late)->Unit(benchmark::kNanosecond);

// Same as BM_board_name_late with GetIDsOfNames inside the loop. The difference between the two
// results is the cost of one name lookup per call.
void BM_board_name_late_by_name(benchmark::State& state) {
    ComPtr<IDispatch> d = g_board.as<IDispatch>();
    OLECHAR name[] = u"Name";
    OLECHAR* names[] = {name};
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    for (auto _ : state) {
        DISPID id = 0;
        d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
        VARIANT v;
        VariantInit(&v);
        d->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr);
        benchmark::DoNotOptimize(v.bstrVal);
        VariantClear(&v);
    }
}
BENCHMARK(BM_board_name_late_by_name)->Unit(benchmark::kNanosecond);

// Calls the early-bound getter through the vtable with no VARIANT. The caller owns the returned
// BSTR and frees it on every pass.
void BM_board_name_early(benchmark::State& state) {
    for (auto _ : state) {
        BSTR b = nullptr;
        g_board->get_Name(&b);
        benchmark::DoNotOptimize(b);
        SysFreeString(b);
    }
}
BENCHMARK(BM_board_name_early)->Unit(benchmark::kNanosecond);

void BM_board_name_library(benchmark::State& state) {
    cc2400d& b = cc2400d::board2400d(0);
    for (auto _ : state) {
        // The qualified call runs ccBoard's name() itself without virtual dispatch. A u16string is
        // built and destroyed on every pass.
        std::u16string n = b.ccBoard::name();
        benchmark::DoNotOptimize(n.data());
    }
}
BENCHMARK(BM_board_name_library)->Unit(benchmark::kNanosecond);

void BM_member_failure(benchmark::State& state) {
    for (auto _ : state) {
        // A fresh empty pointer on each pass, so put() never has an earlier value to release.
        ComPtr<IVexFrameGrabber> none;
        HRESULT hr = g_boards->get_Item(99, none.put());
        benchmark::DoNotOptimize(hr);
        ComPtr<IErrorInfo> e;
        // Fetches the thread's error object that the failing get_Item left behind, so the loop
        // times both raising the error and retrieving it.
        GetErrorInfo(0, e.put());
        benchmark::DoNotOptimize(e.get());
    }
}
BENCHMARK(BM_member_failure)->Unit(benchmark::kMicrosecond);

// ---- the frame hand-off -------------------------------------------------------------

struct Size {
    // Only format is read in this file; it must name a [format] section in main's simulator
    // configuration.
    int32_t width, height;
    const char16_t* format;
};
// Indexed by the benchmarks' Arg value: 0 is the 640x480 format and 1 is the 2048x2048 one.
constexpr Size kSizes[] = {{640, 480, u"Bench 640x480"}, {2048, 2048, u"Bench 2048x2048"}};

void BM_library_complete(benchmark::State& state) {
    const Size& size = kSizes[state.range(0)];
    // A reference dynamic_cast throws std::bad_cast if board 0 is not a ccFrameGrabber.
    ccFrameGrabber& grabber = dynamic_cast<ccFrameGrabber&>(ccBoard::board(0));
    ccAcqFifoPtrh fifo = cfGetVideoFormat(size.format).newAcqFifo(grabber, 1);
    // The pel root pool and the trigger model are both set before the first completeAcq below.
    fifo->props().setPelRootPool(cfDefaultPelRootPool());
    fifo->trigger().setModel(ccTriggerModel::freeRunModel());
    ccAcqFifo::CompleteArgs args;
    args.timeout = 10;
    // Sixteen warm-up frames outside the timed loop, so the start of acquisition is not counted.
    for (int i = 0; i < 16; ++i) fifo->completeAcq(args);
    // The meter is made just before the timed loop and reports the frames counted inside it.
    const vexbench::FrameMeter meter;
    int64_t frames = 0;
    for (auto _ : state) {
        // The image handle goes out of scope at the end of each pass, so each frame is released
        // before the next completeAcq.
        ccAcqImagePtrh image = fifo->completeAcq(args);
        benchmark::DoNotOptimize(image->rawBuffer());
        ++frames;
    }
    meter.report(state, frames);
    // Stops acquisition on the library FIFO before the FIFO handle is released at return.
    fifo->trigger().setEnabled(false);
}
// Wall-clock time is used because a frame wait blocks rather than computes; the Arg selects the
// kSizes entry.
BENCHMARK(BM_library_complete)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The automation's own part of a frame, without the module's hand-off: the
// image object over an acquired image (pixel memory, disposable, image,
// window, space name) and its release.
void BM_image_object(benchmark::State& state) {
    const Size& size = kSizes[state.range(0)];
    ccFrameGrabber& grabber = dynamic_cast<ccFrameGrabber&>(ccBoard::board(0));
    ccAcqFifoPtrh fifo = cfGetVideoFormat(size.format).newAcqFifo(grabber, 1);
    fifo->props().setPelRootPool(cfDefaultPelRootPool());
    fifo->trigger().setModel(ccTriggerModel::freeRunModel());
    ccAcqFifo::CompleteArgs args;
    args.timeout = 10;
    // A single frame is acquired and acquisition is stopped before the loop. Every iteration wraps
    // that same acquired image.
    ccAcqImagePtrh acquired = fifo->completeAcq(args);
    fifo->trigger().setEnabled(false);
    ComBstr space(u"@");
    for (auto _ : state) {
        // Each image object is released at the end of its iteration when the ComPtr goes out of
        // scope, so the release is timed too.
        ComPtr<IDispatch> image = vexauto::makeImageObject(*acquired, 1);
        image.as<IVexImage>()->put_SelectedSpaceName(space.get());
        benchmark::DoNotOptimize(image.get());
    }
}
// Only the 640x480 format is measured here.
BENCHMARK(BM_image_object)->Arg(0)->Unit(benchmark::kMicrosecond);

// A FIFO object of board 0 in free run (the trigger model is set on its
// library FIFO here: the benchmark reaches below the interface for it).
ComPtr<IVexAcqFifo> automationFifo(const Size& size) {
    ComPtr<IVexAcqFifo> fifo;
    ComBstr name(size.format);
    // An empty pointer signals failure, which every caller tests before use.
    if (failed(g_board->CreateAcqFifo(name.get(), 1, 0, VARIANT_TRUE, fifo.put()))) return {};
    // fromInterface reaches the server object behind the interface, so the trigger model can be
    // set on its library FIFO.
    auto* object = vexauto::CVexAcqFifo2400d::fromInterface(fifo.get());
    object->fifo().trigger().setModel(ccTriggerModel::freeRunModel());
    object->put_Timeout(10000);
    return fifo;
}

// The returned reference is used only while the caller still holds the FIFO interface passed in.
ccAcqFifo& libraryOf(IVexAcqFifo* fifo) {
    return vexauto::CVexAcqFifo2400d::fromInterface(fifo)->fifo();
}

// Completes and releases one frame per iteration through the FIFO object.
int64_t automationLoop(benchmark::State& state, IVexAcqFifo* fifo) {
    int64_t frames = 0;
    // Sixteen warm-up frames with results ignored; each image is released at once when the ComPtr
    // leaves the scope.
    for (int i = 0; i < 16; ++i) {
        ComPtr<IDispatch> image;
        fifo->CompleteAcquire(-1, nullptr, nullptr, image.put());
    }
    for (auto _ : state) {
        ComPtr<IDispatch> image;
        int32_t used = 0, trigger = 0;
        // A failure ends the run with an error, so frames counts only acquisitions that completed.
        if (failed(fifo->CompleteAcquire(-1, &used, &trigger, image.put()))) {
            state.SkipWithError("CompleteAcquire failed");
            break;
        }
        benchmark::DoNotOptimize(image.get());
        ++frames;
    }
    return frames;
}

void BM_automation_complete(benchmark::State& state) {
    const Size& size = kSizes[state.range(0)];
    ComPtr<IVexAcqFifo> fifo = automationFifo(size);
    if (!fifo) {
        state.SkipWithError("CreateAcqFifo failed");
        return;
    }
    const vexbench::FrameMeter meter;
    meter.report(state, automationLoop(state, fifo.get()));
    // Stops acquisition through the library FIFO after the meter has reported.
    libraryOf(fifo.get()).trigger().setEnabled(false);
}
BENCHMARK(BM_automation_complete)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

// When each frame's module callback ran (by ticket, modulo the ring) and the
// latencies to the sink's Invoke.
constexpr size_t kRing = 4096;
// Slot is ticket modulo kRing, so ticket 5 and ticket 4101 share slot 5. A stamp therefore belongs
// to the right frame only while fewer than 4096 frames lie between a callback and its event.
std::atomic<int64_t> g_calledAt[kRing];
// Grows only up to the capacity reserved before recording, so push_back never reallocates while
// events arrive.
std::vector<double> g_latencyUs;
// Gates the sink: events that arrive before recording starts or after it stops are ignored.
std::atomic<bool> g_recording{false};

// Advised on the FIFO's acquire-complete connection point. It turns the time from the wrapped
// library callback to its own Invoke into a latency.
class LatencySink final : public EventSink {
public:
    LatencySink() : EventSink(IVexAcqCompleteEvent::iid) {}

private:
    // DISPPARAMS stores arguments in reverse order, so rgvarg[1] is the first of the two. Its
    // ulVal is taken as the frame's ticket.
    void onEvent(DISPID, const DISPPARAMS* p) override {
        const int64_t now = plat::perfCounter();
        if (p && p->cArgs == 2 && g_recording.load()) {
            // A stamp of 0 means no callback has been recorded in that slot yet.
            const int64_t at = g_calledAt[p->rgvarg[1].ulVal % kRing].load();
            // The counter difference is divided by 1e3 to give the microseconds the vector is
            // named for.
            if (at != 0 && g_latencyUs.size() < g_latencyUs.capacity())
                g_latencyUs.push_back(static_cast<double>(now - at) / 1e3);
        }
    }
};

void BM_automation_complete_sink(benchmark::State& state) {
    const Size& size = kSizes[state.range(0)];
    ComPtr<IVexAcqFifo> fifo = automationFifo(size);
    if (!fifo) {
        state.SkipWithError("CreateAcqFifo failed");
        return;
    }
    ComPtr<IDispatch> sink(static_cast<IDispatch*>(new LatencySink));
    ComPtr<IConnectionPoint> point;
    fifo.as<IConnectionPointContainer>()->FindConnectionPoint(IVexAcqCompleteEvent::iid, point.put());
    DWORD cookie = 0;
    // The sink is advised before the callback is wrapped and before recording starts.
    point->Advise(sink.get(), &cookie);
    // The FIFO's callback, wrapped to note when the module called it.
    ccAcqFifo& lib = libraryOf(fifo.get());
    // The callback already installed is captured and called after the stamp, so the server still
    // receives every frame.
    ccAcqInfoCallbackPtrh inner = lib.completeCallback();
    lib.setCompleteCallback(cfMakeCallback1<const ccAcquireInfo&>([inner](const ccAcquireInfo& info) {
        // Casting to uint32_t before the modulo keeps the index within 0 to kRing-1.
        g_calledAt[static_cast<uint32_t>(info.ticket) % kRing].store(plat::perfCounter());
        (*inner)(info);
    }));
    g_latencyUs.clear();
    // Reserves 1<<20 (1,048,576) samples; once they are full, the sink stops adding latencies
    // instead of reallocating.
    g_latencyUs.reserve(1 << 20);
    g_recording.store(true);
    const vexbench::FrameMeter meter;
    meter.report(state, automationLoop(state, fifo.get()));
    lib.trigger().setEnabled(false);
    // Recording stops once acquisition is disabled and before the sink is unadvised.
    g_recording.store(false);
    point->Unadvise(cookie);
    std::vector<double> l = g_latencyUs;
    if (!l.empty()) {
        std::sort(l.begin(), l.end());
        // The median is the middle element: for 1000 samples, index 500.
        state.counters["event_latency_p50_us"] = l[l.size() / 2];
        // For 1000 samples the index is min(999, 990) = 990. For a single sample it is min(0, 0) =
        // 0, so the index never runs past the end.
        state.counters["event_latency_p99_us"] = l[std::min(l.size() - 1, l.size() * 99 / 100)];
    }
}
BENCHMARK(BM_automation_complete_sink)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

// ---- settings ----------------------------------------------------------------------------

// CreateAcqFifo with binding (every property group offered by the default
// rig: the mask, the caches and the defaults pushed) and its release.
void BM_create_fifo(benchmark::State& state) {
    ComBstr name(kSizes[0].format);
    for (auto _ : state) {
        ComPtr<IVexAcqFifo> fifo;
        // Each pass creates a FIFO and releases it when the ComPtr leaves the scope, so both
        // creation and release are timed.
        if (failed(g_board->CreateAcqFifo(name.get(), 1, 0, VARIANT_FALSE, fifo.put()))) {
            state.SkipWithError("CreateAcqFifo failed");
            break;
        }
        benchmark::DoNotOptimize(fifo.get());
    }
}
BENCHMARK(BM_create_fifo)->Unit(benchmark::kMicrosecond);

// An early-bound setter: a value that reaches the module (arg 1), the same
// value again (arg 0: the unchanged test, nothing sent); arg 2: the pushing
// setter late-bound through the FIFO's IDispatch by DISPID.
void BM_exposure_put(benchmark::State& state) {
    ComBstr name(kSizes[0].format);
    ComPtr<IVexAcqFifo> fifo;
    if (failed(g_board->CreateAcqFifo(name.get(), 1, 0, VARIANT_FALSE, fifo.put()))) {
        state.SkipWithError("CreateAcqFifo failed");
        return;
    }
    ComPtr<IVexAcqExposure> exposure = fifo.as<IVexAcqExposure>();
    ComPtr<IDispatch> late = fifo.as<IDispatch>();
    const int mode = static_cast<int>(state.range(0));
    // Mode 0 keeps ms at 1.0, so every put repeats the value. Modes 1 and 2 alternate 1.0, 2.0,
    // 1.0 and so on, so every put changes it.
    double ms = 1.0;
    DISPID put = DISPID_PROPERTYPUT;
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_R8;
    // One argument, named DISPID_PROPERTYPUT as a property put requires.
    DISPPARAMS params{&arg, &put, 1, 1};
    for (auto _ : state) {
        if (mode != 0) ms = ms == 1.0 ? 2.0 : 1.0;
        if (mode == 2) {
            // Written on every pass because ms changes on every pass in this mode.
            arg.dblVal = ms;
            late->Invoke(dispid::Exposure, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
        } else {
            exposure->put_Exposure(ms);
        }
    }
}
BENCHMARK(BM_exposure_put)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The getter: early-bound (arg 0) and late-bound through the FIFO's
// IDispatch by DISPID (arg 1).
void BM_exposure_get(benchmark::State& state) {
    ComBstr name(kSizes[0].format);
    ComPtr<IVexAcqFifo> fifo;
    if (failed(g_board->CreateAcqFifo(name.get(), 1, 0, VARIANT_FALSE, fifo.put()))) {
        state.SkipWithError("CreateAcqFifo failed");
        return;
    }
    ComPtr<IVexAcqExposure> exposure = fifo.as<IVexAcqExposure>();
    ComPtr<IDispatch> late = fifo.as<IDispatch>();
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    double ms = 0;
    VARIANT result;
    VariantInit(&result);
    for (auto _ : state) {
        // The Arg is read inside the loop, so the branch is part of what both modes time.
        if (state.range(0) == 0) {
            exposure->get_Exposure(&ms);
        } else {
            late->Invoke(dispid::Exposure, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
            // The property value is taken from the VARIANT's double member.
            ms = result.dblVal;
        }
        benchmark::DoNotOptimize(ms);
    }
}
BENCHMARK(BM_exposure_get)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

// Name lookup on the FIFO's IDispatch: a name of its own interface (arg 0),
// of a setting interface in the middle of the list (1) and of the last (2).
void BM_fifo_name_lookup(benchmark::State& state) {
    ComBstr name(kSizes[0].format);
    ComPtr<IVexAcqFifo> fifo;
    if (failed(g_board->CreateAcqFifo(name.get(), 1, 0, VARIANT_FALSE, fifo.put()))) {
        state.SkipWithError("CreateAcqFifo failed");
        return;
    }
    ComPtr<IDispatch> late = fifo.as<IDispatch>();
    // Indexed by the Arg: 0 is StartAcquire, 1 is Exposure and 2 is CustomPropsAsString.
    static const char16_t* const kNames[] = {u"StartAcquire", u"Exposure", u"CustomPropsAsString"};
    // const_cast because GetIDsOfNames takes an array of non-const pointers.
    OLECHAR* names[] = {const_cast<OLECHAR*>(kNames[state.range(0)])};
    DISPID id = 0;
    for (auto _ : state) {
        late->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
        benchmark::DoNotOptimize(id);
    }
}
BENCHMARK(BM_fifo_name_lookup)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char** argv) {
    // The simulator configuration: default rig, call logging off, two 8-bit formats named as in
    // kSizes, and a FIFO section with frame_rate 0, queue depth 64 and fill none.
    return vexbench::runServerBenchmarks(argc, argv, "vex_bench_automation",
                                         "[module]\nrig = default\nlog_calls = 0\n"
                                         "[format \"Bench 640x480\"]\nwidth = 640\nheight = 480\nbits = 8\nkind = 0\n"
                                         "[format \"Bench 2048x2048\"]\nwidth = 2048\nheight = 2048\nbits = 8\nkind = 0\n"
                                         "[fifo]\nframe_rate = 0\nqueue_depth = 64\nfill = none\n",
                                         g_server);
}
