// The errors group: a failure is an archived exception with text, kept per
// thread, and a completion timeout gives the documented status.
#include <thread>

#include "acq/fifo/callback_wrap.h"
#include "acq/vidfmt/pixel_kinds.h"
#include "std/except/board_errors.h"
#include "std/except/exception.h"
#include "tools/vexmodcheck/session.h"
#include "tools/vexmodcheck/util.h"

using namespace vexmod;

namespace vexmodcheck {

// Runs the errors checks in order, and the first check's outcome decides whether the second runs.
// When the module did not start, only the first check is reported, as skipped.
void runErrors(Session& s, Runner& r) {
    const std::string g = "errors";
    if (!s.startupDone || !s.module->boards() || !s.module->root()) {
        r.skip(g, "failure text", "the module did not come up");
        return;
    }
    // A board index past the count: the module must refuse it.
    Outcome failed = r.run(g, "failure text", [&] {
        int32_t st = 0;
        const int32_t count = s.module->boardCount(&st);
        ccModRef<ccIUnknown> object;
        // An index past the count, e.g. 7 for a count of 2, must fail; a zero status counts as
        // bad.
        st = s.module->boards()->board(object.out(), count + 5);
        if (st == kModOk) return Outcome::bad("a failure for board " + num(count + 5) + " of " + num(count), "status 0");
        try {
            // check turns the status into an exception. MissingFunctionality is caught before the
            // general ccException handler and means no error object was archived.
            s.module->check(st);
        } catch (const ccUnknownFGDefs::MissingFunctionality&) {
            return Outcome::bad("an archived exception from lastError (21, 27)", "no error object (status " + hex(st) + ")");
        } catch (const ccException& e) {
            // An exception whose message is the no-information text counts as carrying no text.
            if (e.message(false) == ccException::kNoInformation)
                return Outcome::bad("an exception with text", e.what());
            return Outcome::ok(e.what());
        }
        return Outcome::bad("the failure thrown", "nothing thrown");
    });
    r.run(g, "last error per thread", [&] {
        if (failed.verdict != Verdict::pass) return Outcome::skipped("no failure to compare with");
        // A thread that made no call has no last error.
        Status st = 0;
        bool object = false;
        // The query runs on a new thread that has made no call. st and object are captured by
        // reference, so they are read only after join.
        std::thread other([&] {
            ccModRef<ccIUnknown> e;
            st = s.module->root()->lastError(e.out());
            object = st == kModOk && e;
        });
        other.join();
        if (object) return Outcome::bad("no last error on a thread that made no call", "an error object");
        return Outcome::ok();
    });
    r.run(g, "timeout status", [&] {
        // Needs the session's board, format and pixel code to build a FIFO.
        if (s.board == nullptr || s.format == nullptr || s.pelCode == 0) return Outcome::skipped("no FIFO");
        int32_t status = 0;
        RawFifo raw(*s.board, *s.format, cfPixelKindOfCode(s.pelCode), &status);
        if (!raw) return Outcome::bad("a FIFO object", "status " + hex(status));
        raw.fifo()->setTriggerCode(0);
        ccAcqFifoTypes::CompleteArgs wait;
        // With no acquisition started, complete has nothing to finish and must return
        // kModStatusTimeout after the 0.3 second wait.
        wait.timeout = 0.3;
        ccCompleteArgs_obj args(wait);
        ccModRef<ccIUnknown> result;
        const Status st = raw.fifo()->complete(&args, result.out());
        if (st == kModStatusTimeout) return Outcome::ok();
        return Outcome::bad("status " + hex(kModStatusTimeout) + " after 0.3 s with nothing started", "status " + hex(st));
    });
}

} // namespace vexmodcheck
