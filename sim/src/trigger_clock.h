#pragma once
// The rig's trigger clock ([module] trigger_clock_hz): while a rig lives, a
// thread of its own gives every camera port of every board a hardware
// trigger (a rising edge on its trigger input) that many times a second, so
// the hardware trigger models can be tried without wiring. Owned by the rig.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vexsim {

class Rig;

class TriggerClock {
public:
    // Starts ticking at once; hz > 0.
    TriggerClock(Rig& rig, int hz);
    ~TriggerClock() { stop(); }
    TriggerClock(const TriggerClock&) = delete;
    TriggerClock& operator=(const TriggerClock&) = delete;
    // Stops the thread; no trigger is given once it returns. Called on the
    // clock's own thread (the rig's last reference went with a trigger's
    // FIFO list), it lets the thread end by itself.
    void stop();

private:
    // Shared with the thread, which may outlive this object when the rig
    // ends on the thread itself.
    struct State {
        std::mutex m;
        std::condition_variable cv;
        bool stop = false;
    };
    static void run(std::shared_ptr<State> state, Rig* rig, std::vector<int> ports, int hz);
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::thread thread_;
};

} // namespace vexsim
