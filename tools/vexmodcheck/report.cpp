/*
 * Turns check records into the tool's output and counts failures. In text mode add prints one line
 * per record as it arrives and flushes it, so each result is out before the next check starts, and
 * finish adds a total line. In JSON mode add only keeps the record, and finish writes every kept
 * record as one array.
 */
#include "tools/vexmodcheck/report.h"

#include "tools/common/output.h"

namespace vexmodcheck {

// Any value outside the four verdicts falls through the switch to "?".
const char* verdictName(Verdict v) {
    switch (v) {
    case Verdict::pass: return "pass";
    case Verdict::fail: return "fail";
    case Verdict::notOffered: return "not offered";
    case Verdict::notRun: return "not run";
    }
    return "?";
}

void Report::add(CheckRecord record) {
    // Failures are counted in both output modes; exitCode caps the count at 125.
    if (record.outcome.verdict == Verdict::fail) ++failures_;
    if (!json_) {
        const Outcome& o = record.outcome;
        out_ << record.group << "  " << record.name << "  " << verdictName(o.verdict);
        // A failure shows expected and got; any other verdict shows got only when it is not empty,
        // e.g. "settings  list  pass  (12 settings)".
        if (o.verdict == Verdict::fail)
            out_ << "  expected: " << o.expected << "; got: " << o.got;
        else if (!o.got.empty())
            out_ << "  (" << o.got << ")";
        out_ << '\n' << std::flush;
    }
    records_.push_back(std::move(record));
}

void Report::finish() {
    if (!json_) {
        // Singular for exactly one, e.g. "vexmodcheck: 1 failure", otherwise "vexmodcheck: 3
        // failures".
        out_ << "vexmodcheck: " << failures_ << (failures_ == 1 ? " failure" : " failures") << '\n';
        return;
    }
    vextool::JsonWriter w(out_);
    w.beginArray();
    for (const CheckRecord& r : records_) {
        w.beginObject();
        w.key("group").str(r.group);
        w.key("check").str(r.name);
        w.key("result").str(verdictName(r.outcome.verdict));
        if (r.outcome.verdict == Verdict::fail) {
            w.key("expected").str(r.outcome.expected);
            w.key("got").str(r.outcome.got);
        } else {
            // Every non-failure gets a "note" key, an empty string when the check left no note.
            w.key("note").str(r.outcome.got);
        }
        w.endObject();
    }
    w.endArray();
}

} // namespace vexmodcheck
