#pragma once
// Environment variables, read afresh on every call (never cached).
#include <optional>
#include <string>

namespace plat {

// The variable's value as UTF-16, or nullopt when it is not set. An empty
// value counts as set.
std::optional<std::u16string> getEnv(const char* name);

// The same as UTF-8 bytes, for values that are file paths.
std::optional<std::string> getEnvUtf8(const char* name);

// True when the variable is set, whatever its value.
bool envIsSet(const char* name);

// Sets (overwriting) or removes a variable of this process, for programs
// that choose the environment of the library before its first use. Not for
// use while other threads may read the environment. False on failure.
bool setEnvUtf8(const char* name, const std::string& value);
bool unsetEnv(const char* name);

} // namespace plat
