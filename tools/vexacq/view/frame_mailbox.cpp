// The one-slot hand-off of the newest frame.
#include "tools/vexacq/view/frame_mailbox.h"

#include <chrono>
#include <utility>

namespace vexacq::view {

void FrameMailbox::publish(ccAcqImagePtrh image, int32_t pixelCode) {
    bool wake = false;
    {
        std::lock_guard lock(m_);
        // The replaced frame moves into the parameter and is released on return, after the lock is
        // dropped.
        std::swap(slot_.image, image); // the frame replaced leaves with `image`
        slot_.pixelCode = pixelCode;
        // The first frame is number 1, so 0 can mean none.
        slot_.number = published_.fetch_add(1, std::memory_order_relaxed) + 1;
        wake = waiters_ > 0;
    }
    if (wake) cv_.notify_all();
}

bool FrameMailbox::take(int64_t after, double seconds, LiveFrame& out) {
    std::unique_lock lock(m_);
    auto ready = [&] { return closed_.load() || (slot_.image && slot_.number > after); };
    // With seconds at 0 or less, take only looks and does not wait.
    if (!ready() && seconds > 0) {
        ++waiters_;
        cv_.wait_for(lock, std::chrono::duration<double>(seconds), ready);
        --waiters_;
    }
    if (closed_.load() || !slot_.image || slot_.number <= after) return false;
    out = slot_;
    return true;
}

void FrameMailbox::clear() {
    // Declared before the lock, so it is destroyed after the lock is released.
    ccAcqImagePtrh old;
    std::lock_guard lock(m_);
    old = std::move(slot_.image);
}

void FrameMailbox::close() {
    {
        std::lock_guard lock(m_);
        // Set under the lock so that no waiter misses the notify between its check and its wait.
        closed_ = true;
    }
    cv_.notify_all();
}

} // namespace vexacq::view
