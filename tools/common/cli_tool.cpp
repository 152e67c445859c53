/*
 * Helpers the command-line tools share around CLI11: help footers built from example lists,
 * one-line error reports, a parse step that answers help and version requests itself, and dispatch
 * to whichever subcommand's parser matched.
 */
#include "tools/common/cli_tool.h"

#include <CLI/CLI.hpp>

namespace vextool {

std::string examplesOf(const Examples& examples, const std::string& command) {
    std::string text;
    for (const auto& [name, lines] : examples) {
        // Every entry with the command's name appends its own Examples block, so a name listed
        // twice gives two blocks.
        if (name != command) continue;
        text.append("\nExamples:\n");
        for (const std::string& line : lines) text.append("  ").append(line).append("\n");
    }
    return text;
}

int failLine(std::ostream& err, std::string_view tool, std::string line, int code) {
    // Folding line ends into blanks keeps the report on one stderr line, whatever the message
    // holds.
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    err << tool << ": " << line << '\n';
    return code;
}

std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv, std::ostream& out, std::ostream& err,
                                    const std::function<int(const CLI::ParseError&)>& onError) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e, out, err);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e, out, err);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e, out, err);
    } catch (const CLI::ParseError& e) {
        return onError(e);
    }
    return std::nullopt;
}

int runChosen(const std::vector<Command>& commands, const std::function<int()>& none) {
    // The first command in list order whose parser reports parsed() wins, so this is only
    // meaningful after parseCommandLine has parsed the app.
    for (const Command& c : commands)
        if (c.parser->parsed()) return c.run();
    return none();
}

} // namespace vextool
