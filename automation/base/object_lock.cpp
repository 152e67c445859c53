/*
 * Implements the recursive object lock. A thread claims the atomic owner id by compare-exchange,
 * and only the owner touches the recursion count. A mutex and condition variable serve only to
 * park threads that lost the race.
 */
#include "automation/base/object_lock.h"

#include <chrono>

#include "platform/com/activation/apartment.h"
#include "platform/msg/queue.h"
#include "platform/thread/thread.h"

namespace vexauto {

namespace {
constexpr uint32_t kFirstUserMessage = 0x0400;
}

void ccObjectLock::lock() {
    const uint32_t self = plat::currentThreadId();
    // Only this thread can store its own id into owner_, so a relaxed read is enough to detect
    // re-entry.
    if (owner_.load(std::memory_order_relaxed) == self) {
        ++count_;
        return;
    }
    uint32_t expected = 0;
    // A failed compare-exchange writes the current owner into expected, so it must be reset to 0
    // before each retry.
    while (!owner_.compare_exchange_strong(expected, self, std::memory_order_acquire)) {
        wait(self);
        expected = 0;
    }
    count_ = 1;
}

void ccObjectLock::wait(uint32_t) {
    const bool pump = plat::com::inSingleThreadedApartment();
    if (pump) {
        plat::Message m;
        if (plat::peekMessage(&m, 0, kFirstUserMessage, kFirstUserMessage, true)) plat::dispatchMessage(m);
    }
    std::unique_lock lk(m_);
    waiters_.fetch_add(1);
    if (pump)
        cv_.wait_for(lk, std::chrono::milliseconds(1), [&] { return owner_.load() == 0; });
    else
        cv_.wait(lk, [&] { return owner_.load() == 0; });
    waiters_.fetch_sub(1);
}

void ccObjectLock::unlock() {
    if (--count_ != 0) return;
    owner_.store(0);
    if (waiters_.load() > 0) {
        std::lock_guard lk(m_);
        cv_.notify_all();
    }
}

bool ccObjectLock::ownedByCurrentThread() const {
    return owner_.load(std::memory_order_relaxed) == plat::currentThreadId();
}

} // namespace vexauto
