#pragma once
// Discrete I/O lines of the simulated boards: the board face 54 hands out
// line objects (69) over one shared state per rig. Outputs are set and
// pulsed, inputs are driven by the control entry point or by wires from
// outputs, and every input edge releases the semaphores watching it (handles
// of the operating-system layer, reached through its C entry set). Pulse ends
// run on one module thread per rig, on the real clock or on a manual clock
// advanced by a control command.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/src/config.h"
#include "sim/src/core.h"

namespace vexsim {

class Rig;

// Input and output counts of a board: its `inputs` / `outputs` keys, else
// the model's default (none for models without discrete I/O).
struct LineCounts {
    int32_t inputs = 0;
    int32_t outputs = 0;
};
LineCounts lineCounts(const BoardDef& d);
// Whether the board answers 54: models with lines, or counts configured.
bool boardHasLines(const BoardDef& d);
// Number of the first line of each list: 8 for boards that answer 105.
int32_t lineBase(const BoardDef& d);
// Checks the line keys of a board against its counts; empty or the problem.
std::string checkLineKeys(const BoardDef& d);

// One wire: an output or input (by line number) to an input or a camera port.
struct Wire {
    bool fromInput = false;
    int32_t from = 0;
    bool toPort = false;
    int32_t to = 0;
    std::string text() const;
};
// Parses "out0 -> in1", "in2 -> port0", "out1 -> port1"; empty or the problem.
std::string parseWire(const std::string& text, Wire* out);

class LineBank {
public:
    LineBank(Rig& rig, const std::vector<BoardDef>& boards);
    ~LineBank();
    LineBank(const LineBank&) = delete;
    LineBank& operator=(const LineBank&) = delete;

    // Joins the pulse thread; pulses scheduled later are not restored.
    void stop();

    struct Watch {
        vexmod::OsHandle given = 0; // the caller's handle (removeWatch names it)
        vexmod::OsHandle dup = 0;   // the module's own handle to the semaphore
        int32_t edge = 0;           // module edge: 1 falling, 2 rising, 3 either
    };
    struct Line {
        std::string name; // "board0.in1"
        bool input = false;
        int32_t number = 0;
        bool level = false;
        bool enabled = false;
        bool canEnable = true;
        std::vector<Watch> watches;
        int64_t rises = 0, falls = 0, releases = 0;
        uint64_t pulseGen = 0;    // a set or a new pulse cancels the pending restore
        bool pulsePending = false;
        bool restoreLevel = false;
    };
    struct Board {
        int32_t base = 0;
        bool present = false; // answers 54
        std::vector<int32_t> edges; // supported module edges
        std::vector<Line> outputs, inputs;
        std::vector<Wire> wires;
        int32_t configId = 0; // last configuration told through 80
    };
    struct Trigger {
        int32_t board, port;
        std::string from;
    };

    // All state below is guarded by mutex().
    std::mutex& mutex() { return m_; }
    Board* board(int32_t index);
    // The line numbered `number` of a board, or null.
    Line* line(int32_t board, bool input, int32_t number);

    // Sets a level (outputs drive their wired inputs; input edges release
    // watches and collect port triggers). Cancels a pending pulse restore.
    void setLevel(int32_t board, Line& l, bool level, std::vector<Trigger>& triggers);
    // Drives `level` now and the level before after `seconds` (0: at once).
    void pulse(int32_t board, Line& l, bool level, double seconds, std::vector<Trigger>& triggers);
    // Runs the port triggers; call without holding mutex().
    void fire(const std::vector<Trigger>& triggers);

    // Clock (control commands).
    bool manualClock();
    // False when pulses are pending.
    bool setManualClock(bool manual);
    // Advances the manual clock and waits until the module thread has run
    // every pulse end that became due; false on the real clock.
    bool advance(double ms);

    // Closes the module's semaphore duplicates (under mutex()).
    static void closeDup(vexmod::OsHandle h);
    // Duplicates a semaphore handle of the caller; 0 when it is not one.
    static vexmod::OsHandle duplicate(vexmod::OsHandle h);

private:
    struct Pending {
        int32_t board;
        bool input;
        int32_t number;
        uint64_t gen;
    };
    void applyInput(int32_t board, Line& in, bool level, std::vector<Trigger>& triggers);
    void applyOutput(int32_t board, Line& out, bool level, std::vector<Trigger>& triggers);
    int64_t nowNs() const; // under m_
    void run();

    Rig& rig_;
    std::mutex m_;
    std::condition_variable cv_, doneCv_;
    std::vector<Board> boards_;
    std::multimap<int64_t, Pending> pending_;
    bool manual_ = false;
    int64_t manualNs_ = 0;
    bool stop_ = false, firing_ = false;
    std::thread thread_;
};

// A line object (69) over one line of the bank.
class LineObject : public SimObject {
public:
    LineObject(std::shared_ptr<Rig> rig, int32_t board, bool input, int32_t number);
    ~LineObject() override;
    vexmod::ccIUnknown* primary() { return &unknown_; }

private:
    vexmod::ccIUnknown* face(int32_t id) override;

    struct LineFace : Face<vexmod::ccIModLine> {
        using Face::Face;
        Status lineNumber(int32_t* out) override;
        Status setEnabled(int32_t on) override;
        Status enabled(int32_t* out) override;
        Status canBeEnabled(int32_t* out) override;
        Status value(int32_t* out) override;
        Status setValue(int32_t level) override;
        Status pulse(int32_t level, double seconds, int32_t flag) override;
        Status edgeSupported(int32_t edge, int32_t* out) override;
        Status releaseEdge(int32_t edge) override;
        Status addWatch(vexmod::OsHandle semaphore, int32_t edge) override;
        Status removeWatch(vexmod::OsHandle semaphore, int32_t edge) override;
    };
    static LineObject& of(SimObject* o) { return *static_cast<LineObject*>(o); }
    LineBank& bank();

    std::shared_ptr<Rig> rig_;
    int32_t board_;
    bool input_;
    int32_t number_;
    PlainFace unknown_{this, vexmod::kIdUnknown};
    LineFace line_{this, vexmod::kIdLine};
};

// Control commands "io ...": false with the reply as the error.
bool ioCommand(const std::string& sub, const std::string& rest, std::string* reply);
extern const char* const kIoHelp;

} // namespace vexsim
