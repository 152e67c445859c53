// The command line of vexcom: global options, subcommand dispatch, and the
// translation of failures into one line on stderr and an exit code.
#include <CLI/CLI.hpp>

#include <exception>

#include "tools/vexcom/tool.h"

namespace vexcom {

namespace {

// Hands each failure line to vextool::failLine under the tool's name and returns whatever it
// returns, so every error path in run ends in a single return.
int fail(std::ostream& err, std::string line, int code) { return vextool::failLine(err, "vexcom", std::move(line), code); }

// Builds one subcommand's help footer from three parts: the global options, the step syntax for
// call only, and that command's examples from the static table.
std::string helpFooter(const std::string& command) {
    static const vextool::Examples examples{
        {"register", {"vexcom register vexx2400d.so", "vexcom register /opt/vexora/bin/vexx2400d.so --json"}},
        {"unregister", {"vexcom unregister vexx2400d.so"}},
        {"classes", {"vexcom classes", "vexcom classes --json"}},
        {"call",
         {"vexcom call Vexora.VexFrameGrabber2400ds Count",
          "vexcom call Vexora.VexFrameGrabber2400ds Item 0 . Name",
          "vexcom call Vexora.VexFrameGrabber2400ds Item 0 . CreateAcqFifo \"Sim Mono 640x480\" 1 0 true . "
          "Exposure=5 . Exposure",
          "vexcom call --server vexx2400d.so Vexora.VexFrameGrabber2400ds Count"}},
    };
    std::string text = "\nGlobal options (before or after the subcommand; for call, before PROGID):\n"
                       "  --json              write results as JSON\n"
                       "  --version           print the version and exit\n";
    // Only call gets the syntax notes, because its words after PROGID are read by parseSteps and
    // not by the command-line parser.
    if (command == "call")
        text.append("\nSteps: MEMBER [ARG]... calls a member (or reads a property with arguments),\n"
                    "MEMBER=VALUE puts a property, a lone '.' separates steps; each step runs on\n"
                    "the object the step before gave (after a put, or a member that gives\n"
                    "nothing, on the same object). Arguments: integers, decimals, true/false,\n"
                    "anything else is text; s:WORD is always text (s:5, s:.).\n");
    return text + vextool::examplesOf(examples, command);
}

} // namespace

int run(int argc, char** argv, std::ostream& out, std::ostream& err) {
    CLI::App app{"Registers automation servers, lists the registered classes and calls objects' members by name",
                 "vexcom"};
    // Exactly one subcommand must be chosen. fallthrough lets an option a subcommand does not know
    // reach the app, so --json and --version also work after the subcommand.
    app.require_subcommand(1);
    app.fallthrough();
    Context ctx{out, err};
    app.set_version_flag("--version", std::string("vexcom ") + VEX_VERSION);
    app.add_flag("--json", ctx.json, "write results as JSON");
    const std::vector<Command> commands{addRegisterCommand(app, ctx), addUnregisterCommand(app, ctx),
                                        addClassesCommand(app, ctx), addCallCommand(app, ctx)};
    // Each subcommand's help gets the footer chosen by its own name.
    for (const Command& c : commands) c.parser->footer(helpFooter(c.parser->get_name()));
    // On a parse error, the handler follows the first chosen subcommand down to the deepest one so
    // the hint names the right help. For example, "vexcom frob" leaves deepest at the app with
    // "frob" remaining, which gives "unknown subcommand 'frob' (see vexcom --help)".
    const auto parsed = vextool::parseCommandLine(app, argc, argv, out, err, [&](const CLI::ParseError& e) {
        std::string message = e.what();
        CLI::App* deepest = &app;
        while (!deepest->get_subcommands().empty()) deepest = deepest->get_subcommands().front();
        const std::vector<std::string> rest = app.remaining(true);
        if (!rest.empty() && deepest == &app) message = "unknown subcommand '" + rest.front() + "'";
        std::string see = "vexcom ";
        if (deepest != &app) see += deepest->get_name() + " ";
        return fail(err, message + " (see " + see + "--help)", kExitUsage);
    });
    // A value here means parsing already settled the exit code, so no command runs.
    if (parsed) return *parsed;
    try {
        // Exceptions map to exit codes: UsageError gives kExitUsage, and Failure or any other
        // std::exception gives kExitFailed. The lambda covers the case where no subcommand was
        // chosen.
        return vextool::runChosen(commands, [&] { return fail(err, "no subcommand (see vexcom --help)", kExitUsage); });
    } catch (const UsageError& e) {
        return fail(err, e.what(), kExitUsage);
    } catch (const Failure& e) {
        return fail(err, e.what(), kExitFailed);
    } catch (const std::exception& e) {
        return fail(err, e.what(), kExitFailed);
    }
}

} // namespace vexcom
