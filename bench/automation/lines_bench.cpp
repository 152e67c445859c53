// The discrete lines through the automation server over the simulating
// module: the cost of an output line's Value put (a level change through
// the library's front to the module), and the latency from an output's
// Value put to the edge event of the input it is wired to, at the sink on
// the input line's event thread (the module's wire, the library's watcher
// thread, the debounce, the event thread), as p50 and p99.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "automation/base/com_error.h"
#include "automation/server_ids.h"
#include "platform/com/activation/activation.h"
#include "platform/com/activation/load_server.h"
#include "platform/com/iface/connection.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/env/env.h"
#include "platform/time/clock.h"
#include "vexcore/board.h"
#include "vexcore/ioline.h"

namespace {

using namespace plat::com;
using namespace vexcore;

ComPtr<IVexFrameGrabbers> g_boards;
ComPtr<IVexFrameGrabber> g_board;

std::atomic<int64_t> g_edgeAt{0}; // perfCounter at the sink, 0 while none came

class EdgeSink final : public IDispatch {
public:
    virtual ~EdgeSink() = default;
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IDispatch::iid || riid == IVexInputLineEvents::iid) {
            *out = static_cast<IDispatch*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; } // lives for the benchmark
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        g_edgeAt.store(plat::perfCounter());
        return S_OK;
    }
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
    static EdgeSink sink;
    ComPtr<IConnectionPoint> point;
    in.as<IConnectionPointContainer>()->FindConnectionPoint(IVexInputLineEvents::iid, point.put());
    DWORD cookie = 0;
    point->Advise(&sink, &cookie);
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
    const std::string tmp = plat::getEnvUtf8("TMPDIR").value_or("/tmp") + "/vex_bench_lines";
    plat::setEnvUtf8("VEXPLAT_REGISTRY", tmp + "/registry.reg");
    plat::setEnvUtf8("VEXPLAT_WINDIR", tmp);
    plat::setEnvUtf8("VEXORA_SYSTEM_PATH", VEX_BENCH_BIN_DIR);
    plat::setEnvUtf8("VEXSIM_CONFIG_TEXT", "[module]\nlog_calls = 0\n[board 0]\nwire = \"out0 -> in0\"\n");
    if (failed(loadServer(vexauto::serverModulePath()))) {
        std::fprintf(stderr, "vex_bench_lines: the server did not load\n");
        return 1;
    }
    CLSID clsid{};
    CLSIDFromProgID(u"Vexora.VexFrameGrabber2400ds", &clsid);
    if (failed(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IVexFrameGrabbers::iid, g_boards.putVoid())) ||
        failed(g_boards->get_Item(0, g_board.put()))) {
        std::fprintf(stderr, "vex_bench_lines: no board\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_board.reset();
    g_boards.reset();
    return 0;
}
