#pragma once
// What the command-line tools share around CLI11: the context every
// subcommand sees, a subcommand's parser with its runner, the examples
// footer of a subcommand's help, one error line on stderr, and the parse
// step that answers help and version requests itself.
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace CLI {
class App;
class ParseError;
} // namespace CLI

namespace vextool {

// What every subcommand sees: the streams and the global options.
struct Context {
    std::ostream& out;
    std::ostream& err;
    bool json = false;
};

// A subcommand: its parser and the work to run when it was chosen; the
// runner answers the exit code.
struct Command {
    CLI::App* parser = nullptr;
    std::function<int()> run;
};

// Example command lines per subcommand name.
using Examples = std::vector<std::pair<std::string, std::vector<std::string>>>;

// "\nExamples:\n  ...\n" for the command, "" when it has none.
std::string examplesOf(const Examples& examples, const std::string& command);

// Writes "<tool>: <line>" on one line of err (line ends folded to blanks)
// and answers code.
int failLine(std::ostream& err, std::string_view tool, std::string line, int code);

// Parses the command line. Help and version requests are written and
// answered (their exit code); any other parse error goes to onError, whose
// answer is the exit code. Nothing (std::nullopt) when parsing succeeded.
std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv, std::ostream& out, std::ostream& err,
                                    const std::function<int(const CLI::ParseError&)>& onError);

// Runs the chosen subcommand; `none` when no subcommand was chosen.
int runChosen(const std::vector<Command>& commands, const std::function<int()>& none);

} // namespace vextool
