/*
 * Looks up the platform layer's semaphore functions at run time and hands them out as one table,
 * built on first use.
 */
#include "genicam/src/bridge.h"

namespace vexgc {

namespace {
template <class F>
F platformEntry(const char* name) {
    // The process's global symbols are searched first, then libvexplat.so, but only if it is
    // already loaded: RTLD_NOLOAD never loads it. The dlclose only drops the reference this dlopen
    // added.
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
} // namespace

const PlatSemaphores& platSemaphores() {
    static const PlatSemaphores s = [] {
        PlatSemaphores p;
        p.create = platformEntry<PlatSemaphores::Create>("vexplat_semaphore_create");
        p.release = platformEntry<PlatSemaphores::Release>("vexplat_semaphore_release");
        p.close = platformEntry<PlatSemaphores::Close>("vexplat_semaphore_close");
        // The table has all three functions or none; if any entry is missing, it is emptied, so a
        // partial set is never handed out.
        if (p.create == nullptr || p.release == nullptr || p.close == nullptr) p = PlatSemaphores();
        return p;
    }();
    return s;
}

} // namespace vexgc
