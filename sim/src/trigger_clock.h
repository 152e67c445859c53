#pragma once
// The rig's trigger clock ([module] trigger_clock_hz): while a rig lives, a
// thread of its own gives every camera port of every board a hardware
// trigger (a rising edge on its trigger input) that many times a second, so
// the hardware trigger models can be tried without wiring. Owned by the rig.
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vexsim {

class Rig;

class TriggerClock {
public:
    // Starts ticking at once; hz > 0.
    TriggerClock(Rig& rig, int hz);
    ~TriggerClock() { stop(); }
    TriggerClock(const TriggerClock&) = delete;
    TriggerClock& operator=(const TriggerClock&) = delete;
    // Stops and joins the thread; no trigger is given once it returns.
    void stop();

private:
    void run();
    Rig& rig_;
    int hz_;
    std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace vexsim
