// The fifo and threads groups: FIFOs made by the library for the chosen
// board and format (every pixel format the board accepts), tickets,
// completion records, timeouts, flush and aborts, overruns, and the
// callbacks the module makes on its own threads.
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "acq/fifo/acq_fifo.h"
#include "acq/fifo/trigger_model.h"
#include "acq/vidfmt/video_format.h"
#include "std/except/exception.h"
#include "std/handle/callback.h"
#include "tools/vexmodcheck/fifo_helpers.h"
#include "tools/vexmodcheck/session.h"
#include "tools/vexmodcheck/util.h"

namespace vexmodcheck {

namespace {

// Callbacks of one FIFO as they arrive: (kind, ticket, thread).
struct CallbackLog {
    // One record per callback: the kind letter, the ticket taken from the ccAcquireInfo, and the
    // thread the callback ran on, which runThreads compares with the thread that called start.
    struct Entry {
        char kind; // 'm' move-part, 'c' complete, 'o' overrun
        int32_t ticket;
        std::thread::id thread;
    };
    // The mutex guards entries, because the module appends from its own threads while count and
    // snapshot read from the checking thread.
    std::mutex m;
    std::vector<Entry> entries;
    // The callbacks capture this, so the log has to stay alive for as long as the FIFO can still
    // call them; both callers run detach before the log leaves scope on their normal paths.
    void attach(ccAcqFifo& fifo) {
        // add makes one callback per kind letter, with the letter captured by value, so each of
        // the three callbacks records its own kind.
        auto add = [this](char k) {
            return cfMakeCallback1<const ccAcquireInfo&>([this, k](const ccAcquireInfo& i) {
                std::lock_guard lock(m);
                entries.push_back({k, i.ticket, std::this_thread::get_id()});
            });
        };
        fifo.setMovePartCallback(add('m'));
        fifo.setCompleteCallback(add('c'));
        fifo.setOverrunCallback(add('o'));
    }
    // Counts under the lock. With entries m, c, m, c, count('c') returns 2.
    size_t count(char k) {
        std::lock_guard lock(m);
        size_t n = 0;
        for (const Entry& e : entries) n += e.kind == k ? 1 : 0;
        return n;
    }
    // Returns a copy taken under the lock, so the caller can scan it without holding m while late
    // callbacks keep appending.
    std::vector<Entry> snapshot() {
        std::lock_guard lock(m);
        return entries;
    }
};

// Passing empty callbacks clears all three, so no further calls reach a log that is about to go
// away.
void detach(ccAcqFifo& fifo) {
    fifo.setMovePartCallback({});
    fifo.setCompleteCallback({});
    fifo.setOverrunCallback({});
}

// Joins the tickets with ", ": {11, 12} gives "11, 12", and an empty list gives an empty string.
std::string ticketList(const std::vector<int32_t>& t) {
    std::string out;
    for (int32_t v : t) out += (out.empty() ? "" : ", ") + std::to_string(v);
    return out;
}

bool ready(Session& s) { return fifoReady(s); }

} // namespace

void runFifo(Session& s, Runner& r) {
    const std::string g = "fifo";
    if (!ready(s)) {
        r.skip(g, "create", "no board " + std::to_string(s.options.board) + " with a format it accepts");
        return;
    }
    const std::string fmtName = u8(s.format->name());
    // Tries each pixel code from 1 to 19. A code the format refuses on this board yields no check
    // at all rather than a skip.
    for (int32_t code = 1; code <= 19; ++code) {
        if (!s.format->isSupported(*s.board, code)) continue;
        r.run(g, "create pixel code " + std::to_string(code), [&] {
            ccAcqFifoPtrh fifo = makeFifo(s, code);
            // makeFifo sets the manual trigger model by default, so start(1) queues one
            // acquisition with ticket 1 and completeOne waits up to kFrameWait for it.
            if (!fifo->start(1)) return Outcome::bad("start(1) acquires", "not started");
            ccAcquireInfo info;
            ccAcqImagePtrh image = completeOne(*fifo, &info);
            if (!image || image->width() <= 0 || image->height() <= 0)
                return Outcome::bad("an image", "an empty image");
            return Outcome::ok(fmtName + ": " + std::to_string(image->width()) + " x " +
                               std::to_string(image->height()));
        });
    }
    // All four starts are queued before any completion, so the check needs completions in start
    // order: 11, 12, 13, 14.
    r.run(g, "ticket order", [&] {
        ccAcqFifoPtrh fifo = makeFifo(s, s.pelCode);
        const std::vector<int32_t> want{11, 12, 13, 14};
        for (int32_t t : want)
            if (!fifo->start(t)) return Outcome::bad("start(" + std::to_string(t) + ") acquires", "not started");
        std::vector<int32_t> got;
        for (size_t i = 0; i < want.size(); ++i) {
            ccAcquireInfo info;
            completeOne(*fifo, &info);
            got.push_back(info.ticket);
        }
        if (got != want) return Outcome::bad("tickets " + ticketList(want), "tickets " + ticketList(got));
        return Outcome::ok();
    });
    // Calls completeAcq directly to read the completion word. Acquisition 22 exists only so its
    // trigger number can be compared with that of 21.
    r.run(g, "completion record", [&] {
        ccAcqFifoPtrh fifo = makeFifo(s, s.pelCode);
        if (!fifo->start(21)) return Outcome::bad("start(21) acquires", "not started");
        ccAcquireInfo a, b;
        // Starting at -1 means a completion that never writes the word fails as incomplete instead
        // of reading as complete.
        int32_t incomplete = -1;
        ccAcqFifo::CompleteArgs args;
        args.timeout = kFrameWait;
        args.infoOut = &a;
        args.incompleteOut = &incomplete;
        ccAcqImagePtrh image = fifo->completeAcq(args);
        if (!fifo->start(22)) return Outcome::bad("start(22) acquires", "not started");
        completeOne(*fifo, &b);
        if (a.ticket != 21) return Outcome::bad("ticket 21", "ticket " + std::to_string(a.ticket));
        if (a.status != 0)
            return Outcome::bad("status 0", "status " + hex(a.status) + " \"" + u8(a.statusText) + "\"");
        if (incomplete != 0) return Outcome::bad("the completion word set (complete)", "reported incomplete");
        if (!image || image->width() <= 0) return Outcome::bad("an image", "an empty image");
        if (b.triggerNumber == a.triggerNumber)
            return Outcome::bad("a trigger number per acquisition", "both " + std::to_string(a.triggerNumber));
        return Outcome::ok("trigger numbers " + std::to_string(a.triggerNumber) + ", " + std::to_string(b.triggerNumber));
    });
    // Nothing is started, so the 0.3 s wait has to end in a ccException. An image here means the
    // FIFO produced an acquisition nobody asked for.
    r.run(g, "timeout", [&] {
        ccAcqFifoPtrh fifo = makeFifo(s, s.pelCode);
        ccAcquireInfo info;
        try {
            completeOne(*fifo, &info, 0.3);
        } catch (const ccException& e) {
            return Outcome::ok(e.what());
        }
        return Outcome::bad("a failure after 0.3 s with nothing started", "an acquisition, ticket " + std::to_string(info.ticket));
    });
    r.run(g, "flush", [&] {
        ccAcqFifoPtrh fifo = makeFifo(s, s.pelCode);
        if (!fifo->start(31) || !fifo->start(32)) return Outcome::bad("two starts acquire", "not started");
        // The result of the wait is ignored: flush runs even if fewer than two acquisitions
        // completed in time.
        waitUntil(kFrameWait, [&] { return fifo->completedAcqs() >= 2; });
        fifo->flush();
        if (const int32_t p = fifo->pendingAcqs(); p != 0)
            return Outcome::bad("nothing pending after flush", std::to_string(p) + " pending");
        // A throw is the expected path. Falling out of the catch carries on to the restart, which
        // must complete as ticket 33 to show the FIFO still works after flush.
        try {
            ccAcquireInfo info;
            completeOne(*fifo, &info, 0.3);
            return Outcome::bad("no acquisition after flush", "ticket " + std::to_string(info.ticket));
        } catch (const ccException&) {
        }
        if (!fifo->start(33)) return Outcome::bad("a start after flush acquires", "not started");
        ccAcquireInfo info;
        completeOne(*fifo, &info);
        if (info.ticket != 33) return Outcome::bad("ticket 33 after flush", "ticket " + std::to_string(info.ticket));
        return Outcome::ok();
    });
    // The waiter blocks with nothing started. The main thread sleeps 200 ms so the wait is under
    // way, then flushes. The flush must end the wait within 0.6 × kFrameWait, that is 3 s, well
    // short of the waiter's own 5 s timeout.
    r.run(g, "abort", [&] {
        ccAcqFifoPtrh fifo = makeFifo(s, s.pelCode);
        // It is atomic because the waiter thread writes it while the waitUntil predicate reads it.
        std::atomic<int> ended{0}; // 1 failure, 2 an image
        std::string what;
        std::thread waiter([&] {
            try {
                ccAcquireInfo info;
                completeOne(*fifo, &info, kFrameWait);
                ended = 2;
            } catch (const ccException& e) {
                what = e.what();
                ended = 1;
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        fifo->flush();
        const bool early = waitUntil(kFrameWait * 0.6, [&] { return ended.load() != 0; });
        // The join comes before any return, so the waiter never outlives the fifo and the what
        // that it captures by reference. The join also makes what visible here.
        waiter.join();
        if (!early) return Outcome::bad("a flush ends a waiting completion", "the wait ran to its timeout");
        if (ended == 2) return Outcome::bad("a failure for the aborted wait", "an acquisition");
        return Outcome::ok(what);
    });
    r.run(g, "overrun", [&] {
        ccAcqFifoPtrh fifo = makeFifo(s, s.pelCode);
        CallbackLog log;
        log.attach(*fifo);
        constexpr int kStarts = 24;
        int started = 0;
        // started counts only the starts that returned true, so refused starts are not waited for.
        for (int t = 1; t <= kStarts; ++t) started += fifo->start(100 + t) ? 1 : 0;
        // Every start ends as a completed acquisition or an overrun.
        const bool settled = waitUntil(kFrameWait, [&] {
            // Settled once overruns plus completions reach started. For example, 24 started with
            // 20 completed and 4 overrun settles.
            return static_cast<int>(log.count('o')) + fifo->completedAcqs() >= started;
        });
        // The counts are read before detach and flush, so the report matches the moment the wait
        // ended.
        const int overruns = static_cast<int>(log.count('o'));
        const int completed = fifo->completedAcqs();
        detach(*fifo);
        fifo->flush();
        if (!settled)
            return Outcome::bad(std::to_string(started) + " starts completed or overrun",
                                std::to_string(completed) + " completed, " + std::to_string(overruns) + " overruns");
        // No overrun means the FIFO held every start. That is reported as not offered rather than
        // as a failure.
        if (overruns == 0) return Outcome::absent("all " + std::to_string(completed) + " kept: no overrun needed");
        return Outcome::ok(std::to_string(completed) + " completed, " + std::to_string(overruns) + " overruns");
    });
    runPoolImages(s, r);
}

void runThreads(Session& s, Runner& r) {
    const std::string g = "threads";
    if (!ready(s)) {
        r.skip(g, "callbacks", "no board with a format it accepts");
        return;
    }
    // seen, caller and cb live outside the first check so that "callback thread" can use its
    // results afterwards.
    std::vector<CallbackLog::Entry> seen;
    std::thread::id caller;
    Outcome cb = r.run(g, "callbacks", [&] {
        ccAcqFifoPtrh fifo = makeFifo(s, s.pelCode);
        CallbackLog log;
        log.attach(*fifo);
        // The thread recorded here is the one that calls start and completeAcq.
        caller = std::this_thread::get_id();
        for (int32_t t : {41, 42}) {
            if (!fifo->start(t)) return Outcome::bad("start acquires", "not started");
            ccAcquireInfo info;
            completeOne(*fifo, &info);
        }
        // Callbacks can arrive after completeAcq returns, so this waits for two complete callbacks
        // before taking the snapshot.
        waitUntil(kFrameWait, [&] { return log.count('c') >= 2; });
        detach(*fifo);
        seen = log.snapshot();
        // Finds, per ticket, the index of the first move-part and the first complete callback.
        // With m41, c41, m42, c42, ticket 42 has move 2 and done 3. A missing move-part stays -1
        // and passes, but a missing complete fails.
        for (int32_t t : {41, 42}) {
            int move = -1, done = -1;
            for (size_t i = 0; i < seen.size(); ++i) {
                if (seen[i].ticket != t) continue;
                if (seen[i].kind == 'm' && move < 0) move = static_cast<int>(i);
                if (seen[i].kind == 'c' && done < 0) done = static_cast<int>(i);
            }
            if (done < 0) return Outcome::bad("a complete callback for ticket " + std::to_string(t), "none");
            if (move > done) return Outcome::bad("move-part before complete", "complete first, ticket " + std::to_string(t));
        }
        return Outcome::ok(std::to_string(seen.size()) + " callbacks");
    });
    r.run(g, "callback thread", [&] {
        // This check depends on the callbacks check passing. Otherwise seen is empty or partial,
        // and the check is skipped.
        if (cb.verdict != Verdict::pass) return Outcome::skipped("no callbacks seen");
        for (const auto& e : seen)
            if (e.thread == caller)
                return Outcome::bad("callbacks on the module's threads", "a callback on the thread that called start");
        return Outcome::ok();
    });
    runThreadExit(s, r);
}

} // namespace vexmodcheck
