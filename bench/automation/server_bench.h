#pragma once
// What the automation benchmarks share: a process set up as a client of the
// server over the simulating module (private registry and INI folder, the
// module's configuration, the server loaded in-process, the board collection
// and board 0).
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

} // namespace vexbench
