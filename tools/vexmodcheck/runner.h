#pragma once
// Runs checks with a bound on each: the check's body runs on a thread of
// its own and the runner waits for it at most the check's limit. A check
// that does not come back fails ("no answer"), its thread is left behind,
// and every later check is reported as not run: the module is stuck, and
// calling it again could only hang too.
#include <functional>
#include <set>
#include <string>

#include "tools/vexmodcheck/report.h"

namespace vexmodcheck {

class Runner {
public:
    Runner(Report& report, std::set<std::string> only, double limitSeconds)
        : report_(report), only_(std::move(only)), limit_(limitSeconds) {}

    // Whether the group's checks are reported (all, or the --only groups).
    bool reported(const std::string& group) const { return only_.empty() || only_.count(group) != 0; }
    // Runs one check (limitSeconds <= 0: the default limit) and records it
    // when its group is reported. Answers the outcome.
    Outcome run(const std::string& group, const std::string& name, const std::function<Outcome()>& body,
                double limitSeconds = 0);
    // Records a check that is not run for the reason given.
    void skip(const std::string& group, const std::string& name, const std::string& why);
    bool stuck() const noexcept { return stuck_; }
    double limit() const noexcept { return limit_; }

private:
    Report& report_;
    std::set<std::string> only_;
    double limit_;
    bool stuck_ = false;
    std::string stuckAt_;
};

} // namespace vexmodcheck
