#pragma once
// Per-thread message queues. A thread's queue belongs to its platform record
// (platform/thread/thread.h): it exists from the first post, peek or wait of
// the thread and is dropped when the thread ends. Posting wakes a
// msgWaitAny (platform/sync/wait.h) of the receiving thread.
#include <cstdint>

#include "platform/msg/message.h"

namespace plat {

// Queues a thread message (hwnd 0). invalidThreadId when no thread with
// that id has a platform record.
uint32_t postThreadMessage(uint32_t threadId, uint32_t message, std::uintptr_t wParam,
                           std::intptr_t lParam);

// Queues a message for a window on its owner thread's queue; with
// hwndBroadcast, one message for every window. invalidWindowHandle for an
// unknown window.
uint32_t postMessage(Hwnd hwnd, uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

// Posts wmQuit (wParam = exitCode) to the calling thread.
void postQuitMessage(int exitCode);

// The first queued message of the calling thread that matches: hwnd 0 any
// message, else only that window's; minMessage = maxMessage = 0 any number,
// else minMessage..maxMessage. With remove it is taken off the queue.
bool peekMessage(Message* out, Hwnd hwnd, uint32_t minMessage, uint32_t maxMessage, bool remove);

// Waits for a matching message and removes it; false when it is wmQuit.
bool getMessage(Message* out, Hwnd hwnd = 0, uint32_t minMessage = 0, uint32_t maxMessage = 0);

// Calls the window procedure of a window message and returns its result;
// 0 for a thread message or a window that no longer exists.
std::intptr_t dispatchMessage(const Message& m);

} // namespace plat
