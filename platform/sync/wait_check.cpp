#include "platform/sync/wait_check.h"

namespace plat {

namespace {

// One per thread, in this shared library only, so that the caller that
// installs a check and the waits that ask it see the same one.
thread_local WaitCheck t_check = nullptr;
thread_local void* t_context = nullptr;

} // namespace

ScopedWaitCheck::ScopedWaitCheck(WaitCheck check, void* context) noexcept
    : previous_(t_check), previousContext_(t_context) {
    t_check = check;
    t_context = context;
}

ScopedWaitCheck::~ScopedWaitCheck() {
    t_check = previous_;
    t_context = previousContext_;
}

bool hasWaitCheck() noexcept { return t_check != nullptr; }

bool waitCheckSaysStop() { return t_check != nullptr && t_check(t_context); }

} // namespace plat
