/*
 * Simulates the digital I/O lines of the rig's boards. Line counts come from each board's model
 * and per-board overrides, and config keys are checked against them. LineBank holds every line's
 * level, enable flag, semaphore watches, pulse state and wires under one mutex. Changes spread
 * through wires to inputs and to camera-port triggers, and a lazily started worker thread ends
 * timed pulses on a real or manual clock. Callers lock the bank's mutex, call setLevel or pulse to
 * collect triggers, release the lock, then call fire; the COM-style faces and the text "io"
 * command follow that order.
 */
#include "sim/src/lines.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>

#include "sim/src/board.h"
#include "sim/src/line_generator.h"
#include "sim/src/rig.h"

#if __has_include("sim/src/trigger.h")
#include "sim/src/trigger.h"
#include "acq/module/kit/platform_entry.h"
// fire() calls hardwareTrigger only when this macro is 1 and the weak symbol resolved to a
// non-null address.
#define VEXSIM_HAVE_TRIGGER 1
namespace vexsim {
// Bound when the acquisition engine is linked in; null otherwise.
void hardwareTrigger(Rig& rig, int board, int port) __attribute__((weak));
} // namespace vexsim
#else
// Without the trigger header, fire() only logs each trigger.
#define VEXSIM_HAVE_TRIGGER 0
#endif

