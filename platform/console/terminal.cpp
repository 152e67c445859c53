/*
 * Asks isatty whether standard error or standard output is a terminal.
 */
#include "platform/console/terminal.h"

#include <unistd.h>

namespace plat {

bool stderrIsTerminal() noexcept { return ::isatty(STDERR_FILENO) == 1; }
bool stdoutIsTerminal() noexcept { return ::isatty(STDOUT_FILENO) == 1; }

} // namespace plat
