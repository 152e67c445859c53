#pragma once
// How long the library waits for a module's background start-up before it
// gives the module up (the first board count, and the last handle of a
// module still starting).
#include <string_view>

// Seconds, a decimal number from 0 to 86400 (fractions allowed).
inline constexpr const char* kModuleStartupTimeoutVar = "VEXORA_MODULE_STARTUP_TIMEOUT";
inline constexpr double kDefaultModuleStartupSeconds = 60.0;
inline constexpr double kMaxModuleStartupSeconds = 86400.0;

// The limit from the variable; unset or empty: the default; a value that is
// no such number: the default, with a warning in the event log.
double cfModuleStartupLimit();

// The seconds a text names, or a negative value when it names none (not a
// whole decimal number from 0 to kMaxModuleStartupSeconds).
double cfParseStartupSeconds(std::string_view text);
