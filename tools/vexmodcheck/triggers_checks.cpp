// The triggers group: each trigger model the module offers acquires frames
// in order within bounded waits. Manual and free run need nothing but the
// FIFO; automatic and semi-automatic need hardware triggers, which the
// checks make by driving the board's output lines (a rig where an output
// reaches a camera port's trigger input); slave needs a second camera port.
#include <functional>
#include <string>
#include <vector>

#include "std/except/exception.h"
#include "tools/vexmodcheck/fifo_helpers.h"
#include "tools/vexmodcheck/session.h"
#include "tools/vexmodcheck/util.h"

using namespace vexmod;

namespace vexmodcheck {

namespace {

constexpr double kLineWait = 1.0; // seconds a driven output may take to trigger
// What the search for the trigger line may add to a check's limit (one wait
// per output, up to 32 outputs, and one more).
constexpr double kHardwareLimit = 33 * kLineWait;

// The FIFO with the model, or empty (and *refusal the module's text) when
// the module refuses the model.
ccAcqFifoPtrh withModel(Session& s, const ccTriggerModelPtrh& model, std::string* refusal) {
    ccAcqFifoPtrh fifo = makeFifo(s, s.pelCode);
    try {
        fifo->trigger().setModel(model);
    } catch (const ccException& e) {
        *refusal = e.what();
        return {};
    }
    return fifo;
}

// Rising edges on output lines of the chosen board.
class OutputDriver {
public:
    explicit OutputDriver(Session& s) : lines_(cfModQuery<ccIModLines>(s.board->boardObject(), kIdLines)) {
        if (lines_) {
            int32_t in = 0, out = 0;
            if (lines_->counts(&in, &out) == kModOk) outputs_ = out < 32 ? out : 32; // the first 32 at most
            base_ = lineBase(*s.board);
        }
    }
    // One rising edge on output n (then back to 0); false when the line
    // cannot be driven.
    bool edge(int32_t n) {
        Status st = 0;
        auto line = lineOf(*lines_.get(), 0, n, &st);
        int32_t can = 0;
        if (!line || line->canBeEnabled(&can) != kModOk || can == 0) return false;
        line->setEnabled(1);
        line->setValue(0);
        line->setValue(1);
        line->setValue(0);
        return true;
    }
    // The first output whose edge makes the FIFO complete an acquisition
    // (the FIFO waits for a hardware trigger), or -1. One edge on every
    // output first: when none triggers, no line does; else the FIFO is
    // flushed, rearm() makes it wait again, and the outputs are tried one
    // by one.
    int32_t find(ccAcqFifo& fifo, const std::function<void()>& rearm) {
        if (!lines_) return -1;
        for (int32_t n = base_; n < base_ + outputs_; ++n) edge(n);
        if (!waitUntil(kLineWait, [&] { return fifo.completedAcqs() > 0; })) return -1;
        fifo.flush();
        rearm();
        for (int32_t n = base_; n < base_ + outputs_; ++n) {
            if (!edge(n)) continue;
            if (waitUntil(kLineWait, [&] { return fifo.completedAcqs() > 0; })) return n;
        }
        return -1;
    }

private:
    ccModRef<ccIModLines> lines_;
    int32_t outputs_ = 0, base_ = 0;
};

std::string frameList(const std::vector<ccAcquireInfo>& frames) {
    std::string out;
    for (const auto& f : frames)
        out += (out.empty() ? "" : ", ") + std::to_string(f.ticket) + "/" + std::to_string(f.triggerNumber);
    return out;
}

// Tickets and trigger numbers both rising; want: the tickets expected
// (empty: any rising tickets, the module's own).
Outcome inOrder(const std::vector<ccAcquireInfo>& frames, const std::vector<int32_t>& want, const std::string& note) {
    const std::string shown = "ticket/trigger " + frameList(frames);
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].status != 0)
            return Outcome::bad("frames without failure", shown + "; status " + hex(frames[i].status));
        if (!want.empty() && frames[i].ticket != want[i])
            return Outcome::bad("tickets in start order", shown);
        if (i > 0 && frames[i].ticket <= frames[i - 1].ticket) return Outcome::bad("rising tickets", shown);
        if (i > 0 && frames[i].triggerNumber <= frames[i - 1].triggerNumber)
            return Outcome::bad("rising trigger numbers", shown);
    }
    return Outcome::ok(note + (note.empty() ? "" : "; ") + shown);
}

constexpr int kFrames = 3;

} // namespace

