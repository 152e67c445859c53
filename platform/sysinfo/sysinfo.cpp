/*
 * Reads machine facts on each call. Environment variables take precedence, and the system or a
 * fixed default fills in otherwise.
 */
#include "platform/sysinfo/sysinfo.h"

#include <unistd.h>
#include <cstdlib>

#include <filesystem>
#include <fstream>

#include "platform/env/env.h"
#include "platform/env/names.h"
#include "platform/text/number.h"
#include "platform/text/utf.h"

namespace plat {

std::u16string computerName() {
    std::u16string name;
    if (auto v = getEnv(envname::computerName)) {
        name = *v;
    } else {
        char host[256] = {};
        // The buffer is zeroed and one byte is kept back, so a truncated host name stays
        // terminated.
        if (::gethostname(host, sizeof host - 1) == 0) name = utf8ToUtf16(host);
    }
    if (name.size() > kMaxComputerNameUnits) {
        size_t cut = kMaxComputerNameUnits;
        // With 32 units where index 30 is a leading surrogate, the cut moves to 30 so the pair is
        // dropped whole.
        if (name[cut - 1] >= 0xD800 && name[cut - 1] <= 0xDBFF) --cut; // keep pairs whole
        name.resize(cut);
    }
    return name;
}

int osMajorVersion() {
    if (auto v = getEnv(envname::osMajor)) {
        size_t used = 0;
        auto n = scanInt32(*v, &used);
        std::u16string_view rest = std::u16string_view(*v).substr(used);
        while (!rest.empty() && (rest.front() == u' ' || rest.front() == u'\t')) rest.remove_prefix(1);
        if (n && rest.empty()) return *n;
    }
    return kDefaultOsMajorVersion;
}

std::vector<ProcessThread> processThreads() {
    std::vector<ProcessThread> out;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        ProcessThread t;
        // Each entry under the task directory is named by a thread id, and the first line of its
        // comm file is the name.
        t.id = std::strtol(it->path().filename().c_str(), nullptr, 10);
        std::ifstream comm(it->path() / "comm");
        std::getline(comm, t.name);
        out.push_back(std::move(t));
    }
    return out;
}

} // namespace plat
