// The control commands of acquisition: hardware triggers, the manual frame
// clock, the run-time fill and rate, and per-ticket faults.
#include "sim/src/fifo.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "sim/src/fifo_pacing.h"
#include "sim/src/fifo_registry.h"
#include "sim/src/rig.h"
#include "sim/src/trigger.h"

namespace vexsim {

namespace fifo {

// The fill set at run time by "fifo fill" (-1: each FIFO's configuration,
// 0 none, 1 pattern, 2 scene).
std::atomic<int> g_fillOverride{-1};
// The frame rate of the automatic clock set at run time by "fifo rate"
// (-1: each FIFO's configuration).
std::atomic<int> g_rateOverride{-1};

} // namespace fifo

using namespace fifo;

namespace {

// "board<B>.port<P>" -> B, P.
bool parsePlace(const std::string& s, int32_t* board, int32_t* port) {
    // The third conversion catches trailing text: sscanf returns 2 only when both numbers parse
    // and nothing follows. "board1.port2" gives 1 and 2; "board1.port2x" returns 3 and is refused;
    // "board1.port3" fails the 0..2 port range.
    int b = -1, p = -1;
    char tail = 0;
    if (std::sscanf(s.c_str(), "board%d.port%d%c", &b, &p, &tail) != 2 || b < 0 || p < 0 || p > 2) return false;
    *board = b;
    *port = p;
    return true;
}

// An empty count means one. Otherwise the whole text must be a decimal from 1 to 1000000: "5"
// gives 5, while "0" and "5x" are refused.
bool parseCount(const std::string& s, int32_t* n) {
    if (s.empty()) {
        *n = 1;
        return true;
    }
    char* end = nullptr;
    // The empty case is handled above because strtol on "" leaves end at the terminator, which the
    // check below would let through.
    long v = std::strtol(s.c_str(), &end, 10);
    if (*end != '\0' || v < 1 || v > 1000000) return false;
    *n = static_cast<int32_t>(v);
    return true;
}

} // namespace

// fifoControl treats an empty pointer from this as no live root, and only the trigger verb refuses
// in that case.
std::shared_ptr<Rig> liveRig();

// Matches cores by the rig's address as well as board and port. A core counts as taken only when
// its hardwareTrigger() returns true, and the count goes to the log.
void hardwareTrigger(Rig& rig, int board, int port) {
    int taken = 0;
    for (auto& core : liveCores()) {
        if (&core->rig() != &rig || core->board() != board || core->port() != port) continue;
        if (core->hardwareTrigger()) ++taken;
    }
    Globals::get().log(strf("trigger board%d.port%d -> %d fifo(s)", board, port, taken));
}

// The reply is written on every failure. On success it is written only by "clock" (the number of
// FIFOs) and "fifo list" (the listing); other successful commands leave it untouched.
bool fifoControl(const std::string& verb, const std::string& sub, const std::string& rest, std::string* reply) {
    auto rig = liveRig();
    if (verb == "trigger") {
        int32_t board = 0, port = 0, n = 1;
        // Usage errors are reported before the missing-rig error, so a malformed command never
        // reaches the rig check.
        if (!parsePlace(sub, &board, &port) || !parseCount(rest, &n)) {
            *reply = "usage: trigger board<B>.port<P> [N]";
            return false;
        }
        if (!rig) {
            *reply = "no live root";
            return false;
        }
        // Each of the n repetitions triggers every matching core once and writes its own log line.
        for (int32_t i = 0; i < n; ++i) hardwareTrigger(*rig, board, port);
        return true;
    }
    if (verb == "clock") {
        // Only the first two words after "tick" are read; any further words are ignored.
        std::istringstream in(rest);
        std::string a, b;
        in >> a >> b;
        if (sub != "tick") {
            *reply = "usage: clock tick [board<B>.port<P>] [N]";
            return false;
        }
        int32_t board = -1, port = -1, n = 1;
        bool placed = parsePlace(a, &board, &port);
        // When the first word is a place, the second is the count; otherwise the first is the
        // count and the second must be empty. "tick board0.port1 3" hits one place three times,
        // "tick 4" hits every core, bare "tick" gives 1, and "tick 4 5" is refused.
        if (!parseCount(placed ? b : a, &n) || (!placed && !b.empty())) {
            *reply = "usage: clock tick [board<B>.port<P>] [N]";
            return false;
        }
        int taken = 0;
        // Unlike trigger, this loop does not filter by rig. Each matching core receives the whole
        // count in a single tick(n) call.
        for (auto& core : liveCores()) {
            if (placed && (core->board() != board || core->port() != port)) continue;
            if (core->tick(n)) ++taken;
        }
        Globals::get().log(strf("clock tick %d -> %d fifo(s)", n, taken));
        *reply = std::to_string(taken);
        return true;
    }
    if (verb == "fifo") {
        if (sub == "list") {
            std::string out;
            for (auto& core : liveCores()) {
                int32_t pending = 0, completed = 0, busy = 0;
                core->counts(&pending, &completed, &busy);
                // Writes one line per live core with its queue counts; an empty string means no
                // live cores.
                out.append(strf("%s port=%d kind=%d model=%s pending=%d completed=%d busy=%d waiting=%d\n",
                                core->name().c_str(), core->port(), core->kind(), core->modelName().c_str(), pending,
                                completed, busy, core->waiters()));
            }
            *reply = out;
            return true;
        }
        if (sub == "fill") {
            if (rest == "pattern" || rest == "none" || rest == "scene" || rest == "config") {
                // Maps pattern to 1, none to 0, scene to 2, and config to -1, which defers to each
                // FIFO's own configuration.
                g_fillOverride.store(rest == "pattern" ? 1 : rest == "none" ? 0 : rest == "scene" ? 2 : -1);
                return true;
            }
            *reply = "usage: fifo fill pattern|scene|none|config";
            return false;
        }
        if (sub == "rate") {
            // The automatic clock of every FIFO from now on: frames per
            // second (0: whenever the completed queue has room), or the
            // configuration's [fifo] frame_rate.
            if (rest == "config") {
                g_rateOverride.store(-1);
                wakeAllFifos();
                return true;
            }
            int64_t v = -1;
            // Accepts at most six plain digits, so signs, blanks and overflow never reach stoll.
            // "100001" passes this test but then fails the range check below, and a seven-digit
            // value is refused here.
            if (!rest.empty() && rest.size() <= 6 && rest.find_first_not_of("0123456789") == std::string::npos)
                v = std::stoll(rest);
            if (v >= 0 && v <= 100000) {
                g_rateOverride.store(static_cast<int>(v));
                wakeAllFifos();
                return true;
            }
            *reply = "usage: fifo rate <0..100000>|config";
            return false;
        }
        if (sub == "pace") {
            // Pacing of started and triggered frames from now on (fifo_pacing.h).
            if (rest == "on" || rest == "off" || rest == "config") {
                // Uses the same encoding as the fill override: on is 1, off is 0, config is -1.
                g_paceOverride.store(rest == "on" ? 1 : rest == "off" ? 0 : -1);
                wakeAllFifos();
                return true;
            }
            *reply = "usage: fifo pace on|off|config";
            return false;
        }
        if (sub == "fault") {
            // The first word is a FIFO name, "*" for every FIFO, or "clear".
            std::istringstream in(rest);
            std::string first;
            in >> first;
            if (first == "clear") {
                // Clear removes the ticket faults of every live core at once.
                for (auto& core : liveCores()) core->clearTicketFaults();
                return true;
            }
            // fifo fault <fifo name> <ticket> words...
            std::string ticketText;
            in >> ticketText;
            std::string words;
            // The rest of the line after the ticket, leading blank included, becomes the fault
            // words.
            std::getline(in, words);
            char* end = nullptr;
            // Base 0 lets the ticket be written in decimal, as 0x hex, or in octal with a leading
            // 0. The whole word must convert.
            long long t = std::strtoll(ticketText.c_str(), &end, 0);
            // The empty check is needed because strtoll on "" leaves end at the terminator, which
            // would pass the end test.
            if (ticketText.empty() || *end != '\0') {
                *reply = "usage: fifo fault <fifo> <ticket> [status=S] [detail=D] [text=\"T\"] [kind=K] [noimage] [no51] "
                         "[notpresent] [incomplete] [late] [extra=E] | fifo fault clear";
                return false;
            }
            TicketFault f;
            // The fault is parsed once before any core is touched, so bad words change nothing.
            std::string err = parseTicketFault(words, &f);
            if (!err.empty()) {
                *reply = err;
                return false;
            }
            int found = 0;
            for (auto& core : liveCores()) {
                // With "*", every live core gets the same fault; otherwise each core whose name
                // equals the word does.
                if (core->name() != first && first != "*") continue;
                core->addTicketFault(static_cast<int32_t>(t), f);
                ++found;
            }
            if (found == 0) {
                *reply = "no FIFO " + first;
                return false;
            }
            Globals::get().log(strf("fifo fault %s ticket %lld %s", first.c_str(), t, describeTicketFault(f).c_str()));
            return true;
        }
        *reply = "usage: fifo list | fifo fault ...";
        return false;
    }
    *reply = "unknown command";
    return false;
}

// Sets all three run-time overrides back to -1, so every FIFO follows its configuration again.
void resetFifoControls() {
    g_fillOverride.store(-1);
    g_rateOverride.store(-1);
    g_paceOverride.store(-1);
}

void stopAllFifos() { fifo::stopAllCores(); }

} // namespace vexsim
