#pragma once
// Posted messages: the record, window ids and the fixed message numbers.
#include <cstdint>

namespace plat {

// A hidden message window (window.h); 0 means none (a thread message).
using Hwnd = std::uintptr_t;

inline constexpr Hwnd hwndBroadcast = 0xFFFF; // postMessage to every window
inline constexpr uint32_t wmQuit = 0x0012;    // ends a getMessage loop
inline constexpr uint32_t wmUser = 0x0400;    // first number free for private use
inline constexpr uint32_t firstRegisteredMessage = 0xC000;
inline constexpr uint32_t lastRegisteredMessage = 0xFFFF;

struct Message {
    Hwnd hwnd = 0;          // 0 for a message posted to the thread
    uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

} // namespace plat