namespace vexsim {

using namespace vexmod;

namespace {

// Error names passed to Call::fail together with kModStatusFailed.
constexpr const char* kBad = "ccParallelIO::BadParams";
constexpr const char* kNotEnabled = "ccParallelIO::NotEnabled";
constexpr const char* kCannotEnable = "ccParallelIO::CannotEnable";

// Used only for log and call text, so an out-of-range edge still prints as "?" before the range
// checks reject it.
const char* edgeName(int32_t e) {
    switch (e) {
    case kEdgeFalling: return "falling";
    case kEdgeRising: return "rising";
    case kEdgeEither: return "either";
    case kEdgeOther: return "none";
    default: return "?";
    }
}

// Default counts per model, before the BoardDef overrides. A m2400d with one port gets 8 and 8,
// any other port count 12 and 12. Unlisted models get zero, so they have lines only through
// explicit overrides.
LineCounts modelCounts(const BoardDef& d) {
    switch (d.model) {
    case Model::m2400c:
    case Model::m2400m:
    case Model::m2400l: return {0, 1};
    case Model::m2400d: return d.ports == 1 ? LineCounts{8, 8} : LineCounts{12, 12};
    case Model::m2402: return {4, 4};
    case Model::m2420: return {16, 20};
    case Model::m3304:
    case Model::m3301: return {16, 16};
    case Model::m3300l:
    case Model::m3600: return {8, 8};
    default: return {0, 0};
    }
}

// "in3" / "out0" / "port1": kind and number; false when malformed.
bool parseLineName(const std::string& s, std::string* kind, int32_t* number) {
    // Letters form the kind, and the rest must be one to four digits. For example, "in12" gives
    // kind "in" and 12, while "in" and "out12345" fail. The four-digit cap keeps n at 9999 or
    // below, so the accumulation cannot overflow.
    size_t i = 0;
    while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
    *kind = s.substr(0, i);
    if (i == s.size() || s.size() - i > 4) return false;
    int32_t n = 0;
    for (size_t j = i; j < s.size(); ++j) {
        if (!std::isdigit(static_cast<unsigned char>(s[j]))) return false;
        n = n * 10 + (s[j] - '0');
    }
    *number = n;
    // The kind is written before this check, so callers see it even when parsing fails.
    return *kind == "in" || *kind == "out" || *kind == "port";
}

using DuplicateFn = uintptr_t (*)(uintptr_t);
using ReleaseFn = uint32_t (*)(uintptr_t, int32_t, int32_t*);
using CloseFn = uint32_t (*)(uintptr_t);

// Resolves the three platform semaphore entries by name. ok() needs all three, so if any is
// missing, duplicate yields 0 and closeDup does nothing.
struct PlatformEntries {
    DuplicateFn duplicate = vexmodkit::platformEntry<DuplicateFn>("vexplat_semaphore_duplicate");
    ReleaseFn release = vexmodkit::platformEntry<ReleaseFn>("vexplat_semaphore_release");
    CloseFn close = vexmodkit::platformEntry<CloseFn>("vexplat_semaphore_close");
    bool ok() const { return duplicate && release && close; }
};

// The function-local static resolves the entries once, on first use, and shares them across all
// callers.
const PlatformEntries& entries() {
    static const PlatformEntries e;
    return e;
}

} // namespace

// A negative override keeps the model default. For example, a m3600 with inputs -1 and outputs 4
// gives 8 inputs and 4 outputs.
LineCounts lineCounts(const BoardDef& d) {
    LineCounts c = modelCounts(d);
    if (d.inputs >= 0) c.inputs = d.inputs;
    if (d.outputs >= 0) c.outputs = d.outputs;
    return c;
}

// Omitting kIdLines wins over everything. Otherwise any override of zero or more counts as having
// lines, even when the model has none.
bool boardHasLines(const BoardDef& d) {
    if (d.omit.count(kIdLines)) return false;
    LineCounts m = modelCounts(d);
    return d.inputs >= 0 || d.outputs >= 0 || m.inputs > 0 || m.outputs > 0;
}

// A m3300l that does not omit kIdProbe3300l numbers its lines from 8. With its default 8 inputs
// these are in8..in15, and in0 does not exist.
int32_t lineBase(const BoardDef& d) { return d.model == Model::m3300l && !d.omit.count(kIdProbe3300l) ? 8 : 0; }

std::string Wire::text() const {
    // Prints the same "from -> to" form that parseWire reads back.
    return strf("%s%d -> %s%d", fromInput ? "in" : "out", from, toPort ? "port" : "in", to);
}

// Returns an empty string on success or a message; out may be partly written on failure. For
// example, "out2 -> in5" gives fromInput false, from 2, toPort false, to 5, and "in1 -> in2" is
// refused. Callers check the port range 0..2 and that the lines exist.
std::string parseWire(const std::string& text, Wire* out) {
    size_t arrow = text.find("->");
    if (arrow == std::string::npos) return "wire '" + text + "' needs 'from -> to'";
    auto trim = [](std::string s) {
        size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
        return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    };
    // Trims spaces and tabs around both sides, so "out2->in5" parses the same as "out2 -> in5".
    std::string from = trim(text.substr(0, arrow)), to = trim(text.substr(arrow + 2));
    std::string fk, tk;
    if (!parseLineName(from, &fk, &out->from) || fk == "port")
        return "wire '" + text + "': the source is outN or inN";
    if (!parseLineName(to, &tk, &out->to) || tk == "out")
        return "wire '" + text + "': the target is inN or portP";
    out->fromInput = fk == "in";
    out->toPort = tk == "port";
    if (out->fromInput && !out->toPort) return "wire '" + text + "': an input drives only a camera port";
    return {};
}

// Every named line must satisfy base <= n < base + count. For example, on a m3300l with base 8 and
// 8 inputs, in8..in15 pass and in0 fails. Camera ports must be 0..2. Returns the first problem
// found, or empty.
std::string checkLineKeys(const BoardDef& d) {
    LineCounts c = lineCounts(d);
    const int32_t base = lineBase(d);
    auto has = [&](bool input, int32_t n) {
        return n >= base && n < base + (input ? c.inputs : c.outputs);
    };
    // Any line key on a board without lines is an error, whatever its content.
    if (!boardHasLines(d) && (!d.inputLevels.empty() || !d.cannotEnable.empty() || !d.wires.empty() ||
                                !d.generators.empty()))
        return "line keys need a board with lines (inputs / outputs)";
    // Fewer levels than inputs is allowed; the remaining inputs keep their default level.
    if (static_cast<int32_t>(d.inputLevels.size()) > c.inputs)
        return strf("input_levels lists %zu levels for %d inputs", d.inputLevels.size(), c.inputs);
    for (const std::string& name : d.cannotEnable) {
        std::string kind;
        int32_t n = 0;
        if (!parseLineName(name, &kind, &n) || kind == "port") return "cannot_enable: bad line name '" + name + "'";
        if (!has(kind == "in", n)) return "cannot_enable: the board has no line " + name;
    }
    for (const std::string& w : d.wires) {
        Wire wire;
        std::string err = parseWire(w, &wire);
        if (!err.empty()) return err;
        if (!has(wire.fromInput, wire.from)) return "wire '" + w + "': no such source line";
        if (wire.toPort ? (wire.to < 0 || wire.to > 2) : !has(true, wire.to))
            return "wire '" + w + "': no such target";
    }
    for (const std::string& text : d.generators) {
        GeneratorDef g;
        std::string err = parseGenerator(text, &g);
        if (!err.empty()) return err;
        if (!has(g.input, g.number)) return "generate '" + text + "': the board has no such line";
    }
    return {};
}

// ---------------------------------------------------------------------------

LineBank::LineBank(Rig& rig, const std::vector<BoardDef>& boards) : rig_(rig) {
    // One Board per BoardDef, including boards without lines, so boards_ indices match board
    // indices. Absent boards keep present false and empty lists, and board() hides them.
    for (size_t bi = 0; bi < boards.size(); ++bi) {
        const BoardDef& d = boards[bi];
        Board b;
        b.present = boardHasLines(d);
        b.base = lineBase(d);
        b.edges = d.edges;
        LineCounts c = lineCounts(d);
        auto make = [&](bool input, int32_t count) {
            std::vector<Line> list;
            for (int32_t i = 0; i < count; ++i) {
                Line l;
                l.input = input;
                l.number = b.base + i;
                // Line numbers start at the board's base, so the first input of a probing m3300l
                // on board 1 is named "board1.in8".
                l.name = strf("board%zu.%s%d", bi, input ? "in" : "out", l.number);
                std::string shortName = strf("%s%d", input ? "in" : "out", l.number);
                // Matched against the short name, e.g. "out3", as listed in cannot_enable.
                l.canEnable = std::find(d.cannotEnable.begin(), d.cannotEnable.end(), shortName) == d.cannotEnable.end();
                // The i-th listed level sets the line numbered base+i; any nonzero value means
                // high.
                if (input && i < static_cast<int32_t>(d.inputLevels.size())) l.level = d.inputLevels[static_cast<size_t>(i)] != 0;
                list.push_back(std::move(l));
            }
            return list;
        };
        if (b.present) {
            b.outputs = make(false, c.outputs);
            b.inputs = make(true, c.inputs);
            for (const std::string& w : d.wires) {
                Wire wire;
                // Wire strings that do not parse are skipped here; checkLineKeys is where they are
                // reported.
                if (parseWire(w, &wire).empty()) b.wires.push_back(wire);
            }
        }
        boards_.push_back(std::move(b));
    }
}

// stop() joins the worker first, so no pulse end can release a watch while the duplicates are
// being closed.
LineBank::~LineBank() {
    stop();
    std::lock_guard<std::mutex> lock(m_);
    for (Board& b : boards_)
        for (Line& l : b.inputs)
            for (Watch& w : l.watches) closeDup(w.dup);
}

// Setting stop_ under the lock wakes both the worker loop and any advance() waiter, and both then
// return.
void LineBank::stop() {
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
        cv_.notify_all();
        doneCv_.notify_all();
    }
    // Skips the join when called on the worker itself, since a thread cannot join itself.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

// Returns null for an out-of-range index or a board without lines. Callers in this file hold the
// bank's mutex.
LineBank::Board* LineBank::board(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(boards_.size())) return nullptr;
    Board& b = boards_[static_cast<size_t>(index)];
    return b.present ? &b : nullptr;
}

