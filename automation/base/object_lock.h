#pragma once
// ccObjectLock: the lock of one automation object. It is recursive per
// thread (an owner thread identifier and a recursion count). A thread that
// has to wait parks on a condition variable; a waiter in a single-threaded
// apartment wakes every millisecond to dispatch the first user message
// (0x0400) of its queue, so that a waiting apartment cannot block a call
// that needs it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vexauto {

class ccObjectLock {
public:
    ccObjectLock() = default;
    ccObjectLock(const ccObjectLock&) = delete;
    ccObjectLock& operator=(const ccObjectLock&) = delete;

    void lock();
    void unlock();
    bool ownedByCurrentThread() const;

private:
    void wait(uint32_t self);
    std::atomic<uint32_t> owner_{0};
    uint32_t count_ = 0; // written by the owner only
    std::atomic<int> waiters_{0};
    std::mutex m_;
    std::condition_variable cv_;
};

// Holds an object lock for a scope; unlock() ends it early (before firing).
class ccLockGuard {
public:
    explicit ccLockGuard(ccObjectLock& l) : l_(&l) { l_->lock(); }
    ~ccLockGuard() { unlock(); }
    ccLockGuard(const ccLockGuard&) = delete;
    ccLockGuard& operator=(const ccLockGuard&) = delete;
    void unlock() {
        if (l_) {
            l_->unlock();
            l_ = nullptr;
        }
    }

private:
    ccObjectLock* l_;
};

} // namespace vexauto
