#pragma once
// The vexacq tool: one file per subcommand, each adding itself to the
// command line and answering a runner that does its work after parsing.
// Exit codes: 0 success, 1 acquisition or device error, 2 usage.
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/common/cli_tool.h"
#include "tools/common/output.h"

namespace CLI {
class App;
}

class ccBoard;
class ccFrameGrabber;

namespace vexacq {

inline constexpr int kExitOk = 0;
inline constexpr int kExitDevice = 1;
inline constexpr int kExitUsage = 2;

// A bad argument found after parsing (a board index out of range, ...).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A device or acquisition problem the tool finds itself (the library's own
// failures arrive as its exceptions).
class DeviceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The context every subcommand sees, a subcommand with its runner, and the
// output helpers: shared with the other tools.
using namespace vextool;

Command addBoardsCommand(CLI::App& app, Context& ctx);
Command addFormatsCommand(CLI::App& app, Context& ctx);
Command addIoCommand(CLI::App& app, Context& ctx);
Command addCcfCommand(CLI::App& app, Context& ctx);
Command addGrabCommand(CLI::App& app, Context& ctx);
Command addSettingsCommand(CLI::App& app, Context& ctx);
Command addControlsCommand(CLI::App& app, Context& ctx);
Command addViewCommand(CLI::App& app, Context& ctx);

// Board access shared by the subcommands. boardAt throws UsageError for an
// index outside the list (DeviceError when there are no boards at all).
int32_t boardCount();
ccBoard& boardAt(int32_t index);
// The board's frame-grabber face; DeviceError when it has none.
ccFrameGrabber& frameGrabberOf(ccBoard& board);

// The whole command line; answers the exit code. Errors go to err as one
// line.
int run(int argc, char** argv, std::ostream& out, std::ostream& err);

} // namespace vexacq