// number is the line's own number, not its index: pos = number - base. With base 8, number 10 maps
// to list[2] and number 3 gives -5, so null. The 64-bit subtraction cannot overflow for any int32
// number.
LineBank::Line* LineBank::line(int32_t board, bool input, int32_t number) {
    Board* b = this->board(board);
    if (b == nullptr) return nullptr;
    auto& list = input ? b->inputs : b->outputs;
    int64_t pos = static_cast<int64_t>(number) - b->base;
    if (pos < 0 || pos >= static_cast<int64_t>(list.size())) return nullptr;
    return &list[static_cast<size_t>(pos)];
}

// Returns 0 when the entries are missing or h is 0; addWatch treats 0 as a failed duplicate.
OsHandle LineBank::duplicate(OsHandle h) {
    const PlatformEntries& e = entries();
    return e.ok() && h != 0 ? e.duplicate(h) : 0;
}

void LineBank::closeDup(OsHandle h) {
    if (h != 0 && entries().ok()) entries().close(h);
}

// Acts only on a change, so setting the current level neither counts nor releases. Each watch on
// this edge or on Either gets its duplicate released by one, and a failure is logged under the
// caller's original handle. Triggers are collected, not fired, because the caller holds the bank's
// mutex.
void LineBank::applyInput(int32_t board, Line& in, bool level, std::vector<Trigger>& triggers) {
    if (in.level == level) return;
    in.level = level;
    const int32_t edge = level ? kEdgeRising : kEdgeFalling;
    ++(level ? in.rises : in.falls);
    int released = 0;
    for (const Watch& w : in.watches) {
        if (w.edge != edge && w.edge != kEdgeEither) continue;
        uint32_t st = entries().release(w.dup, 1, nullptr);
        if (st == 0) ++released;
        else Globals::get().log(strf("%s release of semaphore %zu failed %u", in.name.c_str(), static_cast<size_t>(w.given), st));
    }
    in.releases += released;
    Globals::get().log(strf("%s edge %s -> releases %d", in.name.c_str(), edgeName(edge), released));
    // Only rising edges reach camera ports; a falling edge is finished here.
    if (!level) return;
    // Camera ports trigger on rising edges.
    for (const Wire& w : boards_[static_cast<size_t>(board)].wires)
        if (w.fromInput && w.from == in.number && w.toPort) triggers.push_back({board, w.to, in.name});
}

// A port target gets a trigger on a rising level only. An input target is set to the same level
// through applyInput, so after "out0 -> in3", in3 follows out0, releases its watches and may
// trigger its own ports. parseWire never lets an input drive an input, so this cannot loop.
void LineBank::applyOutput(int32_t board, Line& out, bool level, std::vector<Trigger>& triggers) {
    if (out.level == level) return;
    out.level = level;
    Globals::get().log(strf("%s level %d", out.name.c_str(), level ? 1 : 0));
    for (const Wire& w : boards_[static_cast<size_t>(board)].wires) {
        if (w.fromInput || w.from != out.number) continue;
        if (w.toPort) {
            if (level) triggers.push_back({board, w.to, out.name});
        } else if (Line* in = line(board, true, w.to)) {
            applyInput(board, *in, level, triggers);
        }
    }
}

