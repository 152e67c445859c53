#pragma once
// A thread's check for long waits. A caller that must stay responsive while
// it waits (a language runtime whose signal handlers run only on the
// waiting thread between its own steps) installs a check for the time of a
// call; the waits that honour it (an acquisition's completion, the FIFO
// object's waits for its callbacks) then wait in slices of at most
// waitCheckSliceMs and ask the check between slices. A check that answers
// true ends the wait early, as a cancelled wait; what it waited for stays
// as it was (an acquisition stays outstanding). Without a check such waits
// wait in one piece.
#include <cstdint>

namespace plat {

inline constexpr uint32_t waitCheckSliceMs = 100;

// Answers true to end the wait. Called on the waiting thread, with no lock
// of the waiting code held.
using WaitCheck = bool (*)(void* context);

// Installs a check on the calling thread for its lifetime (the one before
// comes back at the end: checks nest).
class ScopedWaitCheck {
public:
    ScopedWaitCheck(WaitCheck check, void* context) noexcept;
    ~ScopedWaitCheck();
    ScopedWaitCheck(const ScopedWaitCheck&) = delete;
    ScopedWaitCheck& operator=(const ScopedWaitCheck&) = delete;

private:
    WaitCheck previous_;
    void* previousContext_;
};

// True when the calling thread has a check installed.
bool hasWaitCheck() noexcept;
// Asks the calling thread's check; false without one.
bool waitCheckSaysStop();

} // namespace plat
