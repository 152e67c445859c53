/*
 * Runs each check body on a thread of its own and waits on a shared Slot for at most the check's
 * limit. The first check that times out marks the runner stuck, and from then on run starts no
 * body and only records a skip. Records go to the Report only for groups that reported accepts,
 * but the outcome is always returned so callers can act on it.
 */
#include "tools/vexmodcheck/runner.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/text/utf.h"
#include "std/except/exception.h"

namespace vexmodcheck {

namespace {

// What the check's thread and the runner share; the thread keeps it alive
// when the runner gives up on it.
struct Slot {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    Outcome outcome;
};

std::string fmtSeconds(double s) {
    std::string t = std::to_string(s);
    while (t.size() > 1 && t.back() == '0') t.pop_back();
    if (!t.empty() && t.back() == '.') t.pop_back();
    return t;
}

} // namespace

Outcome Runner::run(const std::string& group, const std::string& name, const std::function<Outcome()>& body,
                    double limitSeconds) {
    if (stuck_) {
        skip(group, name, "not run: the module did not answer in " + stuckAt_);
        return Outcome::skipped("stuck");
    }
    // A positive limitSeconds overrides the runner's default for this check only.
    const double limit = limitSeconds > 0 ? limitSeconds : limit_;
    // Shared with the worker so the slot stays alive when the runner stops waiting and detaches
    // the thread.
    auto slot = std::make_shared<Slot>();
    std::thread worker([slot, body] {
        Outcome o;
        // An exception escaping a std::thread would end the process through std::terminate, so
        // every throw becomes a failed outcome instead.
        try {
            o = body();
        } catch (const ccException& e) {
            o = Outcome::bad("no failure", "the module failed: " + e.what());
        } catch (const std::exception& e) {
            o = Outcome::bad("no failure", std::string("a failure: ") + e.what());
        } catch (...) {
            o = Outcome::bad("no failure", "an unknown failure");
        }
        std::lock_guard lock(slot->m);
        slot->outcome = std::move(o);
        slot->done = true;
        slot->cv.notify_all();
    });
    Outcome result;
    {
        std::unique_lock lock(slot->m);
        // The predicate covers a body that finished before the wait began and spurious wake-ups.
        const bool done = slot->cv.wait_for(lock, std::chrono::duration<double>(limit), [&] { return slot->done; });
        if (done) {
            result = slot->outcome;
        } else {
            // Setting stuck_ here makes every later run call skip its body.
            stuck_ = true;
            stuckAt_ = group + " " + name;
            result = Outcome::bad("an answer within " + fmtSeconds(limit) + " s", "no answer: the module is stuck");
        }
    }
    // Joining a hung worker would block forever, and destroying a joinable std::thread terminates,
    // so a timed-out worker is detached and any other is joined.
    if (stuck_ && !slot->done) worker.detach();
    else worker.join();
    if (reported(group)) report_.add({group, name, result});
    return result;
}

void Runner::skip(const std::string& group, const std::string& name, const std::string& why) {
    if (reported(group)) report_.add({group, name, Outcome::skipped(why)});
}

} // namespace vexmodcheck
