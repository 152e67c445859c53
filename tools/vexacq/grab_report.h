#pragma once
// What a grab reports: one record per acquisition the run received, the
// summary of the run (text or JSON), the manifest that tells which
// acquisition each file holds (frames.json), and the rate line shown on a
// terminal while the run goes on. Owned by the grab command.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vexacq {

// How one acquisition ended.
enum class FrameStatus { ok, incomplete, failed };
const char* statusName(FrameStatus s) noexcept;

// One acquisition the run received, in the order received.
struct FrameRecord {
    int32_t index = 0;     // 1, 2, ... in the run
    std::string file;      // empty when no file holds it
    int32_t ticket = 0;
    int32_t trigger = 0;
    FrameStatus status = FrameStatus::ok;
    int32_t statusCode = 0; // the module's failure bits
    std::string detail;     // why it is not ok ("" when ok)
    double seconds = 0;     // since the run began, when the tool received it
};

// What the summary needs to know of the run's request.
struct GrabRequest {
    int32_t board = 0, port = 0;
    std::string format, pixel, trigger;
    std::optional<int32_t> count;    // none: as many as the duration allows
    std::optional<double> duration;  // seconds
    std::optional<std::string> folder; // none: nothing saved
};

struct GrabSummary {
    GrabRequest request;
    int32_t frames = 0; // good frames
    int32_t incomplete = 0;
    int32_t failed = 0;
    double seconds = 0;
    double cpuSeconds = 0;
    std::vector<double> latenciesMs;
    int64_t overruns = 0;
    int32_t timeouts = 0;
    bool interrupted = false;
    std::vector<std::string> files;
    std::string contactSheet; // "" when none
    std::string manifest;     // "" when none
    std::string error;        // what stopped the run ("" when nothing did)
    std::vector<std::string> unwritten; // why each file written after the run is missing
};

// The value at rank p (0..1) of values, interpolated; NaN when empty.
double percentile(std::vector<double> values, double p);

void printSummary(const GrabSummary& s, bool json, std::ostream& out);

// The manifest document: every acquisition received, with its file (null
// when none), ticket, trigger number, status and time.
std::string manifestJson(const std::vector<FrameRecord>& records);

// A line on stderr, only when it is a terminal, redrawn at most once a
// second once the run has lasted a second: frames so far, rate, failed,
// overruns. clear() takes it away (before anything else is printed).
class RateLine {
public:
    explicit RateLine(std::optional<int32_t> total);
    ~RateLine() { clear(); }
    void update(int32_t frames, int32_t bad, int64_t overruns);
    void clear();

private:
    std::optional<int32_t> total_;
    bool shown_;
    int64_t start_;
    double last_ = 0;
    bool drawn_ = false;
};

} // namespace vexacq