// Any explicit set cancels a pending pulse. The new pulseGen makes queued ends stale, and run()
// drops them.
void LineBank::setLevel(int32_t board, Line& l, bool level, std::vector<Trigger>& triggers) {
    ++l.pulseGen;
    l.pulsePending = false;
    if (l.input) applyInput(board, l, level, triggers);
    else applyOutput(board, l, level, triggers);
}

// setLevel bumps pulseGen before the new entry is queued, so only the latest pulse's end is live.
// For example, low, then pulse high for 1 s, then pulse high for 2 s at 0.5 s: restore stays low
// and the line drops at 2.5 s.
void LineBank::pulse(int32_t board, Line& l, bool level, double seconds, std::vector<Trigger>& triggers) {
    // A pulse over a pending one ends at the level before the first.
    const bool restore = l.pulsePending ? l.restoreLevel : l.level;
    setLevel(board, l, level, triggers);
    // A zero length, or a bank already stopping, applies both edges at once, and both edges'
    // triggers land in triggers.
    if (seconds <= 0 || stop_) {
        setLevel(board, l, restore, triggers);
        return;
    }
    l.pulsePending = true;
    l.restoreLevel = restore;
    // The due time is in nowNs() units, manual or steady. The worker starts on the first timed
    // pulse and is counted in Globals threads until run() exits.
    const int64_t due = nowNs() + static_cast<int64_t>(std::llround(seconds * 1e9));
    pending_.emplace(due, Pending{board, l.input, l.number, l.pulseGen});
    if (!thread_.joinable()) {
        Globals::get().threads.fetch_add(1);
        thread_ = std::thread([this] { run(); });
    }
    cv_.notify_all();
}

// Called after the bank's mutex is released. Each trigger is logged and, when the acquisition
// engine is present, handed to hardwareTrigger.
void LineBank::fire(const std::vector<Trigger>& triggers) {
    for (const Trigger& t : triggers) {
#if VEXSIM_HAVE_TRIGGER
        if (hardwareTrigger != nullptr) {
            Globals::get().log(strf("board%d.port%d hardware trigger from %s", t.board, t.port, t.from.c_str()));
            hardwareTrigger(rig_, t.board, t.port);
            continue;
        }
#endif
        Globals::get().log(strf("board%d.port%d hardware trigger from %s (no acquisition engine)", t.board, t.port,
                                t.from.c_str()));
    }
}

// The manual clock starts at 0 and moves only through advance(). The real clock reads steady_clock
// nanoseconds, the same epoch run() uses for wait_until.
int64_t LineBank::nowNs() const {
    if (manual_) return manualNs_;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Holds m_ except while waiting or firing. pending_ is keyed by due time, and begin() is taken as
// the earliest entry.
void LineBank::run() {
    std::unique_lock<std::mutex> lock(m_);
    while (!stop_) {
        if (pending_.empty()) {
            cv_.wait(lock);
            continue;
        }
        auto first = pending_.begin();
        if (first->first > nowNs()) {
            // On the manual clock, only a notify from advance() or a new pulse can make an entry
            // due, so there is no timeout.
            if (manual_) cv_.wait(lock);
            else cv_.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(first->first)));
            continue;
        }
        Pending p = first->second;
        pending_.erase(first);
        std::vector<Trigger> triggers;
        Line* l = line(p.board, p.input, p.number);
        // Entries whose line is gone, whose pulse was cancelled, or whose generation is old are
        // dropped silently.
        if (l != nullptr && l->pulsePending && l->pulseGen == p.gen) {
            Globals::get().log(strf("%s pulse end", l->name.c_str()));
            setLevel(p.board, *l, l->restoreLevel, triggers);
        }
        // firing_ keeps advance() waiting while the lock is released to fire this entry's
        // triggers.
        if (!triggers.empty()) {
            firing_ = true;
            lock.unlock();
            fire(triggers);
            lock.lock();
            firing_ = false;
        }
        // Wakes advance() to re-check after every handled entry.
        doneCv_.notify_all();
    }
    lock.unlock();
    Globals::get().threads.fetch_sub(1);
}

bool LineBank::manualClock() {
    std::lock_guard<std::mutex> lock(m_);
    return manual_;
}

// A change is refused while pulses are pending, because their due times belong to the other clock.
// A real change resets manual time to 0; asking for the current mode changes nothing.
bool LineBank::setManualClock(bool manual) {
    std::lock_guard<std::mutex> lock(m_);
    if (manual == manual_) return true;
    if (!pending_.empty()) return false;
    manual_ = manual;
    manualNs_ = 0;
    return true;
}

