#include "sim/src/trigger_clock.h"

#include <chrono>

#include "sim/src/core.h"
#include "sim/src/rig.h"
#include "sim/src/trigger.h"

namespace vexsim {

TriggerClock::TriggerClock(Rig& rig, int hz) {
    std::vector<int> ports;
    for (const BoardDef& b : rig.config().boards) ports.push_back(b.ports);
    Globals::get().threads.fetch_add(1);
    thread_ = std::thread(run, state_, &rig, std::move(ports), hz);
}

void TriggerClock::stop() {
    {
        std::lock_guard<std::mutex> lock(state_->m);
        state_->stop = true;
    }
    state_->cv.notify_all();
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
    else thread_.join();
}

void TriggerClock::run(std::shared_ptr<State> state, Rig* rig, std::vector<int> ports, int hz) {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / hz));
    auto next = Clock::now() + period;
    std::unique_lock<std::mutex> lock(state->m);
    while (!state->cv.wait_until(lock, next, [&] { return state->stop; })) {
        next += period;
        // A clock that fell behind (a stopped process) does not burst.
        if (next < Clock::now()) next = Clock::now() + period;
        // The rig is stopped (and this flag set) before it goes, so it is
        // alive while the flag is clear; it is looked at before each trigger.
        for (size_t b = 0; b < ports.size(); ++b) {
            for (int port = 0; port < ports[b]; ++port) {
                if (state->stop) break;
                lock.unlock();
                hardwareTrigger(*rig, static_cast<int>(b), port);
                lock.lock();
            }
        }
    }
    lock.unlock();
    Globals::get().threads.fetch_sub(1);
}

} // namespace vexsim
