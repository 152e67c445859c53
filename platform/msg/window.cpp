/*
 * Keeps hidden windows as entries in the kernel's windows map, keyed by Hwnd. Each entry records
 * its owner ThreadRecord, its procedure and its user data, and the owner's record lists its
 * windows. All changes happen under k.lock, so the map and the owner's list change together.
 */
#include "platform/msg/window.h"

#include <algorithm>

#include "platform/sync/detail/kernel.h"

namespace plat {

Hwnd createMessageWindow(WindowProc proc, void* userData) {
    // A null procedure gives 0, the "no window" id, because dispatchMessage calls the stored
    // procedure without checking it.
    if (!proc) return 0;
    detail::ThreadRecord& self = detail::currentRecord();
    detail::Kernel& k = detail::kernel();
    std::lock_guard g(k.lock);
    Hwnd hwnd = k.nextHwnd;
    k.nextHwnd += 2;  // never hwndBroadcast
    k.windows.emplace(hwnd, detail::Window{&self, proc, userData});
    self.windows.push_back(hwnd);
    return hwnd;
}

bool destroyWindow(Hwnd hwnd) {
    detail::Kernel& k = detail::kernel();
    std::lock_guard g(k.lock);
    auto it = k.windows.find(hwnd);
    if (it == k.windows.end()) return false;
    detail::ThreadRecord* owner = it->second.owner;
    // The owner is read from the entry before the entry is erased. Dropping the window's pending
    // messages ensures none is left addressed to an id that no longer exists.
    std::erase(owner->windows, hwnd);
    std::erase_if(owner->queue, [hwnd](const Message& m) { return m.hwnd == hwnd; });
    k.windows.erase(it);
    return true;
}

void* windowUserData(Hwnd hwnd) {
    detail::Kernel& k = detail::kernel();
    std::lock_guard g(k.lock);
    auto it = k.windows.find(hwnd);
    return it == k.windows.end() ? nullptr : it->second.userData;
}

uint32_t windowThreadId(Hwnd hwnd) {
    detail::Kernel& k = detail::kernel();
    std::lock_guard g(k.lock);
    auto it = k.windows.find(hwnd);
    // Unknown windows report thread id 0.
    return it == k.windows.end() ? 0 : it->second.owner->threadId;
}

std::intptr_t defWindowProc(Hwnd, uint32_t, std::uintptr_t, std::intptr_t) { return 0; }

} // namespace plat