// Returns only once every entry due at the new time has been handled. For example, at manual time
// 0 a 5 ms pulse is due at 5,000,000 ns. advance(3) returns at once, and advance(2) waits until
// the line is restored.
bool LineBank::advance(double ms) {
    std::unique_lock<std::mutex> lock(m_);
    if (!manual_) return false;
    manualNs_ += static_cast<int64_t>(std::llround(ms * 1e6));
    cv_.notify_all();
    doneCv_.wait(lock, [this] {
        return stop_ || (!firing_ && (pending_.empty() || pending_.begin()->first > manualNs_));
    });
    return true;
}

// ---------------------------------------------------------------------------
// Board face 54.

Status BoardObject::LinesFace::counts(int32_t* inputs, int32_t* outputs) {
    // Counts come from the BoardDef through lineCounts, not from the LineBank.
    BoardObject& b = of(owner_);
    Call c(b, id_, 1, "counts");
    if (c.faulted()) return c.status();
    if (inputs == nullptr || outputs == nullptr) return c.nullArgument("out");
    LineCounts n = lineCounts(b.def());
    *inputs = n.inputs;
    *outputs = n.outputs;
    return c.ok(strf("inputs %d outputs %d", n.inputs, n.outputs));
}

Status BoardObject::LinesFace::line(ccIUnknown** out, int32_t direction, int32_t number) {
    BoardObject& b = of(owner_);
    // Direction 0 is output and 1 is input; anything else is logged as "?" and then rejected.
    Call c(b, id_, 2, "line", strf("%s %d", direction == 0 ? "output" : direction == 1 ? "input" : "?", number));
    // Clears out first, so every failure leaves it null.
    if (out != nullptr) *out = nullptr;
    if (c.faulted()) return c.status();
    if (out == nullptr) return c.nullArgument("out");
    if (direction != 0 && direction != 1)
        return c.fail(kModStatusFailed, kBad, strf("direction %d (0 output, 1 input)", direction));
    {
        std::lock_guard<std::mutex> lock(b.rig_->lines().mutex());
        if (b.rig_->lines().line(b.index_, direction == 1, number) == nullptr)
            return c.fail(kModStatusFailed, kBad, strf("no %s line %d", direction == 1 ? "input" : "output", number));
    }
    // The object stores only board, direction and number, and looks the line up again on each
    // call.
    auto* l = new LineObject(b.rig_, b.index_, direction == 1, number);
    *out = l->primary();
    return c.ok(l->name());
}

// ---------------------------------------------------------------------------
// Line objects.

LineObject::LineObject(std::shared_ptr<Rig> rig, int32_t board, bool input, int32_t number)
    : SimObject(Kind::Line, strf("board%d.%s%d", board, input ? "in" : "out", number)),
      rig_(std::move(rig)),
      board_(board),
      input_(input),
      number_(number) {}

LineObject::~LineObject() = default;

// Only the unknown and line faces exist; any other id gives null.
ccIUnknown* LineObject::face(int32_t id) {
    if (id == kIdUnknown) return &unknown_;
    if (id == kIdLine) return &line_;
    return nullptr;
}

LineBank& LineObject::bank() { return rig_->lines(); }

namespace {
// The line of an object, looked up under the bank's lock.
#define VEXSIM_LINE(o)                                                                                          \
    LineBank& bank = (o).bank();                                                                                 \
    std::unique_lock<std::mutex> lock(bank.mutex());                                                            \
    LineBank::Line* l = bank.line((o).board_, (o).input_, (o).number_);                                          \
    if (l == nullptr) return c.fail(kModStatusFailed, kBad, "the line is gone")
} // namespace

// number_ is fixed at construction, so it is read without the bank's lock.
Status LineObject::LineFace::lineNumber(int32_t* out) {
    LineObject& o = of(owner_);
    Call c(o, id_, 1, "lineNumber");
    if (c.faulted()) return c.status();
    if (out == nullptr) return c.nullArgument("out");
    *out = o.number_;
    return c.ok(strf("%d", *out));
}

// Disabling is always allowed; enabling fails on lines listed in cannot_enable.
Status LineObject::LineFace::setEnabled(int32_t on) {
    LineObject& o = of(owner_);
    Call c(o, id_, 2, "setEnabled", strf("%d", on));
    if (c.faulted()) return c.status();
    VEXSIM_LINE(o);
    if (on != 0 && on != 1) return c.fail(kModStatusFailed, kBad, strf("enable %d (0 or 1)", on));
    if (on && !l->canEnable) return c.fail(kModStatusFailed, kCannotEnable, l->name + " cannot be enabled");
    l->enabled = on != 0;
    return c.ok();
}

Status LineObject::LineFace::enabled(int32_t* out) {
    LineObject& o = of(owner_);
    Call c(o, id_, 3, "enabled");
    if (c.faulted()) return c.status();
    if (out == nullptr) return c.nullArgument("out");
    VEXSIM_LINE(o);
    *out = l->enabled ? 1 : 0;
    return c.ok(strf("%d", *out));
}

Status LineObject::LineFace::canBeEnabled(int32_t* out) {
    LineObject& o = of(owner_);
    Call c(o, id_, 4, "canBeEnabled");
    if (c.faulted()) return c.status();
    if (out == nullptr) return c.nullArgument("out");
    VEXSIM_LINE(o);
    *out = l->canEnable ? 1 : 0;
    return c.ok(strf("%d", *out));
}

