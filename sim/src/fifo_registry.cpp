/*
 * Keeps one process-wide registry, made lazily under its own mutex, that maps FIFO faces to weak
 * references to their engines. Lookups lock the registry's inner mutex and hand out strong
 * references, so callers act on engines without holding any lock. stopAllCores stops every live
 * engine, then frees the registry only if no entry still points to a live engine.
 */
#include "sim/src/fifo_registry.h"

namespace vexsim::fifo {

namespace {
// Made on first use; freed when the module unloads without live FIFOs.

std::mutex g_registryMutex;
Registry* g_registry = nullptr;
} // namespace

Registry& registry() {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    if (g_registry == nullptr) g_registry = new Registry;
    return *g_registry;
}

std::vector<std::shared_ptr<FifoCore>> liveCores() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.m);
    std::vector<std::shared_ptr<FifoCore>> out;
    for (auto& [face, w] : r.byFace) {
        (void)face;
        // Entries whose engine has gone are skipped, not removed.
        if (auto c = w.lock()) out.push_back(std::move(c));
    }
    return out;
}

void wakeAllFifos() {
    for (auto& core : liveCores()) core->restartClock();
}

std::shared_ptr<FifoCore> coreOf(ccIUnknown* o) {
    if (o == nullptr) return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.m);
    for (auto& [face, w] : r.byFace)
        if (static_cast<ccIUnknown*>(face) == o) return w.lock();
    return nullptr;
}

void stopAllCores() {
    {
        std::lock_guard<std::mutex> lock(g_registryMutex);
        if (g_registry == nullptr) return;
    }
    // Engines are stopped with neither lock held, through the strong references that liveCores
    // returns.
    for (auto& core : liveCores()) core->stop();
    std::lock_guard<std::mutex> lock(g_registryMutex);
    bool live = false;
    {
        std::lock_guard<std::mutex> hold(g_registry->m);
        for (auto& [face, w] : g_registry->byFace) {
            (void)face;
            live = live || !w.expired();
        }
    }
    // FIFOs still referenced keep the registry (their destructors use it).
    if (!live) {
        delete g_registry;
        g_registry = nullptr;
    }
}

} // namespace vexsim::fifo
