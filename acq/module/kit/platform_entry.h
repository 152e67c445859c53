#pragma once
// An entry of the operating-system layer (libvexplat) found in the process:
// through the global scope first, then in the library itself when the host
// loaded it without making its symbols global (a scripting host does).
// Null when the process has no such layer. Header only: every module
// compiles it into itself (modules link none of the project's libraries).
#include <dlfcn.h>

#include <cstdint>

namespace vexmodkit {

template <class F>
F platformEntry(const char* name) {
    void* p = ::dlsym(RTLD_DEFAULT, name);
    if (p == nullptr) {
        void* lib = ::dlopen("libvexplat.so", RTLD_NOW | RTLD_NOLOAD);
        if (lib != nullptr) {
            p = ::dlsym(lib, name);
            ::dlclose(lib); // the process keeps it loaded
        }
    }
    return reinterpret_cast<F>(p);
}

// The layer's semaphores, through its C entry set when the host process has
// it (the library does; plain test programs may not): all three or none.
struct PlatSemaphores {
    using Create = uintptr_t (*)(int32_t, int32_t);
    using Release = uint32_t (*)(uintptr_t, int32_t, int32_t*);
    using Close = uint32_t (*)(uintptr_t);
    Create create = nullptr;
    Release release = nullptr;
    Close close = nullptr;
};

inline const PlatSemaphores& platSemaphores() {
    static const PlatSemaphores s = [] {
        PlatSemaphores p;
        p.create = platformEntry<PlatSemaphores::Create>("vexplat_semaphore_create");
        p.release = platformEntry<PlatSemaphores::Release>("vexplat_semaphore_release");
        p.close = platformEntry<PlatSemaphores::Close>("vexplat_semaphore_close");
        if (p.create == nullptr || p.release == nullptr || p.close == nullptr) p = PlatSemaphores();
        return p;
    }();
    return s;
}

} // namespace vexmodkit
