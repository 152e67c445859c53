#pragma once
// What the automation benchmarks share: a process set up as a client of the
// server over the simulating module (private registry and INI folder, the
// module's configuration, the server loaded in-process, the board collection
// and board 0), and a sink base for event latency cases.
#include "platform/com/iface/dispatch.h"
#include "platform/com/obj/com_ptr.h"
#include "vexcore/board.h"

namespace vexbench {

using namespace plat::com;

// The board collection and board 0 while the benchmarks run.
struct ServerBoards {
    ComPtr<vexcore::IVexFrameGrabbers> boards;
    ComPtr<vexcore::IVexFrameGrabber> board;
};

// Points the registry and INI folder at TMPDIR/<name>, gives the simulating
// module simConfig, loads the server, fills `out`, runs the benchmarks the
// command line names and releases `out`. The process's exit code (1 with a
// line on stderr when the server or board 0 is not there).
int runServerBenchmarks(int argc, char** argv, const char* name, const char* simConfig, ServerBoards& out);

// A sink of one outgoing interface with static storage duration (it lives
// for the whole benchmark, so its count is not kept); Invoke calls onEvent.
class StaticSink : public IDispatch {
public:
    explicit StaticSink(const IID& outgoing) : iid_(outgoing) {}
    virtual ~StaticSink() = default;
    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT* n) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override;
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override;
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override;

protected:
    virtual void onEvent(DISPID id, const DISPPARAMS* p) = 0;

private:
    const IID& iid_;
};

} // namespace vexbench
