#pragma once
// The vexcom tool: registers and unregisters automation servers in the
// registry store, lists the classes the store names, and creates an object
// by programmatic identifier to call its members by name. One file per
// subcommand; each adds itself to the command line and answers a runner.
// Exit codes: 0 success, 1 a failing member or a failed operation, 2 usage.
#include <functional>
#include <ostream>
#include <stdexcept>

#include "tools/common/cli_tool.h"
#include "tools/vexcom/call_syntax.h"

namespace CLI {
class App;
}

namespace vexcom {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// An operation that failed (a registration, a creation, a member): exit 1.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The context every subcommand sees and a subcommand with its runner:
// shared with the other tools.
using vextool::Command;
using vextool::Context;

Command addRegisterCommand(CLI::App& app, Context& ctx);
Command addUnregisterCommand(CLI::App& app, Context& ctx);
Command addClassesCommand(CLI::App& app, Context& ctx);
Command addCallCommand(CLI::App& app, Context& ctx);

// The whole command line; answers the exit code. Errors go to err as one
// line starting "vexcom: ".
int run(int argc, char** argv, std::ostream& out, std::ostream& err);

} // namespace vexcom
