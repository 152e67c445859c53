#pragma once
// What the engine reaches of the library's pool bridge: the operating-system
// layer's semaphores and the bridge objects' reference counts (one lock).
#include <cstdint>
#include <mutex>

#include "acq/module/module_interface.h"
#include "sim/src/fifo_sync.h"
#include "acq/module/kit/platform_entry.h"

namespace vexsim::fifo {

using namespace vexmod;

using vexmodkit::platSemaphores;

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
