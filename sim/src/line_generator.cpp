/*
 * Parses line generator definitions from the board configuration and runs each one on its own
 * thread, which sets a line's level through the rig's line bank and fires the triggers that change
 * produced. All threads share one State whose mutex, condition variable and stop flag end their
 * waits at once. A thread holds that mutex except while firing triggers, and stop() sets the flag
 * under it, then joins. Each thread is counted in the global thread counter while it runs.
 */
#include "sim/src/line_generator.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "sim/src/core.h"
#include "sim/src/lines.h"
#include "sim/src/rig.h"

namespace vexsim {

namespace {

bool number(const std::string& s, double lo, double hi, double* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // Trailing characters fail, and so does any value outside lo..hi; the negated comparison also
    // rejects NaN.
    if (*end != '\0' || !(v >= lo && v <= hi)) return false;
    *out = v;
    return true;
}

} // namespace

std::string GeneratorDef::text() const {
    // Gives the form parseGenerator reads back, e.g. "in1 period=20 duty=0.5 count=5 start=watch".
    std::string s = strf("%s%d period=%g duty=%g count=%lld start=", input ? "in" : "out", number, periodMs, duty,
                         static_cast<long long>(count));
    return onWatch ? s + "watch" : s + strf("%g", startMs);
}

std::string parseGenerator(const std::string& text, GeneratorDef* out) {
    std::istringstream in(text);
    std::string line, word;
    in >> line;
    GeneratorDef g;
    const char* digits = nullptr;
    // rfind at position 0 tests for a prefix; the rest must be a whole number 0..127, so "in"
    // alone or "in1.5" is refused.
    if (line.rfind("in", 0) == 0) digits = line.c_str() + 2;
    else if (line.rfind("out", 0) == 0) {
        g.input = false;
        digits = line.c_str() + 3;
    }
    double n = 0;
    if (digits == nullptr || !number(digits, 0, 127, &n) || n != std::floor(n))
        return "generate '" + text + "': the line is inN or outN";
    g.number = static_cast<int32_t>(n);
    while (in >> word) {
        const size_t eq = word.find('=');
        // A word without '=' gets an empty value, which every key refuses.
        const std::string k = word.substr(0, eq), v = eq == std::string::npos ? std::string() : word.substr(eq + 1);
        double d = 0;
        // A repeated key keeps its last value, except start=watch, which stays on once given.
        if (k == "period" && number(v, 0.1, 3600000, &d)) g.periodMs = d;
        else if (k == "duty" && number(v, 1e-6, 1 - 1e-6, &d)) g.duty = d;
        else if (k == "count" && number(v, 0, 1e12, &d) && d == std::floor(d)) g.count = static_cast<int64_t>(d);
        else if (k == "start" && v == "watch") g.onWatch = true;
        else if (k == "start" && number(v, 0, 3600000, &d)) g.startMs = d;
        else
            return "generate '" + text + "': bad '" + word +
                   "' (period=MS 0.1..3600000, duty=0..1 exclusive, count=N, start=MS|watch)";
    }
    *out = g;
    return {};
}

LineGenerators::LineGenerators(Rig& rig) {
    const auto& boards = rig.config().boards;
    for (size_t b = 0; b < boards.size(); ++b) {
        for (const std::string& text : boards[b].generators) {
            GeneratorDef g;
            // A definition that does not parse gets no thread.
            if (!parseGenerator(text, &g).empty()) continue; // checked with the configuration
            Globals::get().threads.fetch_add(1);
            // Each thread holds State through a shared_ptr, so State outlives this object for a
            // detached thread; the count raised here is lowered by run when it ends.
            threads_.emplace_back(run, state_, &rig, static_cast<int32_t>(b), g);
        }
    }
}

void LineGenerators::stop() {
    {
        std::lock_guard<std::mutex> lock(state_->m);
        state_->stop = true;
    }
    state_->cv.notify_all();
    for (std::thread& t : threads_) {
        if (!t.joinable()) continue;
        // A thread cannot join itself, so stop() on a generator's own thread detaches it, and it
        // ends when run sees the flag.
        if (t.get_id() == std::this_thread::get_id()) t.detach();
        else t.join();
    }
}

void LineGenerators::run(std::shared_ptr<State> state, Rig* rig, int32_t board, GeneratorDef g) {
    using Clock = std::chrono::steady_clock;
    auto ms = [](double v) { return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(v)); };
    std::unique_lock<std::mutex> lock(state->m);
    // The rig is stopped (and the flag set) before it goes: while the flag
    // is clear under the lock, the rig lives.
    auto drive = [&](bool level) {
        // Triggers are gathered under the bank's mutex and fired after it is released, with the
        // state lock dropped as well, so a trigger that ends the rig can call stop() without
        // deadlock.
        std::vector<LineBank::Trigger> triggers;
        {
            LineBank& bank = rig->lines();
            std::lock_guard<std::mutex> hold(bank.mutex());
            if (LineBank::Line* l = bank.line(board, g.input, g.number)) bank.setLevel(board, *l, level, triggers);
        }
        if (triggers.empty()) return;
        lock.unlock();
        rig->lines().fire(triggers);
        lock.lock();
    };
    auto watched = [&] {
        LineBank& bank = rig->lines();
        std::lock_guard<std::mutex> hold(bank.mutex());
        LineBank::Line* l = bank.line(board, g.input, g.number);
        return l != nullptr && !l->watches.empty();
    };
    Clock::time_point next = Clock::now() + ms(g.startMs);
    if (g.onWatch) {
        // Looked at every millisecond until the first watch comes; the
        // first cycle comes one period later, so that a caller watching both
        // edges through two watches has added the second by then.
        while (!state->stop && !watched()) state->cv.wait_for(lock, std::chrono::milliseconds(1));
        next = Clock::now() + ms(g.periodMs);
    }
    Globals::get().log(strf("board%d generator %s started", board, g.text().c_str()));
    for (int64_t cycle = 0; g.count == 0 || cycle < g.count; ++cycle) {
        // True only when stop was set, which ends the loop before the high edge.
        if (state->cv.wait_until(lock, next, [&] { return state->stop; })) break;
        drive(true);
        // Period 20 ms with duty 0.25 drives the line high at next and low 5 ms later.
        if (state->cv.wait_until(lock, next + ms(g.periodMs * g.duty), [&] { return state->stop; })) break;
        drive(false);
        // next moves on from the scheduled time, not from now, so cycles keep their spacing
        // without drift.
        next += ms(g.periodMs);
        // A generator that fell behind (a stopped process) does not burst.
        if (next < Clock::now()) next = Clock::now();
    }
    lock.unlock();
    Globals::get().threads.fetch_sub(1);
}

} // namespace vexsim
