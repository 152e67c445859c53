#pragma once
// Hidden message windows: a window is an address for posted messages, owned
// by the thread that created it, whose messages are handed to its procedure
// by dispatchMessage (queue.h) on that thread. No display system is involved.
#include <cstdint>

#include "platform/msg/message.h"

namespace plat {

using WindowProc = std::intptr_t (*)(Hwnd hwnd, uint32_t message, std::uintptr_t wParam,
                                     std::intptr_t lParam);

// A window owned by the calling thread; userData is kept for windowUserData.
Hwnd createMessageWindow(WindowProc proc, void* userData = nullptr);

// Destroys the window (from any thread) and drops its queued messages;
// false for an unknown window. A thread's windows are destroyed when it ends.
bool destroyWindow(Hwnd hwnd);

// The user data given at creation; null for an unknown window.
void* windowUserData(Hwnd hwnd);

// The id of the thread that owns the window; 0 for an unknown window.
uint32_t windowThreadId(Hwnd hwnd);

// The default procedure: handles nothing and returns 0.
std::intptr_t defWindowProc(Hwnd hwnd, uint32_t message, std::uintptr_t wParam,
                            std::intptr_t lParam);

} // namespace plat
