// The FIFO's persistence: a FIFO with every group the simulating module
// offers set, saved into a memory stream, loaded into a FIFO made by class
// (which re-creates the library FIFO and pushes every stored value),
// GetSizeMax, and Clone (save, copy, load into a new FIFO).
#include <benchmark/benchmark.h>

#include <string>

#include "automation/base/com_error.h"
#include "platform/com/activation/activation.h"
#include "bench/automation/server_bench.h"
#include "platform/com/client/dispatch_call.h"
#include "platform/com/iface/persist.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"
#include "platform/com/runtime/memory_stream.h"
#include "vexcore/board.h"
#include "vexcore/fifo.h"

namespace {

using namespace plat::com;
using namespace vexcore;

// Filled by runServerBenchmarks in main; g_board aliases its board member.
vexbench::ServerBoards g_server;
ComPtr<IVexFrameGrabber>& g_board = g_server.board;

// Creates a FIFO over the simulating module's format and sets twelve properties by name through
// late binding, so save and load have those values to write and push. Returns an empty pointer
// only if creation fails.
ComPtr<IVexAcqFifo> configuredFifo() {
    ComPtr<IVexAcqFifo> fifo;
    if (failed(g_board->CreateAcqFifo(ComBstr(u"Sim Mono 640x480").get(), 1, 0, VARIANT_TRUE, fifo.put()))) return {};
    ComPtr<IDispatch> d;
    // Late-bound puts need the FIFO's IDispatch, which the Dispatch helper wraps.
    fifo->QueryInterface(IDispatch::iid, d.putVoid());
    Dispatch f(d);
    f.put(u"Exposure", 20.0);
    f.put(u"Brightness", 0.25);
    f.put(u"Contrast", 0.75);
    f.put(u"LightPower", 0.5);
    f.put(u"SettlingTime", 2.0);
    f.put(u"HorizontalAdjustment", 0.5);
    f.put(u"ChargeTransferInterval", 0.25);
    f.put(u"MasterClockFrequency", 20.0);
    f.put(u"OffsetClampMode", int32_t{2});
    f.put(u"TriggerDelay", 10.0);
    f.put(u"StrobeDelay", 1.0);
    f.put(u"CameraBandwidth", 0.75);
    return fifo;
}

void BM_fifo_save(benchmark::State& state) {
    ComPtr<IVexAcqFifo> fifo = configuredFifo();
    ComPtr<IPersistStream> p = fifo.as<IPersistStream>();
    for (auto _ : state) {
        ComPtr<IStream> s;
        // A fresh memory stream on each pass, so every Save writes into an empty stream and the
        // time does not grow with earlier output.
        createMemoryStream(s.put());
        if (failed(p->Save(s.get(), 0))) state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_fifo_save)->Unit(benchmark::kMicrosecond);

void BM_fifo_size_max(benchmark::State& state) {
    ComPtr<IVexAcqFifo> fifo = configuredFifo();
    ComPtr<IPersistStream> p = fifo.as<IPersistStream>();
    uint64_t size = 0;
    for (auto _ : state) {
        if (failed(p->GetSizeMax(&size))) state.SkipWithError("GetSizeMax failed");
    }
    // Reports the size from the last pass, which is the same on every pass for an unchanged FIFO.
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_fifo_size_max)->Unit(benchmark::kMicrosecond);

void BM_fifo_load(benchmark::State& state) {
    ComPtr<IVexAcqFifo> fifo = configuredFifo();
    ComPtr<IStream> saved;
    createMemoryStream(saved.put());
    fifo.as<IPersistStream>()->Save(saved.get(), 0);
    CLSID clsid{};
    // The target FIFO is created by class from its ProgID rather than through the board, so each
    // Load re-creates its library FIFO.
    CLSIDFromProgID(u"Vexora.VexAcqFifo2400d", &clsid);
    ComPtr<IVexAcqFifo> target;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IVexAcqFifo::iid, target.putVoid());
    ComPtr<IPersistStream> p = target.as<IPersistStream>();
    for (auto _ : state) {
        // Rewinds on every pass; without it the second Load would start reading at the end of the
        // saved data.
        saved->Seek(0, STREAM_SEEK_SET, nullptr);
        if (failed(p->Load(saved.get()))) state.SkipWithError("load failed");
    }
}
BENCHMARK(BM_fifo_load)->Unit(benchmark::kMicrosecond);

void BM_fifo_clone(benchmark::State& state) {
    ComPtr<IVexAcqFifo> fifo = configuredFifo();
    ComPtr<IVexObject> o = fifo.as<IVexObject>();
    for (auto _ : state) {
        ComPtr<IVexObject> copy;
        // Each copy is released at the end of its pass when the ComPtr leaves the scope.
        if (failed(o->Clone(copy.put()))) state.SkipWithError("clone failed");
    }
}
BENCHMARK(BM_fifo_clone)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return vexbench::runServerBenchmarks(argc, argv, "vex_bench_persist", "[module]\nrig = default\nlog_calls = 0\n",
                                         g_server);
}
