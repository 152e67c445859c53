#pragma once
// For event tests, beside the runtime's EventSink (counted, so a connection
// point may hold a sink longer than the test's scope): EventRecorder keeps
// what a sink heard, in order, and lets the test wait for a number of events
// (bounded: a hang guard only).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/com/client/event_sink.h"

namespace autotest {

template <class Event>
class EventRecorder {
public:
    void add(const Event& e) {
        std::lock_guard g(m_);
        events_.push_back(e);
        cv_.notify_all();
    }
    // Waits until n events are in (at most 20 s) and answers them all.
    std::vector<Event> waitFor(size_t n) {
        return waitWhere(n, [](const Event&) { return true; });
    }
    // Waits until n of the events `keep` takes are in (at most 20 s) and
    // answers those.
    template <class Keep>
    std::vector<Event> waitWhere(size_t n, Keep keep) {
        std::unique_lock g(m_);
        auto kept = [&] {
            std::vector<Event> out;
            for (const Event& e : events_)
                if (keep(e)) out.push_back(e);
            return out;
        };
        cv_.wait_for(g, std::chrono::seconds(20), [&] { return kept().size() >= n; });
        return kept();
    }
    std::vector<Event> all() {
        std::lock_guard g(m_);
        return events_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Event> events_;
};

} // namespace autotest
