/*
 * Turns the start-up timeout variable into a number of seconds, with the default for unset, empty
 * or malformed values.
 */
#include "acq/module/startup_limit.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/env/env.h"
#include "platform/eventlog/eventlog.h"
#include "platform/text/utf.h"

double cfParseStartupSeconds(std::string_view text) {
    if (text.empty() || text.size() > 32) return -1;
    // Only digits and dots pass: "12.5" goes on to strtod, while "-1" and "1e3" return -1 here.
    for (char c : text)
        if (!(c >= '0' && c <= '9') && c != '.') return -1; // no sign, exponent, blanks, inf or nan
    const std::string copy(text);
    char* end = nullptr;
    const double seconds = std::strtod(copy.c_str(), &end);
    // strtod must consume the whole text, so "1.2.3" (it stops at the second dot) and "." (nothing
    // consumed) are refused.
    if (end != copy.c_str() + copy.size() || !std::isfinite(seconds)) return -1;
    // For example, "2.5" gives 2.5 and "90000" gives -1.
    if (seconds < 0 || seconds > kMaxModuleStartupSeconds) return -1;
    return seconds;
}

double cfModuleStartupLimit() {
    const std::optional<std::string> value = plat::getEnvUtf8(kModuleStartupTimeoutVar);
    if (!value || value->empty()) return kDefaultModuleStartupSeconds;
    const double seconds = cfParseStartupSeconds(*value);
    if (seconds >= 0) return seconds;
    std::string warning = std::string(kModuleStartupTimeoutVar) + " '" + *value +
                          "' is not a number of seconds from 0 to 86400; waiting 60 s for module start-up";
    plat::reportEvent(plat::EventType::Warning, u"Vexora", plat::utf8ToUtf16(warning));
    return kDefaultModuleStartupSeconds;
}
