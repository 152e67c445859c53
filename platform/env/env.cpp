/*
 * Reads and changes the process environment through getenv, setenv and unsetenv. Values are
 * converted to UTF-16 for getEnv and kept as bytes for getEnvUtf8.
 */
#include "platform/env/env.h"

#include <cstdlib>

#include "platform/text/utf.h"

namespace plat {

std::optional<std::u16string> getEnv(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return utf8ToUtf16(v);
}

std::optional<std::string> getEnvUtf8(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

bool envIsSet(const char* name) { return std::getenv(name) != nullptr; }

// The overwrite flag 1 replaces a value that is already set.
bool setEnvUtf8(const char* name, const std::string& value) { return ::setenv(name, value.c_str(), 1) == 0; }

bool unsetEnv(const char* name) { return ::unsetenv(name) == 0; }

} // namespace plat
