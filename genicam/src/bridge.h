#pragma once
// What the module reaches of the library's pool bridge: the platform
// layer's semaphores (found in the process) and the bridge objects'
// reference counts, which the library does not interlock (one lock here).
#include <cstdint>
#include <mutex>

#include "acq/module/kit/platform_entry.h"
#include "acq/module/module_interface.h"

namespace vexgc {

using namespace vexmod;

using vexmodkit::platSemaphores;

inline std::mutex g_bridgeMutex;

inline void bridgeRelease(ccIUnknown* o) {
    if (o == nullptr) return;
    std::lock_guard<std::mutex> lock(g_bridgeMutex);
    o->release();
}

inline void bridgeAddRef(ccIUnknown* o) {
    if (o == nullptr) return;
    std::lock_guard<std::mutex> lock(g_bridgeMutex);
    o->addRef();
}

template <class I>
I* bridgeQuery(ccIUnknown* o, int32_t id) {
    void* p = nullptr;
    std::lock_guard<std::mutex> lock(g_bridgeMutex);
    if (o->query(&p, id) != kModOk) return nullptr;
    return static_cast<I*>(static_cast<ccIUnknown*>(p));
}

} // namespace vexgc
