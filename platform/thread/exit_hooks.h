#pragma once
// Thread-exit hooks and library-unload handlers.
#include <cstdint>

namespace plat {

using ThreadExitHook = void (*)(void* context);

// Registers a hook that runs on every ending thread that has a platform
// record (thread.h), in registration order, before the thread's mutexes are
// abandoned and its thread object is signalled; the layer is fully usable
// from a hook. Returns an id for removeThreadExitHook. A library that is
// unloaded must remove its hooks first.
uint32_t addThreadExitHook(ThreadExitHook hook, void* context);
void removeThreadExitHook(uint32_t id);

using UnloadHandler = void (*)();

namespace detail {
// dso: the registering binary's handle (its __dso_handle).
bool registerUnloadHandlerFor(UnloadHandler handler, void* dso);
} // namespace detail

} // namespace plat

extern "C" __attribute__((visibility("hidden"))) void* __dso_handle; // each binary's own

namespace plat {

// Registers a process-detach handler for the calling library: it runs
// before the static destructors of that library, both at exit() and when
// the library is unloaded. Handlers of one library run in reverse order of
// registration. Call it from the library's last static initialiser, so that
// every static object of the library is destroyed after the handler ran.
// (static: compiled into each caller, so that it sees the caller's handle.)
static inline bool registerUnloadHandler(UnloadHandler handler) {
    return detail::registerUnloadHandlerFor(handler, &__dso_handle);
}

} // namespace plat
