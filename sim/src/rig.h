#pragma once
// The run-time state of one configured rig: shared by the root, the boards
// and the channel objects made from it, and alive while any of them is.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/src/config.h"
#include "sim/src/core.h"

namespace vexsim {

class BoardObject;
class ChannelObject;
class LineBank;
class TriggerClock;
class LineGenerators;

struct BoardState {
    BoardDef def;
    std::vector<uint8_t> nv;    // non-volatile memory
    bool disconnected = false;
    std::map<std::string, std::string> features; // current feature values (103 op 3 sets them)
    BoardObject* object = nullptr;           // weak: the live board object, if any
    ChannelObject* channels[3] = {};          // weak: the live channel objects
};

class Rig : public std::enable_shared_from_this<Rig> {
public:
    explicit Rig(RigConfig cfg);
    ~Rig();

    const RigConfig& config() const { return cfg_; }
    std::mutex& mutex() { return m_; }
    std::vector<BoardState>& boards() { return boards_; }
    // Discrete I/O lines of every board (lines.h).
    LineBank& lines() { return *lines_; }

    // Background start-up (interface 100).
    // Returns false when start-up was already started.
    bool start();
    // Waits up to `seconds` (negative or infinite: without limit); true when done.
    bool wait(double seconds);
    bool started();
    bool pending();
    // The start-up has run and failed (`startup_fail`).
    bool startupFailed();
    // Completes a pending start-up now (control command).
    bool completeStartup();
    // Stops and joins every thread of the rig; idempotent.
    void stopThreads();

    // The board count the module reports now: 0 while start-up is pending
    // or after a failed start-up.
    int32_t visibleBoards();

    // The board object for an index (one identity per board), with a new
    // reference; null when the index is out of range.
    BoardObject* boardObject(int32_t index);
    ChannelObject* channelObject(int32_t board, int32_t port);
    void forgetBoard(BoardObject* b, int32_t index);
    void forgetChannel(ChannelObject* c, int32_t board, int32_t port);

private:
    void startupThread();

    RigConfig cfg_;
    std::mutex m_;
    std::vector<BoardState> boards_;
    std::unique_ptr<LineBank> lines_;
    std::unique_ptr<TriggerClock> clock_; // [module] trigger_clock_hz
    std::unique_ptr<LineGenerators> generators_; // [board N] generate

    std::mutex startMutex_;
    std::condition_variable startCv_;
    bool started_ = false, done_ = false, stop_ = false;
    std::thread startup_;
};

} // namespace vexsim
