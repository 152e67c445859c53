#pragma once
// Whether the standard streams of the process are terminals (progress lines
// and other interactive output are shown only there).
namespace plat {

bool stderrIsTerminal() noexcept;
bool stdoutIsTerminal() noexcept;

} // namespace plat
