#include "sim/src/trigger_clock.h"

#include <chrono>

#include "sim/src/core.h"
#include "sim/src/rig.h"
#include "sim/src/trigger.h"

namespace vexsim {

TriggerClock::TriggerClock(Rig& rig, int hz) : rig_(rig), hz_(hz) {
    Globals::get().threads.fetch_add(1);
    thread_ = std::thread([this] { run(); });
}

void TriggerClock::stop() {
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TriggerClock::run() {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / hz_));
    auto next = Clock::now() + period;
    std::unique_lock<std::mutex> lock(m_);
    while (!cv_.wait_until(lock, next, [this] { return stop_; })) {
        next += period;
        // A clock that fell behind (a stopped process) does not burst.
        if (next < Clock::now()) next = Clock::now() + period;
        lock.unlock();
        const auto& boards = rig_.config().boards;
        for (size_t b = 0; b < boards.size(); ++b)
            for (int32_t port = 0; port < boards[b].ports; ++port)
                hardwareTrigger(rig_, static_cast<int>(b), port);
        lock.lock();
    }
    lock.unlock();
    Globals::get().threads.fetch_sub(1);
}

} // namespace vexsim
