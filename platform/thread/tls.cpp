#include "platform/thread/tls.h"

#include <atomic>

namespace plat {
namespace {

// Each slot has a generation: odd while allocated, even while free. A
// thread's value counts only when it was stored under the current
// generation, so a freshly allocated slot reads null everywhere without
// touching other threads.
std::atomic<uint32_t> g_generation[tlsSlotCount];

struct SlotValue {
    uint32_t generation;
    void* value;
};
thread_local SlotValue t_values[tlsSlotCount];

} // namespace

uint32_t tlsAlloc() {
    for (uint32_t i = 0; i < tlsSlotCount; ++i) {
        uint32_t g = g_generation[i].load(std::memory_order_relaxed);
        while ((g & 1) == 0) {
            if (g_generation[i].compare_exchange_weak(g, g + 1, std::memory_order_acq_rel))
                return i;
        }
    }
    return tlsOutOfIndexes;
}

bool tlsFree(uint32_t index) {
    if (index >= tlsSlotCount) return false;
    uint32_t g = g_generation[index].load(std::memory_order_relaxed);
    while ((g & 1) != 0) {
        if (g_generation[index].compare_exchange_weak(g, g + 1, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

void* tlsGet(uint32_t index) {
    if (index >= tlsSlotCount) return nullptr;
    uint32_t g = g_generation[index].load(std::memory_order_acquire);
    const SlotValue& v = t_values[index];
    return (g & 1) != 0 && v.generation == g ? v.value : nullptr;
}

bool tlsSet(uint32_t index, void* value) {
    if (index >= tlsSlotCount) return false;
    uint32_t g = g_generation[index].load(std::memory_order_acquire);
    if ((g & 1) == 0) return false;
    t_values[index] = {g, value};
    return true;
}

} // namespace plat
