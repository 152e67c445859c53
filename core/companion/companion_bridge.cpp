// The companion bridge: the one provider of the process, if any.
#include <mutex>

#include "vexcore/companion.h"

namespace vexcore {

namespace {
std::mutex& bridgeLock() {
    static std::mutex m;
    return m;
}
std::shared_ptr<CompanionProvider>& installed() {
    static std::shared_ptr<CompanionProvider> p;
    return p;
}
} // namespace

void setCompanionProvider(std::shared_ptr<CompanionProvider> provider) {
    std::shared_ptr<CompanionProvider> old;
    {
        std::lock_guard g(bridgeLock());
        old = std::exchange(installed(), std::move(provider));
    }
}

std::shared_ptr<CompanionProvider> companionBridge() {
    std::lock_guard g(bridgeLock());
    return installed();
}

} // namespace vexcore
