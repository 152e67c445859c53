// The discrete lines through the automation server over the simulating
// module: the cost of an output line's Value put (a level change through
// the library's front to the module), and the latency from an output's
// Value put to the edge event of the input it is wired to, at the sink on
// the input line's event thread (the module's wire, the library's watcher
// thread, the debounce, the event thread), as p50 and p99.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "automation/base/com_error.h"
#include "bench/automation/server_bench.h"
#include "platform/com/client/event_sink.h"
#include "automation/server_ids.h"
#include "platform/com/iface/connection.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/time/clock.h"
#include "vexcore/board.h"
#include "vexcore/ioline.h"

namespace {

using namespace plat::com;
using namespace vexcore;

vexbench::ServerBoards g_server;
ComPtr<IVexFrameGrabber>& g_board = g_server.board;

std::atomic<int64_t> g_edgeAt{0}; // perfCounter at the sink, 0 while none came

class EdgeSink final : public EventSink {
public:
    EdgeSink() : EventSink(IVexInputLineEvents::iid) {}

private:
    void onEvent(DISPID, const DISPPARAMS*) override { g_edgeAt.store(plat::perfCounter()); }
};

template <class I, class C>
ComPtr<I> lineOf(C* collection, int32_t n) {
    ComPtr<IDispatch> d;
    if (failed(collection->get_Item(n, d.put()))) return nullptr;
    return d.template as<I>();
}

void BM_output_value_put(benchmark::State& state) {
    ComPtr<IVexOutputLines> outputs;
    g_board.as<IVexDiscreteIO>()->get_OutputLines(outputs.put());
    ComPtr<IVexOutputLine> out = lineOf<IVexOutputLine>(outputs.get(), 5); // nothing wired to it
    if (!out || failed(out->put_Enabled(VARIANT_TRUE))) {
        state.SkipWithError("no output line 5");
        return;
    }
    bool high = false;
    for (auto _ : state) {
        high = !high;
        benchmark::DoNotOptimize(out->put_Value(high ? VARIANT_TRUE : VARIANT_FALSE));
    }
    out->put_Enabled(VARIANT_FALSE);
}
BENCHMARK(BM_output_value_put)->Unit(benchmark::kMicrosecond);

void BM_output_to_input_edge_latency(benchmark::State& state) {
    ComPtr<IVexInputLines> inputs;
    ComPtr<IVexOutputLines> outputs;
    g_board.as<IVexDiscreteIO>()->get_InputLines(inputs.put());
    g_board.as<IVexDiscreteIO>()->get_OutputLines(outputs.put());
    ComPtr<IVexInputLine> in = lineOf<IVexInputLine>(inputs.get(), 0);
    ComPtr<IVexOutputLine> out = lineOf<IVexOutputLine>(outputs.get(), 0); // wired to input 0
    if (!in || !out) {
        state.SkipWithError("no lines");
        return;
    }
    ComPtr<IDispatch> sink(static_cast<IDispatch*>(new EdgeSink));
    ComPtr<IConnectionPoint> point;
    in.as<IConnectionPointContainer>()->FindConnectionPoint(IVexInputLineEvents::iid, point.put());
    DWORD cookie = 0;
    point->Advise(sink.get(), &cookie);
    in->put_DebounceDuration(0.0);
    in->put_TriggerMode(1); // rising edges
    in->put_Enabled(VARIANT_TRUE);
    out->put_Enabled(VARIANT_TRUE);
    out->put_Value(VARIANT_FALSE);
    std::vector<double> latencyUs;
    latencyUs.reserve(1 << 16);
    int64_t lost = 0;
    for (auto _ : state) {
        g_edgeAt.store(0);
        const int64_t t0 = plat::perfCounter();
        out->put_Value(VARIANT_TRUE);
        int64_t at = 0;
        // Waits for the event (a lost one ends the wait after a second).
        while ((at = g_edgeAt.load()) == 0 && plat::perfCounter() - t0 < 1000000000) std::this_thread::yield();
        if (at == 0) ++lost;
        else latencyUs.push_back(static_cast<double>(at - t0) / 1e3);
        state.PauseTiming();
        out->put_Value(VARIANT_FALSE); // a falling edge: not watched
        state.ResumeTiming();
    }
    in->put_Enabled(VARIANT_FALSE);
    out->put_Enabled(VARIANT_FALSE);
    point->Unadvise(cookie);
    std::sort(latencyUs.begin(), latencyUs.end());
    if (!latencyUs.empty()) {
        state.counters["edge_latency_p50_us"] = latencyUs[latencyUs.size() / 2];
        state.counters["edge_latency_p99_us"] = latencyUs[std::min(latencyUs.size() - 1, latencyUs.size() * 99 / 100)];
    }
    state.counters["lost"] = static_cast<double>(lost);
}
BENCHMARK(BM_output_to_input_edge_latency)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return vexbench::runServerBenchmarks(argc, argv, "vex_bench_lines",
                                         "[module]\nlog_calls = 0\n[board 0]\nwire = \"out0 -> in0\"\n", g_server);
}