void runTriggers(Session& s, Runner& r) {
    const std::string g = "triggers";
    if (!fifoReady(s)) {
        r.skip(g, "manual", "no board " + std::to_string(s.options.board) + " with a format it accepts");
        return;
    }
    // Manual: each start acquires at once.
    r.run(g, "manual", [&] {
        std::string refusal;
        ccAcqFifoPtrh fifo = withModel(s, ccTriggerModel::manualModel(), &refusal);
        if (!fifo) return Outcome::bad("the manual model taken", refusal);
        std::vector<ccAcquireInfo> frames;
        std::vector<int32_t> want;
        for (int32_t t = 61; t < 61 + kFrames; ++t) {
            if (!fifo->start(t)) return Outcome::bad("start(" + std::to_string(t) + ") acquires", "not started");
            want.push_back(t);
            frames.emplace_back();
            completeOne(*fifo, &frames.back());
        }
        return inOrder(frames, want, {});
    });
    // Free run: frames come without starts, with the module's tickets.
    r.run(g, "free run", [&] {
        std::string refusal;
        ccAcqFifoPtrh fifo = withModel(s, ccTriggerModel::freeRunModel(), &refusal);
        if (!fifo) return Outcome::absent("refused: " + refusal);
        std::vector<ccAcquireInfo> frames(kFrames);
        for (auto& f : frames) completeOne(*fifo, &f);
        fifo->trigger().setEnabled(false);
        fifo->flush();
        return inOrder(frames, {}, {});
    });
    // Automatic: every hardware trigger acquires; an output line that
    // reaches the trigger input makes them.
    int32_t triggerLine = -1;
    bool searched = false; // the outputs were tried (automatic)
    r.run(g, "automatic", [&] {
        std::string refusal;
        ccAcqFifoPtrh fifo = withModel(s, ccTriggerModel::automaticModel(), &refusal);
        if (!fifo) return Outcome::absent("refused: " + refusal);
        OutputDriver out(s);
        searched = true;
        triggerLine = out.find(*fifo, [] {});
        if (triggerLine < 0)
            return Outcome::absent("taken; no output line of board " + std::to_string(s.options.board) +
                                    " reaches the trigger input of its FIFO's port");
        for (int i = 1; i < kFrames; ++i) out.edge(triggerLine);
        std::vector<ccAcquireInfo> frames(kFrames);
        for (auto& f : frames) completeOne(*fifo, &f);
        return inOrder(frames, {}, "out " + std::to_string(triggerLine) + " triggers");
    }, kHardwareLimit + r.limit());
    // Semi-automatic: a start arms, the next hardware trigger acquires it.
    r.run(g, "semi-automatic", [&] {
        std::string refusal;
        ccAcqFifoPtrh fifo = withModel(s, ccTriggerModel::semiAutomaticModel(), &refusal);
        if (!fifo) return Outcome::absent("refused: " + refusal);
        OutputDriver out(s);
        std::vector<ccAcquireInfo> frames;
        std::vector<int32_t> want;
        for (int32_t t = 71; t < 71 + kFrames; ++t) {
            if (!fifo->start(t)) return Outcome::bad("start(" + std::to_string(t) + ") arms", "not started");
            if (t == 71) {
                // An armed start waits for its trigger.
                if (waitUntil(kLineWait, [&] { return fifo->completedAcqs() > 0; }))
                    return Outcome::bad("an armed start waits for a hardware trigger", "acquired without one");
                if (triggerLine >= 0) out.edge(triggerLine);
                else if (!searched) triggerLine = out.find(*fifo, [&] { fifo->start(t); });
                if (triggerLine < 0)
                    return Outcome::absent("taken; no output line of board " + std::to_string(s.options.board) +
                                            " reaches the trigger input of its FIFO's port");
            } else {
                out.edge(triggerLine);
            }
            want.push_back(t);
            frames.emplace_back();
            completeOne(*fifo, &frames.back());
        }
        return inOrder(frames, want, "out " + std::to_string(triggerLine) + " triggers");
    }, kHardwareLimit + r.limit());
    // Slave: a FIFO on a second port acquires with its master's triggers.
    r.run(g, "slave", [&] {
        ccAcqFifoPtrh master = makeFifo(s, s.pelCode);
        if (master->props().numCameraPorts() < 2) return Outcome::absent("the board has one camera port");
        std::string refusal;
        ccAcqFifoPtrh slave = withModel(s, ccTriggerModel::slaveModel(), &refusal);
        if (!slave) return Outcome::absent("refused: " + refusal);
        try {
            slave->props().setCameraPort(1);
        } catch (const ccException& e) {
            return Outcome::absent(std::string("port 1 does not take the format: ") + e.what());
        }
        if (!slave->trigger().canBeSlaveOf(master.rep()))
            return Outcome::absent("a FIFO on port 1 cannot follow one on port 0");
        slave->trigger().setMaster(master.rep());
        std::vector<ccAcquireInfo> mine(kFrames), theirs(kFrames);
        for (int i = 0; i < kFrames; ++i) {
            if (!master->start(81 + i)) return Outcome::bad("the master's start acquires", "not started");
            completeOne(*master, &theirs[static_cast<size_t>(i)]);
            completeOne(*slave, &mine[static_cast<size_t>(i)]);
        }
        slave->trigger().setMaster(nullptr);
        for (int i = 0; i < kFrames; ++i)
            if (mine[static_cast<size_t>(i)].triggerNumber != theirs[static_cast<size_t>(i)].triggerNumber)
                return Outcome::bad("the master's trigger numbers " + frameList(theirs), "ticket/trigger " + frameList(mine));
        return inOrder(mine, {}, {});
    });
}

} // namespace vexmodcheck
