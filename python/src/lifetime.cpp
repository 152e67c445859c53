#include "python/src/lifetime.h"

#include <pybind11/pybind11.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "python/src/events.h"
#include "python/src/image_object.h"
#include "python/src/late_object.h"

namespace vexpy {

namespace py = pybind11;

namespace {
std::atomic<bool> g_shutdown{false};
std::atomic<int> g_inCallbacks{0};
} // namespace

bool enterCallback() {
    g_inCallbacks.fetch_add(1);
    if (g_shutdown.load()) {
        g_inCallbacks.fetch_sub(1);
        return false;
    }
    return true;
}

void leaveCallback() { g_inCallbacks.fetch_sub(1); }

bool shuttingDown() { return g_shutdown.load(); }

void shutdown() {
    if (g_shutdown.exchange(true)) return;
    {
        // Callbacks that got in before the flag may be waiting for the GIL.
        // Bounded: a callback that never returns must not hold the exit.
        py::gil_scoped_release unlocked;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (g_inCallbacks.load() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    unadviseAll();
    releaseAllViews();
    releaseAllObjects();
}

} // namespace vexpy