Status LineObject::LineFace::value(int32_t* out) {
    LineObject& o = of(owner_);
    Call c(o, id_, 5, "value");
    if (c.faulted()) return c.status();
    if (out == nullptr) return c.nullArgument("out");
    VEXSIM_LINE(o);
    *out = l->level ? 1 : 0;
    return c.ok(strf("%d", *out));
}

// The lock from VEXSIM_LINE ends with the inner block, so fire() runs unlocked. Only enabled
// outputs accept a value.
Status LineObject::LineFace::setValue(int32_t level) {
    LineObject& o = of(owner_);
    Call c(o, id_, 6, "setValue", strf("%d", level));
    if (c.faulted()) return c.status();
    std::vector<LineBank::Trigger> triggers;
    {
        VEXSIM_LINE(o);
        if (l->input) return c.fail(kModStatusFailed, kBad, "input lines are driven from outside");
        if (level != 0 && level != 1) return c.fail(kModStatusFailed, kBad, strf("level %d (0 or 1)", level));
        if (!l->enabled) return c.fail(kModStatusFailed, kNotEnabled, l->name + " is not enabled");
        bank.setLevel(o.board_, *l, level != 0, triggers);
    }
    o.bank().fire(triggers);
    return c.ok();
}

// Seconds must be finite and within 0..3600; 0 gives both edges at once. flag appears only in the
// call text.
Status LineObject::LineFace::pulse(int32_t level, double seconds, int32_t flag) {
    LineObject& o = of(owner_);
    Call c(o, id_, 7, "pulse", strf("%d %g %d", level, seconds, flag));
    if (c.faulted()) return c.status();
    std::vector<LineBank::Trigger> triggers;
    {
        VEXSIM_LINE(o);
        if (l->input) return c.fail(kModStatusFailed, kBad, "input lines are driven from outside");
        if (level != 0 && level != 1) return c.fail(kModStatusFailed, kBad, strf("level %d (0 or 1)", level));
        if (!std::isfinite(seconds) || seconds < 0 || seconds > 3600)
            return c.fail(kModStatusFailed, kBad, strf("pulse of %g s (0..3600)", seconds));
        if (!l->enabled) return c.fail(kModStatusFailed, kNotEnabled, l->name + " is not enabled");
        bank.pulse(o.board_, *l, level != 0, seconds, triggers);
    }
    o.bank().fire(triggers);
    return c.ok();
}

Status LineObject::LineFace::edgeSupported(int32_t edge, int32_t* out) {
    LineObject& o = of(owner_);
    Call c(o, id_, 8, "edgeSupported", edgeName(edge));
    if (c.faulted()) return c.status();
    if (out == nullptr) return c.nullArgument("out");
    // The accepted range 1..4 includes kEdgeOther.
    if (edge < kEdgeFalling || edge > kEdgeOther) return c.fail(kModStatusFailed, kBad, strf("edge %d (1..4)", edge));
    VEXSIM_LINE(o);
    // Only input lines report support, and only for edges in the board's edge list.
    const auto& e = bank.board(o.board_)->edges;
    *out = l->input && std::find(e.begin(), e.end(), edge) != e.end() ? 1 : 0;
    return c.ok(strf("%d", *out));
}

// Validates the edge and that the line exists, then succeeds without touching any watch.
Status LineObject::LineFace::releaseEdge(int32_t edge) {
    LineObject& o = of(owner_);
    Call c(o, id_, 9, "releaseEdge", edgeName(edge));
    if (c.faulted()) return c.status();
    if (edge < kEdgeFalling || edge > kEdgeOther) return c.fail(kModStatusFailed, kBad, strf("edge %d (1..4)", edge));
    VEXSIM_LINE(o);
    return c.ok();
}

// Accepts only falling, rising or either, and only when the board lists that edge. The handle is
// duplicated so the bank releases its own copy; the given value is kept for matching in
// removeWatch and for logs.
Status LineObject::LineFace::addWatch(OsHandle semaphore, int32_t edge) {
    LineObject& o = of(owner_);
    Call c(o, id_, 10, "addWatch", strf("semaphore %zu %s", static_cast<size_t>(semaphore), edgeName(edge)));
    if (c.faulted()) return c.status();
    VEXSIM_LINE(o);
    if (!l->input) return c.fail(kModStatusFailed, kBad, "output lines are not watched");
    const auto& e = bank.board(o.board_)->edges;
    if (edge < kEdgeFalling || edge > kEdgeEither || std::find(e.begin(), e.end(), edge) == e.end())
        return c.fail(kModStatusFailed, kBad, strf("edge %d is not supported", edge));
    for (const LineBank::Watch& w : l->watches)
        if (w.given == semaphore && w.edge == edge)
            return c.fail(kModStatusFailed, kBad, "the semaphore already watches this edge");
    if (!entries().ok()) return c.fail(kModStatusFailed, kBad, "no semaphore entries in the process");
    OsHandle dup = LineBank::duplicate(semaphore);
    if (dup == 0) return c.fail(kModStatusFailed, kBad, strf("handle %zu is not a semaphore", static_cast<size_t>(semaphore)));
    l->watches.push_back({semaphore, dup, edge});
    return c.ok(strf("watches %zu", l->watches.size()));
}

