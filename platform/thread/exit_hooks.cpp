#include "platform/thread/exit_hooks.h"

#include <cxxabi.h>

#include <mutex>
#include <vector>

#include "platform/thread/detail/hooks.h"

namespace plat {
namespace {

struct Hook {
    uint32_t id;
    ThreadExitHook fn;
    void* context;
};

struct Hooks {
    std::mutex lock;
    std::vector<Hook> list;
    uint32_t nextId = 1;
};

Hooks& hooks() {
    static Hooks* h = new Hooks;  // used by threads ending during exit: never destroyed
    return *h;
}

void runUnloadHandler(void* handler) { reinterpret_cast<UnloadHandler>(handler)(); }

} // namespace

uint32_t addThreadExitHook(ThreadExitHook hook, void* context) {
    if (!hook) return 0;
    Hooks& h = hooks();
    std::lock_guard g(h.lock);
    uint32_t id = h.nextId++;
    h.list.push_back({id, hook, context});
    return id;
}

void removeThreadExitHook(uint32_t id) {
    Hooks& h = hooks();
    std::lock_guard g(h.lock);
    std::erase_if(h.list, [id](const Hook& k) { return k.id == id; });
}

namespace detail {

void runThreadExitHooks() {
    std::vector<Hook> copy;
    {
        Hooks& h = hooks();
        std::lock_guard g(h.lock);
        copy = h.list;
    }
    for (const Hook& k : copy) k.fn(k.context);
}

// At exit() and at the unloading of the binary dso, the C++ runtime runs the
// functions registered for it in reverse order of registration, and a static
// object's destructor is registered when the object has been constructed: a
// handler registered after the statics runs before their destructors.
bool registerUnloadHandlerFor(UnloadHandler handler, void* dso) {
    if (!handler) return false;
    return abi::__cxa_atexit(&runUnloadHandler, reinterpret_cast<void*>(handler), dso) == 0;
}

} // namespace detail
} // namespace plat
