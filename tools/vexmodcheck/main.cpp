// vexmodcheck: checks one acquisition module file against what the library
// relies on, group by group, one line per check. The exit code is the
// number of failures, at most 125 (0: compliant); bad usage exits with 126.
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>

#include "platform/env/env.h"
#include "platform/env/names.h"
#include "tools/common/cli_tool.h"
#include "tools/vexmodcheck/session.h"

namespace {

constexpr int kExitUsage = 126;

// The library looks for modules of its own (the module search path, the
// registry's FGSim value) when formats are first looked up: point both at an
// empty temporary folder, so that the module under test is the only one.
std::filesystem::path isolate() {
    std::random_device rd;
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vexmodcheck-" + std::to_string(rd()));
    std::filesystem::create_directories(dir / "modules");
    plat::setEnvUtf8(plat::envname::systemPath, (dir / "modules").string());
    plat::unsetEnv(plat::envname::userPath);
    plat::setEnvUtf8(plat::envname::registry, (dir / "registry.reg").string());
    plat::setEnvUtf8(plat::envname::registryReadOnly, "1");
    plat::setEnvUtf8(plat::envname::eventLog, (dir / "events.log").string());
    return dir;
}

void printList(std::ostream& out) {
    for (const auto& g : vexmodcheck::groupList()) {
        out << g.name << ": " << g.what << '\n';
        for (const char* c : g.checks) out << "  " << g.name << "  " << c << '\n';
    }
}

} // namespace

int main(int argc, char** argv) {
    using namespace vexmodcheck;
    CLI::App app{"vexmodcheck: checks an acquisition module against the contract the library relies on.\n"
                 "One line per check: group, check, pass / fail / not offered / not run, and for a failure what\n"
                 "was expected and what came back. Exit code: the number of failures (at most 125); 126: bad usage."};
    Options opt;
    bool json = false, list = false;
    std::vector<std::string> only;
    double checkSeconds = 20;
    app.add_option("module", opt.modulePath, "the module file (a shared library)");
    app.add_option("--board", opt.board, "the board the FIFO, settings and line checks use (0)")->check(CLI::NonNegativeNumber);
    app.add_option("--format", opt.format, "the video format of the FIFO and settings checks (the first module format the board takes)");
    app.add_flag("--json", json, "the results as a JSON array");
    std::vector<std::string> names;
    for (const auto& g : groupList()) names.push_back(g.name);
    app.add_option("--only", only, "run only this group (repeatable)")->check(CLI::IsMember(names));
    app.add_flag("--list", list, "list the groups and their checks");
    app.add_option("--startup-timeout", opt.startupSeconds, "seconds the background start-up may take (10)")
        ->check(CLI::Range(0.0, 86400.0));
    app.add_option("--check-timeout", checkSeconds, "seconds any one check may take (20)")->check(CLI::Range(0.1, 86400.0));
    const auto parsed = vextool::parseCommandLine(app, argc, argv, std::cout, std::cerr, [&](const CLI::ParseError& e) {
        return vextool::failLine(std::cerr, "vexmodcheck", std::string(e.what()) + " (see vexmodcheck --help)", kExitUsage);
    });
    if (parsed) return *parsed == 0 ? 0 : kExitUsage;
    if (list) {
        printList(std::cout);
        return 0;
    }
    if (opt.modulePath.empty())
        return vextool::failLine(std::cerr, "vexmodcheck", "no module file given (see vexmodcheck --help)", kExitUsage);
    std::error_code ec;
    const auto abs = std::filesystem::absolute(opt.modulePath, ec);
    if (!ec) opt.modulePath = abs.string();
    const std::filesystem::path temp = isolate();

    Report report(std::cout, json);
    Runner runner(report, std::set<std::string>(only.begin(), only.end()), checkSeconds);
    Session s;
    s.options = opt;
    // Loading and boards run for every group (silently when not chosen): the
    // other groups need what they bring up.
    runLoading(s, runner);
    runBoards(s, runner);
    runFormats(s, runner);
    const std::pair<const char*, void (*)(Session&, Runner&)> rest[] = {
        {"fifo", runFifo}, {"threads", runThreads}, {"triggers", runTriggers}, {"settings", runSettings},
        {"lines", runLines}, {"errors", runErrors}, {"faults", runFaults}, {"teardown", runTeardown}};
    for (const auto& [name, fn] : rest)
        if (runner.reported(name)) fn(s, runner);
    report.finish();
    std::cout.flush();
    std::filesystem::remove_all(temp, ec);
    const int code = report.exitCode();
    // A stuck or given-up module may still run its code: leave without
    // unloading anything or waiting for its threads.
    if (runner.stuck() || (s.module && s.module->abandoned())) std::_Exit(code);
    return code;
}
