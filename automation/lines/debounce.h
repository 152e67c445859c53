#pragma once
// ccDebounce: the edge filter of one input line object, shared by its two
// watcher threads (rising and falling) and its DebounceDuration members. A
// stopwatch on the line clock starts at the first reported edge; a later
// edge is reported (and restarts it) only when more than the duration has
// passed since the last reported one. One mutex guards the stopwatch and
// the duration; nothing else is done under it.
#include <mutex>

namespace vexauto {

class ccDebounce {
public:
    static constexpr double kDefaultMs = 50.0;

    double duration() const {
        std::lock_guard g(m_);
        return durationMs_;
    }
    // Stores the duration; true when it differs from the one before.
    bool setDuration(double ms) {
        std::lock_guard g(m_);
        if (ms == durationMs_) return false;
        durationMs_ = ms;
        return true;
    }
    // An edge arrived: true when it is to be reported.
    bool accept();

private:
    mutable std::mutex m_;
    double durationMs_ = kDefaultMs;
    bool running_ = false;
    double startMs_ = 0.0;
};

} // namespace vexauto
