#pragma once
// What the engine reaches of the library's pool bridge: the operating-system
// layer's semaphores and the bridge objects' reference counts (one lock).
#include <cstdint>
#include <mutex>

#include "acq/module/module_interface.h"
#include "sim/src/fifo_sync.h"
#include "sim/src/platform_entry.h"

namespace vexsim::fifo {

using namespace vexmod;

// ---------------------------------------------------------------------------
// Semaphores of the operating-system layer, reached through its C entry set
// when the host process has it (the library does; plain test programs may not).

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

// Bridge objects of the library count references without interlocking: every
// addRef and release on them goes through this lock.
inline std::mutex g_bridgeMutex;

inline void bridgeRelease(ccIUnknown* o) {
    if (o == nullptr) return;
    BriefLock lock(g_bridgeMutex);
    o->release();
}

inline void bridgeAddRef(ccIUnknown* o) {
    if (o == nullptr) return;
    BriefLock lock(g_bridgeMutex);
    o->addRef();
}

template <class I>
I* bridgeQuery(ccIUnknown* o, int32_t id) {
    void* p = nullptr;
    BriefLock lock(g_bridgeMutex);
    if (o->query(&p, id) != kModOk) return nullptr;
    return static_cast<I*>(static_cast<ccIUnknown*>(p));
}

} // namespace vexsim::fifo
