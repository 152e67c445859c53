// The grab's records, summary, manifest and rate line.
#include "tools/vexacq/grab_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "platform/console/terminal.h"
#include "platform/time/clock.h"
#include "tools/vexacq/fifo_setup.h"
#include "tools/common/output.h"

namespace vexacq {

using namespace vextool;

namespace {

constexpr double kRateAfter = 1.0; // seconds before the line first shows
constexpr double kRateEvery = 1.0; // seconds between redraws

// Converts the ticks since a perfCounter() reading into seconds by dividing by the counter's ticks
// per second.
double secondsSince(int64_t start) {
    return static_cast<double>(plat::perfCounter() - start) / static_cast<double>(plat::perfFrequency());
}

} // namespace

// The trailing return covers a value outside the three enumerators, which is reported as "failed".
const char* statusName(FrameStatus s) noexcept {
    switch (s) {
    case FrameStatus::ok: return "ok";
    case FrameStatus::incomplete: return "incomplete";
    case FrameStatus::failed: return "failed";
    }
    return "failed";
}

// values is taken by value, so the sort reorders only this copy and never the caller's vector.
// rank = p·(n−1), interpolated linearly between its two neighbours: with 5 values and p = 0.99,
// rank is 3.96, lo = 3, hi = 4, and the result is values[3] + 0.96·(values[4] − values[3]). p must
// lie in 0..1 for lo to stay inside the vector.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const double rank = p * static_cast<double>(values.size() - 1);
    const auto lo = static_cast<size_t>(std::floor(rank));
    // hi is clamped so that p = 1, or a single value, reads the last element twice with a zero
    // fraction instead of stepping past the end.
    const auto hi = std::min(values.size() - 1, lo + 1);
    return values[lo] + (values[hi] - values[lo]) * (rank - static_cast<double>(lo));
}

void printSummary(const GrabSummary& s, bool json, std::ostream& out) {
    const GrabRequest& a = s.request;
    // No elapsed time or no good frames gives NaN here rather than a division by zero, and that
    // NaN is passed on to both output forms.
    const double fps = s.seconds > 0 ? s.frames / s.seconds : NAN;
    // CPU time is spread over good frames only, e.g. 0.5 CPU seconds over 250 frames gives 2 ms
    // per frame.
    const double cpuMs = s.frames > 0 ? s.cpuSeconds * 1000 / s.frames : NAN;
    const double median = percentile(s.latenciesMs, 0.5);
    const double p99 = percentile(s.latenciesMs, 0.99);
    // In the JSON form every key is always written, and an absent optional value or an empty name
    // becomes null, so readers need not test for missing keys.
    if (json) {
        JsonWriter j(out);
        j.beginObject();
        j.key("board").num(int64_t{a.board}).key("port").num(int64_t{a.port});
        j.key("format").str(a.format).key("pixel").str(a.pixel).key("trigger").str(a.trigger);
        j.key("requested");
        if (a.count) j.num(int64_t{*a.count});
        else j.null();
        j.key("durationSeconds");
        if (a.duration) j.num(*a.duration);
        else j.null();
        j.key("frames").num(int64_t{s.frames});
        j.key("incomplete").num(int64_t{s.incomplete}).key("failed").num(int64_t{s.failed});
        j.key("seconds").num(s.seconds).key("framesPerSecond").num(fps).key("cpuMsPerFrame").num(cpuMs);
        j.key("latencyMs").beginObject().key("median").num(median).key("p99").num(p99).endObject();
        j.key("overruns").num(s.overruns).key("timeouts").num(int64_t{s.timeouts});
        j.key("interrupted").boolean(s.interrupted);
        j.key("folder");
        if (a.folder) j.str(*a.folder);
        else j.null();
        j.key("files").beginArray();
        for (const std::string& f : s.files) j.str(f);
        j.endArray();
        j.key("contactSheet");
        if (s.contactSheet.empty()) j.null();
        else j.str(s.contactSheet);
        j.key("manifest");
        if (s.manifest.empty()) j.null();
        else j.str(s.manifest);
        j.key("error");
        if (s.error.empty()) j.null();
        else j.str(s.error);
        j.key("notWritten").beginArray();
        for (const std::string& why : s.unwritten) j.str(why);
        j.endArray();
        j.endObject();
        return;
    }
    out << s.frames;
    if (a.count) out << " of " << *a.count;
    out << " frames from board " << a.board << " port " << a.port << " (" << a.format << ", " << a.pixel << ", "
        << a.trigger << " trigger) in " << formatFixed(s.seconds, 3) << " s\n";
    out << "frames/s: " << formatFixed(fps, 1) << "  CPU per frame: " << formatFixed(cpuMs, 3) << " ms\n";
    // An empty latency list means different things by trigger: with manual or semi triggers no
    // frame completed, while with other triggers the tool started no tickets it could time.
    if (s.latenciesMs.empty())
        out << (a.trigger == "manual" || a.trigger == "semi" ? "latency: - (no frame completed)\n"
                                                              : "latency: - (no tickets started by the tool)\n");
    else
        out << "latency start to completion: median " << formatFixed(median, 3) << " ms, p99 " << formatFixed(p99, 3)
            << " ms\n";
    out << "overruns: " << s.overruns << "  timeouts: " << s.timeouts << "  incomplete: " << s.incomplete
        << "  failed: " << s.failed << '\n';
    // Three cases: no folder means nothing was saved at all; a folder with no image files may
    // still hold a manifest; otherwise only the first and last file names are printed, joined by "
    // .. ".
    if (!a.folder) {
        out << "no files written (--no-save)\n";
    } else if (s.files.empty()) {
        out << "no files written";
        if (!s.manifest.empty()) out << "; " << s.manifest << " in " << *a.folder;
        out << '\n';
    } else {
        out << "files in " << *a.folder << ": " << s.files.front();
        if (s.files.size() > 1) out << " .. " << s.files.back();
        if (!s.contactSheet.empty()) out << ", " << s.contactSheet;
        if (!s.manifest.empty()) out << ", " << s.manifest;
        out << '\n';
    }
    if (!s.error.empty()) out << "stopped: " << s.error << '\n';
    for (const std::string& why : s.unwritten) out << "not written: " << why << '\n';
}

