// A library with a static object and a process-detach handler registered
// after it: the handler must run first, at unloading and at exit alike.
#include "platform/thread/exit_hooks.h"

extern "C" {
// Set by the test; receives "handler" and "static" in the order they ran.
void (*unload_peer_record)(const char* what) = nullptr;
}

namespace {

struct StaticObject {
    ~StaticObject() {
        if (unload_peer_record) unload_peer_record("static");
    }
};
StaticObject g_static;

void onDetach() {
    if (unload_peer_record) unload_peer_record("handler");
}

// The library's last static initialiser.
const bool g_registered = plat::registerUnloadHandler(&onDetach);

} // namespace

extern "C" int unload_peer_registered() { return g_registered ? 1 : 0; }
