/*
 * Sets up this process as an in-process client of the automation server and then hands control to
 * Google Benchmark. The environment comes first because the server reads it when it loads: a
 * private registry file, a Windows folder and the simulator configuration, all under one temporary
 * folder per benchmark binary. Once the server is loaded, the board collection and board 0 are
 * created into the caller's ServerBoards. The benchmarks then run, and both pointers are released
 * before returning.
 */
#include "bench/automation/server_bench.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "automation/base/com_error.h"
#include "platform/com/activation/activation.h"
#include "platform/com/activation/load_server.h"
#include "platform/env/env.h"

namespace vexbench {

using namespace plat::com;

int runServerBenchmarks(int argc, char** argv, const char* name, const char* simConfig, ServerBoards& out) {
    // TMPDIR falls back to /tmp when it is unset. For example, the name vex_bench_persist gives
    // /tmp/vex_bench_persist/registry.reg as the registry file.
    const std::string tmp = plat::getEnvUtf8("TMPDIR").value_or("/tmp") + "/" + name;
    plat::setEnvUtf8("VEXPLAT_REGISTRY", tmp + "/registry.reg");
    plat::setEnvUtf8("VEXPLAT_WINDIR", tmp);
    plat::setEnvUtf8("VEXORA_SYSTEM_PATH", VEX_BENCH_BIN_DIR);
    plat::setEnvUtf8("VEXSIM_CONFIG_TEXT", simConfig);
    // All four variables are set before this line so that the loaded server and the simulating
    // module see them.
    if (failed(loadServer(vexauto::serverModulePath()))) {
        std::fprintf(stderr, "%s: the server did not load\n", name);
        return 1;
    }
    CLSID clsid{};
    CLSIDFromProgID(u"Vexora.VexFrameGrabber2400ds", &clsid);
    if (failed(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, vexcore::IVexFrameGrabbers::iid,
                                out.boards.putVoid())) ||
        failed(out.boards->get_Item(0, out.board.put()))) {
        std::fprintf(stderr, "%s: no board\n", name);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The board is released before its collection, and both are released while the server is still
    // loaded, since the benchmarks' globals outlive main.
    out.board.reset();
    out.boards.reset();
    return 0;
}

} // namespace vexbench
