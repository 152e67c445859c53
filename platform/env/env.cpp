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

} // namespace plat
