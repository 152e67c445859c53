// The command line of vexacq: global options, subcommand dispatch, and the
// translation of failures into one line on stderr and an exit code.
#include <CLI/CLI.hpp>

#include <cctype>
#include <exception>

#include "acq/board/board.h"
#include "acq/board/frame_grabber.h"
#include "acq/module/module_issues.h"
#include "platform/env/env.h"
#include "platform/env/names.h"
#include "std/except/exception.h"
#include "tools/common/output.h"
#include "tools/vexacq/tool.h"

namespace vexacq {

namespace {
std::ostream* g_err = nullptr; // the error stream of the running command line
} // namespace

int32_t boardCount() {
    const int32_t count = ccBoard::boardCount();
    const std::vector<ccModuleIssue> issues = cfLastModuleIssues();
    if (issues.empty()) return count;
    // A module that failed is no machine without boards: say why.
    std::string reasons;
    for (const ccModuleIssue& issue : issues) {
        if (!reasons.empty()) reasons.append("; ");
        reasons.append(utf8(issue.describe()));
    }
    if (count == 0) throw DeviceError("no boards: " + reasons);
    static bool warned = false;
    if (!warned && g_err != nullptr) {
        warned = true;
        for (const ccModuleIssue& issue : issues) *g_err << "vexacq: warning: " << utf8(issue.describe()) << '\n';
    }
    return count;
}

ccBoard& boardAt(int32_t index) {
    const int32_t count = boardCount();
    if (count == 0) throw DeviceError("no boards found");
    if (index < 0 || index >= count)
        throw UsageError("no board " + std::to_string(index) + " (boards 0.." + std::to_string(count - 1) + ")");
    return ccBoard::board(index);
}

ccFrameGrabber& frameGrabberOf(ccBoard& board) {
    auto* grabber = dynamic_cast<ccFrameGrabber*>(&board);
    if (grabber == nullptr) throw DeviceError("board " + std::to_string(board.index()) + " is no frame grabber");
    return *grabber;
}

namespace {

// The simulating module reads its configuration when the library first
// loads it, so the variable is set before any library call.
void useSimConfig(const std::string& file) {
    if (!plat::setEnvUtf8(plat::envname::simConfig, file) || !plat::unsetEnv(plat::envname::simConfigText))
        throw DeviceError("cannot set the simulator configuration");
}

bool g_verbose = false; // --verbose: library messages as they are

// The library names the source file and line an archive failure was
// thrown from; that is for --verbose, not for the user's line.
std::string withoutSourcePlaces(std::string text) {
    static constexpr std::string_view kFrom = "thrown from file: ";
    for (size_t at = text.find(kFrom); at != std::string::npos; at = text.find(kFrom, at)) {
        const size_t line = text.find(", line: ", at);
        if (line == std::string::npos) break;
        size_t end = line + 8;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        size_t begin = at;
        // The separator before it goes too ("Class: thrown ..." -> "Class").
        if (begin >= 2 && (text.compare(begin - 2, 2, ": ") == 0 || text.compare(begin - 2, 2, "; ") == 0)) begin -= 2;
        text.erase(begin, end - begin);
        at = begin;
    }
    return text;
}

int fail(std::ostream& err, std::string_view message, int code) {
    return failLine(err, "vexacq", g_verbose ? std::string(message) : withoutSourcePlaces(std::string(message)), code);
}

// The first argument that looks like an option none of the chosen commands
// knows ("--formt"), or "" when there is none.
std::string unknownOption(CLI::App& app, int argc, char** argv) {
    std::vector<CLI::App*> chain{&app};
    while (!chain.back()->get_subcommands().empty()) chain.push_back(chain.back()->get_subcommands().front());
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") break;
        if (arg.size() < 2 || arg[0] != '-') continue;
        if (std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.') continue; // a negative number
        const std::string name = arg.substr(0, arg.find('='));
        bool known = false;
        for (CLI::App* a : chain)
            for (const CLI::Option* o : a->get_options())
                known = known || o->check_name(name);
        if (!known) return name;
    }
    return {};
}

// Examples for each subcommand's help, after the global options.
std::string helpFooter(const std::string& command) {
    static const Examples examples{
        {"boards", {"vexacq boards", "vexacq boards --json"}},
        {"formats", {"vexacq formats", "vexacq formats --board 1 --port 0"}},
        {"controls", {"vexacq controls --format \"Sim Mono 640x480\"", "vexacq controls --format \"Sim Mono 640x480\" --json"}},
        {"io", {"vexacq io list", "vexacq io get in 3", "vexacq io set 2 1", "vexacq io pulse 2 50 --level 0",
                "vexacq io watch 4 --seconds 10"}},
        {"ccf", {"vexacq ccf sign camera.ccf", "vexacq ccf check camera.ccf other.ccf"}},
        {"grab",
         {"vexacq grab --format \"Sim Mono 640x480\" --count 16 --out shots",
          "vexacq grab --format \"Sim RGB32 640x480\" --pixel rgb32 --trigger freerun --duration 5 --no-save",
          "vexacq grab --format \"Sim Mono 640x480\" --settings port.vxs --timeout inf --out saved --overwrite"}},
        {"settings",
         {"vexacq settings save port.vxs --format \"Sim Mono 640x480\" --set exposure=250",
          "vexacq settings load port.vxs --format \"Sim Mono 640x480\" --port 1",
          "vexacq settings show --format \"Sim Mono 640x480\" --json"}},
        {"view",
         {"vexacq view --format \"Sim Mono 640x480\"",
          "vexacq view --format \"Sim RGB32 640x480\" --pixel rgb32 --listen 127.0.0.1:0"}},
    };
    std::string text = "\nGlobal options (before or after the subcommand):\n"
                       "  --json              write listings and summaries as JSON\n"
                       "  --sim-config FILE   run against the simulated rig described in FILE\n"
                       "  --verbose           error messages as the library gives them\n"
                       "  --version           print the version and exit\n";
    return text + examplesOf(examples, command);
}

} // namespace

int run(int argc, char** argv, std::ostream& out, std::ostream& err) {
    CLI::App app{"Lists boards, video formats and I/O lines, grabs images, shows a camera live in the browser, keeps acquisition settings and checks camera configuration files", "vexacq"};
    app.require_subcommand(1);
    // Global options may also follow the subcommand.
    app.fallthrough();
    Context ctx{out, err};
    g_err = &err;
    std::string simConfig;
    app.set_version_flag("--version", std::string("vexacq ") + VEX_VERSION);
    app.add_flag("--json", ctx.json, "write listings as JSON");
    app.add_flag("--verbose", g_verbose, "error messages as the library gives them (with source places)");
    app.add_option("--sim-config", simConfig, "run against the simulated rig described in FILE")
        ->check(CLI::ExistingFile);

    const std::vector<Command> commands{addBoardsCommand(app, ctx), addFormatsCommand(app, ctx),
                                        addIoCommand(app, ctx), addCcfCommand(app, ctx),
                                        addGrabCommand(app, ctx), addSettingsCommand(app, ctx),
                                        addControlsCommand(app, ctx), addViewCommand(app, ctx)};
    for (const Command& c : commands) c.parser->footer(helpFooter(c.parser->get_name()));
    const auto parsed = parseCommandLine(app, argc, argv, out, err, [&](const CLI::ParseError& e) {
        std::string message = e.what();
        // A misspelt option is named as such, not as a required one missing.
        if (const std::string name = unknownOption(app, argc, argv); !name.empty())
            return fail(err, "unknown option '" + name + "' (see vexacq " +
                                 (app.get_subcommands().empty() ? std::string()
                                                                : app.get_subcommands().front()->get_name() + " ") +
                                 "--help)",
                        kExitUsage);
        // A misspelt subcommand is reported as a missing one; name it.
        CLI::App* deepest = &app;
        while (!deepest->get_subcommands().empty()) deepest = deepest->get_subcommands().front();
        const std::vector<std::string> rest = app.remaining(true);
        if (!rest.empty() && deepest->get_require_subcommand_min() > 0)
            message = "unknown subcommand '" + rest.front() + "'";
        message.append(" (see vexacq --help)");
        return fail(err, message, kExitUsage);
    });
    if (parsed) return *parsed;

    try {
        if (!simConfig.empty()) useSimConfig(simConfig);
        return runChosen(commands, [&] { return fail(err, "no subcommand", kExitUsage); });
    } catch (const UsageError& e) {
        return fail(err, e.what(), kExitUsage);
    } catch (const DeviceError& e) {
        return fail(err, e.what(), kExitDevice);
    } catch (const ccException& e) {
        return fail(err, utf8(e.message()), kExitDevice);
    } catch (const std::exception& e) {
        return fail(err, e.what(), kExitDevice);
    }
}

} // namespace vexacq