// Writes one object per record, in the order given. file is null when empty, and the detail key is
// left out entirely when empty, so a reader must treat detail as optional.
std::string manifestJson(const std::vector<FrameRecord>& records) {
    std::ostringstream text;
    JsonWriter j(text);
    j.beginObject().key("frames").beginArray();
    for (const FrameRecord& r : records) {
        j.beginObject();
        j.key("index").num(int64_t{r.index});
        j.key("file");
        if (r.file.empty()) j.null();
        else j.str(r.file);
        j.key("ticket").num(int64_t{r.ticket});
        j.key("trigger").num(int64_t{r.trigger});
        j.key("status").str(statusName(r.status));
        j.key("statusCode").num(int64_t{r.statusCode});
        if (!r.detail.empty()) j.key("detail").str(r.detail);
        j.key("seconds").num(r.seconds);
        j.endObject();
    }
    j.endArray().endObject();
    return text.str();
}

// shown_ is fixed here: when stderr is not a terminal, update() never draws, and clear() then has
// nothing to erase.
RateLine::RateLine(std::optional<int32_t> total)
    : total_(total), shown_(plat::stderrIsTerminal()), start_(plat::perfCounter()) {}

void RateLine::update(int32_t frames, int32_t bad, int64_t overruns) {
    if (!shown_) return;
    const double now = secondsSince(start_);
    // last_ starts at 0, so the first draw comes once now reaches kRateAfter, e.g. at 1.2 s, and
    // the next no sooner than 2.2 s.
    if (now < kRateAfter || now - last_ < kRateEvery) return;
    last_ = now;
    std::string line = "\rgrabbing: " + std::to_string(frames);
    if (total_) line.append(" of ").append(std::to_string(*total_));
    // The rate is the average since the run began, not the latest interval: 300 frames at 10 s
    // shows 30.0 fps.
    line.append(" frames, ").append(formatFixed(frames / now, 1)).append(" fps, ");
    // The leading "\r" returns to column 0, and "\033[K" erases the rest of the line, so a shorter
    // redraw leaves no characters from the previous one.
    line.append(std::to_string(bad)).append(" failed, ").append(std::to_string(overruns)).append(" overruns\033[K");
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    drawn_ = true;
}

void RateLine::clear() {
    if (!drawn_) return;
    // drawn_ is reset first, so a second clear(), such as the destructor's after an explicit call,
    // writes nothing.
    drawn_ = false;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

} // namespace vexacq