Status LineObject::LineFace::removeWatch(OsHandle semaphore, int32_t edge) {
    LineObject& o = of(owner_);
    Call c(o, id_, 11, "removeWatch", strf("semaphore %zu %s", static_cast<size_t>(semaphore), edgeName(edge)));
    if (c.faulted()) return c.status();
    VEXSIM_LINE(o);
    auto it = std::find_if(l->watches.begin(), l->watches.end(),
                           [&](const LineBank::Watch& w) { return w.given == semaphore && w.edge == edge; });
    // The library's edge of a front may have changed while its watch lived
    // (it goes back to none whenever one of several registrations ends): the
    // semaphore alone names the watch when it watches one edge only.
    if (it == l->watches.end()) {
        auto same = [&](const LineBank::Watch& w) { return w.given == semaphore; };
        if (std::count_if(l->watches.begin(), l->watches.end(), same) == 1)
            it = std::find_if(l->watches.begin(), l->watches.end(), same);
    }
    // When the semaphore watches two or more edges and none matches exactly, no fallback applies
    // and removal fails.
    if (it == l->watches.end()) return c.fail(kModStatusFailed, kBad, "no such watch");
    // Under the bank's lock: no release can follow once this returns.
    LineBank::closeDup(it->dup);
    l->watches.erase(it);
    return c.ok(strf("watches %zu", l->watches.size()));
}

#undef VEXSIM_LINE

// ---------------------------------------------------------------------------
// Control.

std::shared_ptr<Rig> liveRig();

// Help text for the io control command.
const char* const kIoHelp =
    "io get boardB.LINE    level of a line (LINE: inN, outN)\n"
    "io set boardB.LINE 0|1    drive a line (inputs edge, outputs drive their wires)\n"
    "io pulse boardB.LINE 0|1 [MS]    drive a level, restore it after MS (0: at once)\n"
    "io info boardB.LINE   level, enabled, watches, edge counts\n"
    "io wire boardB FROM -> TO | io wire boardB clear | io wires boardB\n"
    "io config boardB      the I/O configuration id told by the library (0: none)\n"
    "io clock [manual|real] | io advance MS    the pulse clock\n";

namespace {

// Empty ranges count as not digits.
bool digits(std::string::const_iterator b, std::string::const_iterator e) {
    return b != e && std::all_of(b, e, [](char ch) { return ch >= '0' && ch <= '9'; });
}

// For example, "board2.in8" gives board 2, input true, number 8. dot == 5 rejects "board.in1", and
// the four-digit limit keeps stoi in range. Port names are refused.
bool parseTarget(const std::string& t, int32_t* board, bool* input, int32_t* number, std::string* err) {
    size_t dot = t.find('.');
    std::string kind;
    if (t.compare(0, 5, "board") != 0 || dot == std::string::npos || dot == 5 ||
        !digits(t.begin() + 5, t.begin() + static_cast<std::ptrdiff_t>(dot)) || dot - 5 > 4 ||
        !parseLineName(t.substr(dot + 1), &kind, number) || kind == "port") {
        *err = "bad line '" + t + "' (boardB.inN or boardB.outN)";
        return false;
    }
    *board = std::stoi(t.substr(5, dot - 5));
    *input = kind == "in";
    return true;
}

// Accepts "board" followed by one to four digits, for six to nine characters in all.
bool parseBoard(const std::string& t, int32_t* board) {
    if (t.size() < 6 || t.size() > 9 || t.compare(0, 5, "board") != 0 || !digits(t.begin() + 5, t.end()))
        return false;
    *board = std::stoi(t.substr(5));
    return true;
}

bool parseLevel(const std::string& s, bool* level) {
    if (s != "0" && s != "1") return false;
    *level = s == "1";
    return true;
}

// The whole string must parse as a finite number of milliseconds within 0..3600000, one hour,
// matching pulse's 3600 s limit.
bool parseMs(const std::string& s, double* ms) {
    char* end = nullptr;
    *ms = std::strtod(s.c_str(), &end);
    return !s.empty() && end == s.c_str() + s.size() && std::isfinite(*ms) && *ms >= 0 && *ms <= 3600000;
}

} // namespace

