#pragma once
// A process-local recursive lock for short sections (queues, callback lists,
// caches). Entering and leaving without contention makes no system call;
// a contended enter spins up to the spin count before it blocks. It is not
// interruptible. The owner of the object owns the lock; it must not be
// destroyed while entered.
#include <cstdint>
#include <mutex>

namespace plat {

class CriticalSection {
public:
    explicit CriticalSection(uint32_t spinCount = 0) : spinCount_(spinCount) {}
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter() {
        if (mutex_.try_lock()) return;
        enterContended();
    }
    bool tryEnter() { return mutex_.try_lock(); }
    void leave() { mutex_.unlock(); }

    // For std::lock_guard / std::unique_lock.
    void lock() { enter(); }
    bool try_lock() { return tryEnter(); }
    void unlock() { leave(); }

private:
    void enterContended();

    std::recursive_mutex mutex_;
    uint32_t spinCount_;
};

} // namespace plat
