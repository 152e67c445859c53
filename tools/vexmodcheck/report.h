#pragma once
// The results of a compliance run: one record per check (group, name,
// outcome, what was expected and what came back), printed as one line each
// or as a JSON array, and the exit code they give.
#include <ostream>
#include <string>
#include <vector>

namespace vexmodcheck {

enum class Verdict { pass, fail, notOffered, notRun };

// What one check found.
struct Outcome {
    Verdict verdict = Verdict::pass;
    std::string expected; // failures: what the contract asks
    std::string got;      // failures: what the module did; otherwise a note
    static Outcome ok(std::string note = {}) { return {Verdict::pass, {}, std::move(note)}; }
    static Outcome bad(std::string expected, std::string got) { return {Verdict::fail, std::move(expected), std::move(got)}; }
    static Outcome absent(std::string why) { return {Verdict::notOffered, {}, std::move(why)}; }
    static Outcome skipped(std::string why) { return {Verdict::notRun, {}, std::move(why)}; }
};

struct CheckRecord {
    std::string group;
    std::string name;
    Outcome outcome;
};

const char* verdictName(Verdict v);

// Collects the records; prints each as it comes unless the output is JSON.
class Report {
public:
    Report(std::ostream& out, bool json) : out_(out), json_(json) {}
    void add(CheckRecord record);
    // The JSON array of every record (JSON output only).
    void finish();
    int failures() const noexcept { return failures_; }
    // The number of failures, capped at 125.
    int exitCode() const noexcept { return failures_ > 125 ? 125 : failures_; }
    const std::vector<CheckRecord>& records() const noexcept { return records_; }

private:
    std::ostream& out_;
    bool json_;
    int failures_ = 0;
    std::vector<CheckRecord> records_;
};

} // namespace vexmodcheck
