#pragma once
// Short waits of the FIFO engine: locks held for a few instructions, the
// spin a completion tries before it sleeps, and the quiet-mode switch.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "sim/src/core.h"

namespace vexsim::fifo {

using namespace vexmod;
using Clock = std::chrono::steady_clock;

// Locks held for a few instructions (the engine's state, the bridge
// objects): a thread that finds one taken spins a little before it sleeps,
// since sleeping on it and being woken again costs both threads far more.
inline void lockBriefly(std::mutex& m) {
    for (int i = 0; i < 256; ++i) {
        if (m.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    m.lock();
}

class BriefLock {
public:
    explicit BriefLock(std::mutex& m) : m_(m) { lockBriefly(m_); }
    ~BriefLock() { m_.unlock(); }
    BriefLock(const BriefLock&) = delete;
    BriefLock& operator=(const BriefLock&) = delete;

private:
    std::mutex& m_;
};

inline std::string hexAddress(const void* p) { return strf("%p", p); }

// False in quiet mode, where the per-frame lines are left out.
inline bool loud() { return !Globals::get().quiet.load(std::memory_order_relaxed); }

// Spinning before a wait sleeps: a completion that comes within the spin
// costs neither thread a system call. A run of spins that found nothing (a
// paced camera, a slow client) stops the spinning, which is tried again on
// every 64th wait only, so that a paced FIFO burns next to nothing.
constexpr auto kSpinTime = std::chrono::microseconds(20);

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

class AdaptiveSpin {
public:
    bool shouldSpin() {
        if (misses_.load(std::memory_order_relaxed) < kMisses) return true;
        return waits_.fetch_add(1, std::memory_order_relaxed) % kRetryEvery == 0;
    }
    void spun(bool found) {
        if (found) misses_.store(0, std::memory_order_relaxed);
        else if (misses_.load(std::memory_order_relaxed) < kMisses) misses_.fetch_add(1, std::memory_order_relaxed);
    }

private:
    static constexpr int kMisses = 4;
    static constexpr uint32_t kRetryEvery = 64;
    std::atomic<int> misses_{0};
    std::atomic<uint32_t> waits_{0};
};

// Spins until done() (true) or the spin time or the deadline is over (false).
template <class Done>
bool spinUntil(Done done, Clock::time_point deadline) {
    const Clock::time_point end = std::min(deadline, Clock::now() + kSpinTime);
    while (true) {
        for (int i = 0; i < 32; ++i) {
            if (done()) return true;
            cpuRelax();
        }
        if (Clock::now() >= end) return done();
    }
}

} // namespace vexsim::fifo
