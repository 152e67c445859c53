// The cost of reaching the library through the automation server: a
// board's Name through the dispatch form by DISPID (what a script pays per
// call once it has the identifier), through the early-bound interface,
// and the library call underneath; and a member that fails (error object,
// catalogue lookup, text).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "acq/board/board_classes.h"
#include "automation/base/com_error.h"
#include "platform/com/activation/activation.h"
#include "platform/com/activation/load_server.h"
#include "platform/com/error/error_info.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"
#include "platform/env/env.h"
#include "vexcore/board.h"

namespace {

using namespace plat::com;
using namespace vexcore;

ComPtr<IVexFrameGrabbers> g_boards;
ComPtr<IVexFrameGrabber> g_board;

void BM_board_name_late(benchmark::State& state) {
    ComPtr<IDispatch> d = g_board.as<IDispatch>();
    OLECHAR name[] = u"Name";
    OLECHAR* names[] = {name};
    DISPID id = 0;
    d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    for (auto _ : state) {
        VARIANT v;
        VariantInit(&v);
        d->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr);
        benchmark::DoNotOptimize(v.bstrVal);
        VariantClear(&v);
    }
}
BENCHMARK(BM_board_name_late)->Unit(benchmark::kNanosecond);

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
        std::u16string n = b.ccBoard::name();
        benchmark::DoNotOptimize(n.data());
    }
}
BENCHMARK(BM_board_name_library)->Unit(benchmark::kNanosecond);

void BM_member_failure(benchmark::State& state) {
    for (auto _ : state) {
        ComPtr<IVexFrameGrabber> none;
        HRESULT hr = g_boards->get_Item(99, none.put());
        benchmark::DoNotOptimize(hr);
        ComPtr<IErrorInfo> e;
        GetErrorInfo(0, e.put());
        benchmark::DoNotOptimize(e.get());
    }
}
BENCHMARK(BM_member_failure)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    const std::string tmp = plat::getEnvUtf8("TMPDIR").value_or("/tmp") + "/vex_bench_automation";
    plat::setEnvUtf8("VEXPLAT_REGISTRY", tmp + "/registry.reg");
    plat::setEnvUtf8("VEXPLAT_WINDIR", tmp);
    plat::setEnvUtf8("VEXORA_SYSTEM_PATH", VEX_BENCH_BIN_DIR);
    plat::setEnvUtf8("VEXSIM_CONFIG_TEXT", "[module]\nrig = default\nlog_calls = 0\n");
    if (failed(loadServer(vexauto::serverModulePath()))) {
        std::fprintf(stderr, "vex_bench_automation: the server did not load\n");
        return 1;
    }
    CLSID clsid{};
    CLSIDFromProgID(u"Vexora.VexFrameGrabber2400ds", &clsid);
    if (failed(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IVexFrameGrabbers::iid, g_boards.putVoid())) ||
        failed(g_boards->get_Item(0, g_board.put()))) {
        std::fprintf(stderr, "vex_bench_automation: no board\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_board.reset();
    g_boards.reset();
    return 0;
}