// Finds the live rig and splits rest into words. Each subcommand returns true, with an optional
// reply, or false with a message. Forms with the wrong arguments fall through to the
// unknown-command reply.
bool ioCommand(const std::string& sub, const std::string& rest, std::string* reply) {
    std::shared_ptr<Rig> rig = liveRig();
    if (!rig) {
        *reply = "io: no live root";
        return false;
    }
    LineBank& bank = rig->lines();
    std::istringstream in(rest);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);

    if (sub == "clock") {
        if (words.empty()) {
            *reply = bank.manualClock() ? "manual" : "real";
            return true;
        }
        if (words.size() == 1 && (words[0] == "manual" || words[0] == "real")) {
            if (!bank.setManualClock(words[0] == "manual")) {
                *reply = "io clock: pulses are pending";
                return false;
            }
            Globals::get().log("control io clock " + words[0]);
            return true;
        }
    } else if (sub == "advance") {
        double ms = 0;
        if (words.size() == 1 && parseMs(words[0], &ms)) {
            if (!bank.advance(ms)) {
                *reply = "io advance: the clock is real (io clock manual first)";
                return false;
            }
            return true;
        }
    } else if (sub == "config" || sub == "wires" || sub == "wire") {
        int32_t b = 0;
        if (words.empty() || !parseBoard(words[0], &b)) {
            *reply = "io " + sub + ": name a board (boardB)";
            return false;
        }
        // Held through the wire edits, since applyOutput reads the wires under the same mutex.
        std::lock_guard<std::mutex> lock(bank.mutex());
        LineBank::Board* board = bank.board(b);
        if (board == nullptr) {
            *reply = "io: " + words[0] + " has no lines";
            return false;
        }
        if (sub == "config" && words.size() == 1) {
            *reply = strf("%d", board->configId);
            return true;
        }
        if (sub == "wires" && words.size() == 1) {
            for (const Wire& w : board->wires) reply->append(w.text()).push_back('\n');
            return true;
        }
        if (sub == "wire" && words.size() == 2 && words[1] == "clear") {
            board->wires.clear();
            Globals::get().log("control io wire " + words[0] + " clear");
            return true;
        }
        if (sub == "wire" && words.size() > 1) {
            // Keeps the raw text after the board word, so "board0 out1 -> port2" leaves " out1 ->
            // port2" for parseWire.
            std::string text = rest.substr(rest.find(words[0]) + words[0].size());
            Wire wire;
            std::string err = parseWire(text, &wire);
            if (err.empty()) {
                // Checked against the live bank's lines, which apply the same base offset as
                // checkLineKeys.
                auto has = [&](bool input, int32_t n) { return bank.line(b, input, n) != nullptr; };
                if (!has(wire.fromInput, wire.from)) err = "no such source line";
                else if (wire.toPort ? (wire.to < 0 || wire.to > 2) : !has(true, wire.to)) err = "no such target";
            }
            if (!err.empty()) {
                *reply = "io wire: " + err;
                return false;
            }
            board->wires.push_back(wire);
            Globals::get().log("control io wire " + words[0] + " " + wire.text());
            return true;
        }
    } else if (sub == "get" || sub == "set" || sub == "pulse" || sub == "info") {
        int32_t b = 0, n = 0;
        bool input = false;
        std::string err;
        if (words.empty() || !parseTarget(words[0], &b, &input, &n, &err)) {
            *reply = "io " + sub + ": " + (err.empty() ? std::string("name a line") : err);
            return false;
        }
        // Collected under the lock and fired after it is released.
        std::vector<LineBank::Trigger> triggers;
        {
            std::lock_guard<std::mutex> lock(bank.mutex());
            LineBank::Line* l = bank.line(b, input, n);
            if (l == nullptr) {
                *reply = "io: no line " + words[0];
                return false;
            }
            bool level = false;
            double ms = 0;
            if (sub == "get" && words.size() == 1) {
                *reply = l->level ? "1" : "0";
                return true;
            }
            if (sub == "info" && words.size() == 1) {
                *reply = strf("level=%d enabled=%d can_enable=%d watches=%zu rises=%lld falls=%lld releases=%lld "
                              "pulse_pending=%d",
                              l->level, l->enabled, l->canEnable, l->watches.size(), static_cast<long long>(l->rises),
                              static_cast<long long>(l->falls), static_cast<long long>(l->releases), l->pulsePending);
                return true;
            }
            // Control set drives any line, inputs included, with no enable check.
            if (sub == "set" && words.size() == 2 && parseLevel(words[1], &level)) {
                Globals::get().log("control io set " + words[0] + " " + words[1]);
                bank.setLevel(b, *l, level, triggers);
            } else if (sub == "pulse" && (words.size() == 2 || words.size() == 3) && parseLevel(words[1], &level) &&
                       (words.size() == 2 || parseMs(words[2], &ms))) {
                Globals::get().log("control io pulse " + rest);
                // MS is converted to seconds. Without MS it is 0, which applies both edges at
                // once.
                bank.pulse(b, *l, level, ms / 1000.0, triggers);
            } else {
                *reply = "io " + sub + ": bad arguments '" + rest + "'";
                return false;
            }
        }
        bank.fire(triggers);
        return true;
    }
    *reply = "io: unknown command 'io " + sub + (rest.empty() ? "" : " ") + rest + "' (try help)";
    return false;
}

} // namespace vexsim
