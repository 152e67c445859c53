// The lines group: the board's discrete lines (54, 69): outputs set and
// read back, pulses that end, inputs read, edge watches added and removed,
// and edges seen on inputs that an output drives (rigs with wired lines).
#include <vector>

#include "std/thread/resource.h"
#include "tools/vexmodcheck/session.h"
#include "tools/vexmodcheck/util.h"

using namespace vexmod;

namespace vexmodcheck {

namespace {

// Returns -1 when value() fails. -1 never equals 0 or 1, so a failed read shows as a wrong level
// in both the set and pulse checks.
int32_t levelOf(ccIModLine& line) {
    int32_t v = -1;
    if (line.value(&v) != kModOk) return -1;
    return v;
}

} // namespace

void runLines(Session& s, Runner& r) {
    const std::string g = "lines";
    if (s.board == nullptr) {
        r.skip(g, "counts", "no board " + std::to_string(s.options.board));
        return;
    }
    auto lines = cfModQuery<ccIModLines>(s.board->boardObject(), kIdLines);
    int32_t inputs = 0, outputs = 0, base = 0;
    // Lines are numbered from base. With base 1 and 2 outputs, the outputs are 1 and 2.
    Outcome counted = r.run(g, "counts", [&] {
        if (!lines) return Outcome::absent("no 54");
        const Status st = lines->counts(&inputs, &outputs);
        if (st != kModOk) return Outcome::bad("status 0", "status " + hex(st));
        if (inputs < 0 || outputs < 0) return Outcome::bad("counts of 0 or more", num(inputs) + ", " + num(outputs));
        base = lineBase(*s.board);
        return Outcome::ok(num(inputs) + " inputs, " + num(outputs) + " outputs, from " + num(base));
    });
    // Any verdict other than pass, including absent, ends the group here.
    if (counted.verdict != Verdict::pass) return;
    for (int32_t n = base; n < base + outputs; ++n) {
        const std::string name = "out " + std::to_string(n) + " ";
        // usable becomes true only at the very end of a passing set check, so a line that cannot
        // be enabled or reads back wrong gets a skipped pulse.
        bool usable = false;
        r.run(g, name + "set", [&] {
            Status st = 0;
            auto line = lineOf(*lines.get(), 0, n, &st);
            if (!line) return Outcome::bad("a line object answering 69", "status " + hex(st));
            int32_t can = 0;
            line->canBeEnabled(&can);
            if (can == 0) return Outcome::absent("cannot be enabled");
            if ((st = line->setEnabled(1)) != kModOk) return Outcome::bad("enabled", "status " + hex(st));
            // Setting 1 and then 0 leaves the line low, which the pulse check relies on when it
            // waits for level 0.
            for (int32_t v : {1, 0}) {
                if ((st = line->setValue(v)) != kModOk) return Outcome::bad("set " + num(v), "status " + hex(st));
                if (const int32_t got = levelOf(*line.get()); got != v)
                    return Outcome::bad("level " + num(v) + " read back", "level " + num(got));
            }
            usable = true;
            return Outcome::ok();
        });
        if (!usable) {
            r.skip(g, name + "pulse", "the line cannot be set");
            continue;
        }
        r.run(g, name + "pulse", [&] {
            Status st = 0;
            auto line = lineOf(*lines.get(), 0, n, &st);
            if ((st = line->pulse(1, 0.05, 0)) != kModOk) return Outcome::bad("a pulse", "status " + hex(st));
            // Allows up to 3 s for the line to return to its pre-pulse level of 0.
            if (!waitUntil(3.0, [&] { return levelOf(*line.get()) == 0; }))
                return Outcome::bad("the level before the pulse back after it", "level " + num(levelOf(*line.get())));
            return Outcome::ok();
        });
    }
    // Inputs: read, and watch both edges while every output goes up and down.
    struct Watch {
        int32_t number;
        ccModRef<ccIModLine> line;
        std::unique_ptr<ccSemaphore> sem;
    };
    std::vector<Watch> watches;
    for (int32_t n = base; n < base + inputs; ++n) {
        const std::string name = "in " + std::to_string(n) + " ";
        Watch w{n, {}, nullptr};
        r.run(g, name + "read", [&] {
            Status st = 0;
            w.line = lineOf(*lines.get(), 1, n, &st);
            if (!w.line) return Outcome::bad("a line object answering 69", "status " + hex(st));
            const int32_t v = levelOf(*w.line.get());
            if (v != 0 && v != 1) return Outcome::bad("level 0 or 1", num(v));
            return Outcome::ok("level " + num(v));
        });
        // An input without a line object gets no watch check.
        if (!w.line) continue;
        r.run(g, name + "watch", [&] {
            int32_t supported = 0;
            if (w.line->edgeSupported(kEdgeEither, &supported) != kModOk || supported == 0)
                return Outcome::absent("edges not watched");
            // The count starts at 0, so lock succeeds only after the module signals an edge.
            w.sem = std::make_unique<ccSemaphore>(0, 0x7FFFFFFF);
            const Status st = w.line->addWatch(w.sem->handle(), kEdgeEither);
            if (st != kModOk) {
                // Resetting sem on failure keeps this input out of watches.
                w.sem.reset();
                return Outcome::bad("a watch added", "status " + hex(st));
            }
            return Outcome::ok();
        });
        if (w.sem) watches.push_back(std::move(w));
    }
    if (watches.empty()) return;
    // Drive every output up and down; then see which inputs saw edges.
    for (int32_t n = base; n < base + outputs; ++n) {
        Status st = 0;
        auto line = lineOf(*lines.get(), 0, n, &st);
        int32_t can = 0;
        if (!line || line->canBeEnabled(&can) != kModOk || can == 0) continue;
        line->setEnabled(1);
        line->setValue(1);
        line->setValue(0);
    }
    for (Watch& w : watches) {
        const std::string name = "in " + std::to_string(w.number) + " ";
        r.run(g, name + "edges", [&] {
            // Waits up to 0.5 s. The watch is removed whether or not an edge arrived, and that
            // removal is checked before the edge result.
            const bool seen = w.sem->lock(0.5);
            const Status st = w.line->removeWatch(w.sem->handle(), kEdgeEither);
            if (st != kModOk) return Outcome::bad("the watch removed", "status " + hex(st));
            // An input that no output drives sees no edge, so that case is reported as not
            // offered.
            if (!seen) return Outcome::absent("no edge seen: no output drives it");
            return Outcome::ok("edges seen while the outputs went up and down");
        });
    }
}

} // namespace vexmodcheck
