#pragma once
// Line generators of the rig ([board N] generate = "inM period=MS ..."): a
// thread of the rig drives lines with a square wave, so edge watches and
// wired triggers see edges without a second process. Each cycle drives the
// line high, then low after duty x period; `count` cycles (0: until the rig
// ends), starting `start` ms after the rig was made or, with start=watch,
// one period after the line got its first watch. Real clock only. Owned by
// the rig.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vexsim {

class Rig;

struct GeneratorDef {
    bool input = true;       // inN, else outN
    int32_t number = 0;      // line number
    double periodMs = 100;   // 0.1..3600000
    double duty = 0.5;       // high part of the period, (0, 1)
    int64_t count = 0;       // cycles; 0: without end
    bool onWatch = false;    // start one period after the line has a watch
    double startMs = 0;      // else this long after the rig was made
    std::string text() const;
};

// Parses "in1 period=20 duty=0.5 count=5 start=watch"; empty or the problem.
std::string parseGenerator(const std::string& text, GeneratorDef* out);

class LineGenerators {
public:
    // Starts one thread for every generator of every board (none without generators).
    explicit LineGenerators(Rig& rig);
    ~LineGenerators() { stop(); }
    LineGenerators(const LineGenerators&) = delete;
    LineGenerators& operator=(const LineGenerators&) = delete;
    // No edge is generated once this returns; on a generator's own thread
    // (the rig ended with a trigger it gave) the thread ends by itself.
    void stop();

private:
    struct State {
        std::mutex m;
        std::condition_variable cv;
        bool stop = false;
    };
    static void run(std::shared_ptr<State> state, Rig* rig, int32_t board, GeneratorDef g);
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::vector<std::thread> threads_;
};

} // namespace vexsim
