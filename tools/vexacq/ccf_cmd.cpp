// vexacq ccf: camera configuration files checked and signed with the
// library's own reader and checksum.
#include <CLI/CLI.hpp>

#include "tools/ccftool/ccf_tool.h"
#include "tools/vexacq/tool.h"

namespace vexacq {

// The files vector is shared by both subcommands. It is held by a shared_ptr so that the run
// callback, which outlives this function, still reads what CLI11 parsed into it.
Command addCcfCommand(CLI::App& app, Context& ctx) {
    CLI::App* sub = app.add_subcommand("ccf", "check or sign camera configuration files");
    // Exactly one of check or sign must be given, so the callback treats "check did not run" as
    // sign.
    sub->require_subcommand(1);
    auto files = std::make_shared<std::vector<std::string>>();
    CLI::App* check = sub->add_subcommand("check", "report every problem of each file, as the library reads it");
    check->add_option("files", *files, "files to check")->required();
    CLI::App* sign = sub->add_subcommand("sign", "rewrite the checksum line of each file in place");
    sign->add_option("files", *files, "files to sign")->required();
    return {sub, [&ctx, files, check]() -> int {
                if (*check) return vexccf::checkFiles(*files, ctx.out, ctx.json) == 0 ? kExitOk : kExitDevice;
                int failed = 0;
                // Every file is signed even after one fails, and the exit code only reports
                // whether any failed.
                for (const std::string& file : *files) failed += vexccf::signFile(file, ctx.out) != 0 ? 1 : 0;
                return failed == 0 ? kExitOk : kExitDevice;
            }};
}

} // namespace vexacq
