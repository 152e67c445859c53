/*
 * Implements message posting and retrieval on the shared kernel state, with every queue access
 * done under k.lock. Each thread's ThreadRecord holds a queue of Message values in posting order.
 * The post functions find the receiving record and enqueue, which wakes that thread only while it
 * sleeps in getMessage. peekMessage and getMessage scan the caller's own queue for the first
 * matching message. dispatchMessage looks up the window's procedure and calls it.
 */
#include "platform/msg/queue.h"

#include <algorithm>

#include "platform/sync/detail/kernel.h"
#include "platform/thread/thread.h"

namespace plat {
namespace {

using detail::ThreadRecord;

// locked
void enqueue(ThreadRecord* r, const Message& m) {
    r->queue.push_back(m);
    // waitingForMessages is true only while the owner blocks in getMessage, so a post to a thread
    // that is not waiting just queues.
    if (r->waitingForMessages) detail::wakeThread(r);
}

bool matches(const Message& m, Hwnd hwnd, uint32_t minMessage, uint32_t maxMessage) {
    // A window filter never matches thread messages, because their hwnd is 0.
    if (hwnd != 0 && m.hwnd != hwnd) return false;
    if (minMessage == 0 && maxMessage == 0) return true;
    // The range is inclusive. minMessage = wmUser with maxMessage = 0 is not the "any" case and
    // matches nothing.
    return m.message >= minMessage && m.message <= maxMessage;
}

// locked
bool takeMatching(ThreadRecord& self, Message* out, Hwnd hwnd, uint32_t minMessage,
                  uint32_t maxMessage, bool remove) {
    auto& q = self.queue;
    // The scan goes front to back, so the oldest matching message is taken, and earlier messages
    // that do not match stay in place.
    auto it = std::find_if(q.begin(), q.end(), [&](const Message& m) {
        return matches(m, hwnd, minMessage, maxMessage);
    });
    if (it == q.end()) return false;
    if (out) *out = *it;
    // Without remove, as in a peek, the message is copied out but stays queued.
    if (remove) q.erase(it);
    return true;
}

} // namespace

uint32_t postThreadMessage(uint32_t threadId, uint32_t message, std::uintptr_t wParam,
                           std::intptr_t lParam) {
    detail::Kernel& k = detail::kernel();
    std::lock_guard g(k.lock);
    auto it = k.threads.find(threadId);
    // Only threads that have a platform record are in k.threads, so any other id is refused.
    if (it == k.threads.end()) return oserr::invalidThreadId;
    enqueue(it->second, Message{0, message, wParam, lParam});
    return oserr::success;
}

uint32_t postMessage(Hwnd hwnd, uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    detail::Kernel& k = detail::kernel();
    std::lock_guard g(k.lock);
    if (hwnd == hwndBroadcast) {
        // Each window receives its own copy, addressed with its own id. With no windows the call
        // still succeeds.
        for (auto& [id, w] : k.windows) enqueue(w.owner, Message{id, message, wParam, lParam});
        return oserr::success;
    }
    auto it = k.windows.find(hwnd);
    if (it == k.windows.end()) return oserr::invalidWindowHandle;
    enqueue(it->second.owner, Message{hwnd, message, wParam, lParam});
    return oserr::success;
}

void postQuitMessage(int exitCode) {
    ThreadRecord& self = detail::currentRecord();
    detail::Kernel& k = detail::kernel();
    std::lock_guard g(k.lock);
    // The exit code travels in wParam as an unsigned value, so -1 becomes the largest uintptr_t.
    enqueue(&self, Message{0, wmQuit, std::uintptr_t(exitCode), 0});
}

bool peekMessage(Message* out, Hwnd hwnd, uint32_t minMessage, uint32_t maxMessage, bool remove) {
    ThreadRecord& self = detail::currentRecord();
    detail::Kernel& k = detail::kernel();
    std::lock_guard g(k.lock);
    return takeMatching(self, out, hwnd, minMessage, maxMessage, remove);
}

bool getMessage(Message* out, Hwnd hwnd, uint32_t minMessage, uint32_t maxMessage) {
    ThreadRecord& self = detail::currentRecord();
    detail::Kernel& k = detail::kernel();
    Message m;
    std::unique_lock g(k.lock);
    while (!takeMatching(self, &m, hwnd, minMessage, maxMessage, true)) {
        // Wakes on every post to this thread, matching or not.
        self.woken = false;
        self.waitingForMessages = true;
        self.wake.wait(g, [&] { return self.woken; });
        // Cleared again so that later posts to this thread do not signal it while it is not
        // waiting.
        self.waitingForMessages = false;
    }
    if (out) *out = m;
    // A wmQuit message is still removed and copied out; only the return value marks it.
    return m.message != wmQuit;
}

std::intptr_t dispatchMessage(const Message& m) {
    // Thread messages have no procedure and yield 0.
    if (m.hwnd == 0) return 0;
    WindowProc proc = nullptr;
    {
        detail::Kernel& k = detail::kernel();
        std::lock_guard g(k.lock);
        auto it = k.windows.find(m.hwnd);
        if (it == k.windows.end()) return 0;
        proc = it->second.proc;
    }
    // The procedure runs after the kernel lock is released, so it can post, create or destroy
    // windows, which take that lock themselves.
    return proc(m.hwnd, m.message, m.wParam, m.lParam);
}

} // namespace plat
