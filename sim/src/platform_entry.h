#pragma once
// An entry of the operating-system layer (libvexplat) found in the process:
// through the global scope first, then in the library itself when the host
// loaded it without making its symbols global (a scripting host does).
// Null when the process has no such layer.
#include <dlfcn.h>

namespace vexsim {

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

} // namespace vexsim
