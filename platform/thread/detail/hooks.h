#pragma once
// Internal to libvexplat: runs the registered thread-exit hooks on the
// calling (ending) thread.

namespace plat::detail {

void runThreadExitHooks();

} // namespace plat::detail
