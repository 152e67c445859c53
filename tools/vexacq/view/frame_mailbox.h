#pragma once
// The newest acquired frame, handed from the acquisition thread to whoever
// asks for it (stream clients, snapshots, the histogram). One slot: a frame
// nobody took is replaced by the next one, so the acquisition never waits
// for a client and nothing queues up behind a slow one. Publishing swaps an
// image handle in (no copy, no allocation); taking shares it. Owned by the
// live camera; clients hold the frames they took as long as they need them.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "std/pelbuf/acq_image.h"

namespace vexacq::view {

// One published frame: the acquired image (the FIFO's own pixel format),
// the pixel layout clients should see it in, and its running number.
struct LiveFrame {
    ccAcqImagePtrh image;
    int32_t pixelCode = 0;
    int64_t number = 0; // 1, 2, ... since the viewer started; 0: no frame
};

class FrameMailbox {
public:
    // Replaces the slot's frame with image; the one replaced is let go
    // outside the lock. Wakes the clients waiting for a frame.
    void publish(ccAcqImagePtrh image, int32_t pixelCode);
    // The newest frame numbered above `after`, waiting up to `seconds` for
    // one; false when none came in that time or the box was closed.
    bool take(int64_t after, double seconds, LiveFrame& out);
    // Empties the slot (a new source: the old frames are not its own).
    void clear();
    // Wakes every waiter; take answers false from now on.
    void close();
    bool closed() const noexcept { return closed_.load(); }
    // Frames published so far.
    int64_t published() const noexcept { return published_.load(std::memory_order_relaxed); }

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    LiveFrame slot_;
    int32_t waiters_ = 0;
    std::atomic<int64_t> published_{0};
    std::atomic<bool> closed_{false};
};

} // namespace vexacq::view
