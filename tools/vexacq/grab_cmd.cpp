// vexacq grab: acquires a burst of images from one camera port, writes each
// as a PNG file plus a contact sheet of the first ones, and prints what the
// run achieved (rate, CPU, latency, overruns, timeouts).
#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>

#include "acq/fifo/acq_fifo.h"
#include "acq/fifo/trigger_model.h"
#include "platform/console/terminal.h"
#include "platform/fs/write.h"
#include "platform/signal/interrupt.h"
#include "platform/text/utf.h"
#include "platform/time/clock.h"
#include "std/except/thread_errors.h"
#include "std/handle/callback.h"
#include "tools/vexacq/fifo_setup.h"
#include "tools/vexacq/frame_image.h"
#include "tools/vexacq/output.h"
#include "tools/vexacq/tool.h"

namespace vexacq {

namespace {

// How often a wait for an image looks at the interrupt flag.
constexpr double kWaitSlice = 0.1;
// The progress line is shown once a run has lasted this long, then updated
// at most this often (seconds).
constexpr double kProgressAfter = 1.0;
constexpr double kProgressEvery = 0.2;

enum class Trigger { manual, automatic, semi, freeRun };

struct GrabArgs {
    FifoChoice fifo;
    int32_t count = 10;
    std::string trigger = "manual";
    double exposureMs = 0;
    double timeout = 10;
    std::vector<std::string> sets;
    std::string settingsFile;
    std::string outDir = "vexacq-out";
};

Trigger triggerNamed(const std::string& name) {
    if (name == "manual") return Trigger::manual;
    if (name == "auto") return Trigger::automatic;
    if (name == "semi") return Trigger::semi;
    if (name == "freerun") return Trigger::freeRun;
    throw UsageError("unknown trigger '" + name + "' (manual, auto, semi or freerun)");
}

ccTriggerModelPtrh modelOf(Trigger t) {
    switch (t) {
    case Trigger::manual: return ccTriggerModel::manualModel();
    case Trigger::automatic: return ccTriggerModel::automaticModel();
    case Trigger::semi: return ccTriggerModel::semiAutomaticModel();
    case Trigger::freeRun: return ccTriggerModel::freeRunModel();
    }
    return ccTriggerModel::manualModel();
}

// Tickets are started by the tool only with these models.
bool startsTickets(Trigger t) { return t == Trigger::manual || t == Trigger::semi; }

double secondsSince(int64_t start) {
    return static_cast<double>(plat::perfCounter() - start) / static_cast<double>(plat::perfFrequency());
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const double rank = p * static_cast<double>(values.size() - 1);
    const auto lo = static_cast<size_t>(std::floor(rank));
    const auto hi = std::min(values.size() - 1, lo + 1);
    return values[lo] + (values[hi] - values[lo]) * (rank - static_cast<double>(lo));
}

std::string frameName(int32_t n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "frame-%04d.png", n);
    return buf;
}

std::string joinPath(const std::string& dir, const std::string& name) {
    std::string p = dir;
    if (!p.empty() && p.back() != '/') p.push_back('/');
    return p.append(name);
}

struct Summary {
    const GrabArgs* args = nullptr;
    int32_t frames = 0;
    double seconds = 0;
    double cpuSeconds = 0;
    std::vector<double> latenciesMs;
    int64_t overruns = 0;
    int32_t timeouts = 0;
    bool interrupted = false;
    std::vector<std::string> files;
    std::string contactSheet;
};

void printSummary(const Summary& s, bool json, std::ostream& out) {
    const GrabArgs& a = *s.args;
    const double fps = s.seconds > 0 ? s.frames / s.seconds : NAN;
    const double cpuMs = s.frames > 0 ? s.cpuSeconds * 1000 / s.frames : NAN;
    const double median = percentile(s.latenciesMs, 0.5);
    const double p99 = percentile(s.latenciesMs, 0.99);
    if (json) {
        JsonWriter j(out);
        j.beginObject();
        j.key("board").num(int64_t{a.fifo.board}).key("port").num(int64_t{a.fifo.port});
        j.key("format").str(a.fifo.format).key("pixel").str(a.fifo.pixel).key("trigger").str(a.trigger);
        j.key("requested").num(int64_t{a.count}).key("frames").num(int64_t{s.frames});
        j.key("seconds").num(s.seconds).key("framesPerSecond").num(fps).key("cpuMsPerFrame").num(cpuMs);
        j.key("latencyMs").beginObject().key("median").num(median).key("p99").num(p99).endObject();
        j.key("overruns").num(s.overruns).key("timeouts").num(int64_t{s.timeouts});
        j.key("interrupted").boolean(s.interrupted);
        j.key("folder").str(a.outDir);
        j.key("files").beginArray();
        for (const std::string& f : s.files) j.str(f);
        j.endArray();
        j.key("contactSheet");
        if (s.contactSheet.empty()) j.null();
        else j.str(s.contactSheet);
        j.endObject();
        return;
    }
    out << s.frames << " of " << a.count << " frames from board " << a.fifo.board << " port " << a.fifo.port << " ("
        << a.fifo.format << ", " << a.fifo.pixel << ", " << a.trigger << " trigger) in " << formatFixed(s.seconds, 3)
        << " s\n";
    out << "frames/s: " << formatFixed(fps, 1) << "  CPU per frame: " << formatFixed(cpuMs, 3) << " ms\n";
    if (s.latenciesMs.empty())
        out << "latency: - (no tickets started by the tool)\n";
    else
        out << "latency start to completion: median " << formatFixed(median, 3) << " ms, p99 " << formatFixed(p99, 3)
            << " ms\n";
    out << "overruns: " << s.overruns << "  timeouts: " << s.timeouts << (s.interrupted ? "  (interrupted)" : "")
        << '\n';
    if (s.files.empty()) {
        out << "no files written\n";
    } else {
        out << "files in " << a.outDir << ": " << s.files.front();
        if (s.files.size() > 1) out << " .. " << s.files.back();
        if (!s.contactSheet.empty()) out << ", " << s.contactSheet;
        out << '\n';
    }
}

// A progress line on stderr, only when it is a terminal.
class Progress {
public:
    explicit Progress(int32_t total) : total_(total), shown_(plat::stderrIsTerminal()), start_(plat::perfCounter()) {}
    void update(int32_t done) {
        if (!shown_) return;
        const double now = secondsSince(start_);
        if (now < kProgressAfter || now - last_ < kProgressEvery) return;
        last_ = now;
        std::fprintf(stderr, "\rgrabbing: %d of %d frames", done, total_);
        std::fflush(stderr);
        drawn_ = true;
    }
    ~Progress() {
        if (drawn_) {
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
        }
    }

private:
    int32_t total_;
    bool shown_;
    int64_t start_;
    double last_ = 0;
    bool drawn_ = false;
};

enum class WaitEnd { image, timedOut, interrupted };

// Waits for the next completed acquisition up to timeout seconds, looking at
// the interrupt flag in between.
WaitEnd waitForImage(ccAcqFifo& fifo, double timeout, ccAcqImagePtrh& image, ccAcquireInfo& info) {
    const int64_t start = plat::perfCounter();
    for (;;) {
        if (plat::interruptRequested()) return WaitEnd::interrupted;
        const double left = timeout - secondsSince(start);
        if (left <= 0) return WaitEnd::timedOut;
        ccAcqFifo::CompleteArgs args;
        args.timeout = std::min(kWaitSlice, left);
        args.infoOut = &info;
        try {
            image = fifo.completeAcq(args);
            return WaitEnd::image;
        } catch (const ccTimeoutDefs::Cancel&) {
            throw;
        } catch (const ccTimeoutDefs::Expired&) {
        }
    }
}

int runGrab(const GrabArgs& a, Context& ctx) {
    const Trigger trigger = triggerNamed(a.trigger);
    const PixelLayout& layout = pixelLayoutNamed(a.fifo.pixel);
    plat::catchInterrupts();

    ccAcqFifoPtrh fifo = openFifo(a.fifo);
    if (!a.settingsFile.empty()) {
        loadSettings(*fifo, a.settingsFile, a.fifo.port);
    }
    if (a.exposureMs > 0) applySetting(*fifo, "exposure=" + formatNumber(a.exposureMs));
    for (const std::string& s : a.sets) applySetting(*fifo, s);
    fifo->props().setTimeout(a.timeout);

    std::string error;
    if (!plat::createDirectories(plat::utf8ToUtf16(a.outDir), &error)) throw DeviceError(error);

    // Completion times per ticket, stamped by the module's thread as each
    // acquisition completes; tickets are 1..count.
    auto completedAt = std::make_shared<std::vector<std::atomic<int64_t>>>(static_cast<size_t>(a.count) + 1);
    auto overruns = std::make_shared<std::atomic<int64_t>>(0);
    fifo->setCompleteCallback(cfMakeCallback1<const ccAcquireInfo&>([completedAt](const ccAcquireInfo& i) {
        if (i.ticket > 0 && static_cast<size_t>(i.ticket) < completedAt->size())
            (*completedAt)[static_cast<size_t>(i.ticket)].store(plat::perfCounter(), std::memory_order_relaxed);
    }));
    fifo->setOverrunCallback(
        cfMakeCallback1<const ccAcquireInfo&>([overruns](const ccAcquireInfo&) { overruns->fetch_add(1); }));
    fifo->trigger().setModel(modelOf(trigger));
    fifo->trigger().setEnabled(true);

    if (!ctx.json && (trigger == Trigger::automatic || trigger == Trigger::semi))
        ctx.out << "waiting for hardware triggers on board " << a.fifo.board << " port " << a.fifo.port
                << " (a trigger input wired to the port), up to " << formatNumber(a.timeout) << " s per frame\n";

    Summary s;
    s.args = &a;
    std::vector<int64_t> startedAt(static_cast<size_t>(a.count) + 1, 0);
    ContactSheet sheet;
    Progress progress(a.count);
    auto start = [&](int32_t ticket) {
        startedAt[static_cast<size_t>(ticket)] = plat::perfCounter();
        if (!fifo->start(ticket)) throw DeviceError("board " + std::to_string(a.fifo.board) + " refused to start ticket " + std::to_string(ticket));
    };

    const int64_t runStart = plat::perfCounter();
    const int64_t cpuStart = plat::processCpuNanoseconds();
    // On the way out, in every case: no acquisition left running, no
    // callback left pointing at this run.
    struct Cleanup {
        ccAcqFifo& f;
        ~Cleanup() {
            try {
                f.flush();
                f.setCompleteCallback(ccAcqInfoCallbackPtrh());
                f.setOverrunCallback(ccAcqInfoCallbackPtrh());
            } catch (...) {
            }
        }
    } cleanup{*fifo};

    try {
        if (startsTickets(trigger)) start(1);
        for (int32_t n = 1; n <= a.count; ++n) {
            ccAcqImagePtrh image;
            ccAcquireInfo info;
            const WaitEnd end = waitForImage(*fifo, a.timeout, image, info);
            if (end == WaitEnd::interrupted) {
                s.interrupted = true;
                break;
            }
            if (end == WaitEnd::timedOut) {
                ++s.timeouts;
                break;
            }
            // The next acquisition runs while this image is written.
            if (startsTickets(trigger) && n < a.count) start(n + 1);
            if (info.status != 0)
                throw DeviceError("frame " + std::to_string(n) + " failed: status " + std::to_string(info.status) +
                                  (info.statusText.empty() ? std::string() : " " + utf8(info.statusText)));
            FrameImage frame(*image, layout.code);
            const std::string name = frameName(n);
            writePng(plat::utf8ToUtf16(joinPath(a.outDir, name)), frame.width(), frame.height(), frame.kind(),
                     [&frame](int32_t y) { return frame.row(y); });
            s.files.push_back(name);
            sheet.add(frame);
            ++s.frames;
            if (startsTickets(trigger)) {
                const int64_t done = (*completedAt)[static_cast<size_t>(n)].load(std::memory_order_relaxed);
                const int64_t began = startedAt[static_cast<size_t>(n)];
                if (done > 0 && began > 0)
                    s.latenciesMs.push_back(static_cast<double>(done - began) * 1000.0 /
                                            static_cast<double>(plat::perfFrequency()));
            }
            progress.update(n);
        }
    } catch (...) {
        // What was written stays complete; the sheet of those frames too.
        try {
            if (!sheet.empty()) sheet.write(plat::utf8ToUtf16(joinPath(a.outDir, "contact-sheet.png")));
        } catch (...) {
        }
        throw;
    }
    s.seconds = secondsSince(runStart);
    s.cpuSeconds = static_cast<double>(plat::processCpuNanoseconds() - cpuStart) / 1e9;
    s.overruns = overruns->load();
    if (!sheet.empty()) {
        sheet.write(plat::utf8ToUtf16(joinPath(a.outDir, "contact-sheet.png")));
        s.contactSheet = "contact-sheet.png";
    }
    printSummary(s, ctx.json, ctx.out);
    if (s.interrupted)
        throw DeviceError("interrupted after " + std::to_string(s.frames) + " of " + std::to_string(a.count) +
                          " frames");
    if (s.timeouts > 0)
        throw DeviceError("no image within " + formatNumber(a.timeout) + " s (frame " + std::to_string(s.frames + 1) +
                          " of " + std::to_string(a.count) + ")");
    return kExitOk;
}

} // namespace

Command addGrabCommand(CLI::App& app, Context& ctx) {
    CLI::App* sub = app.add_subcommand("grab", "acquire images from a camera port and write them as PNG files");
    auto a = std::make_shared<GrabArgs>();
    addFifoOptions(*sub, a->fifo);
    sub->add_option("--count", a->count, "images to acquire (10; at most 1000000)")->check(CLI::Range(1, 1000000));
    sub->add_option("--trigger", a->trigger, "manual (default: the tool starts each image), auto, semi, freerun");
    sub->add_option("--exposure", a->exposureMs, "exposure in ms")->check(CLI::PositiveNumber);
    sub->add_option("--timeout", a->timeout, "seconds to wait for each image (10)")->check(CLI::PositiveNumber);
    sub->add_option("--set", a->sets, "KEY=VALUE, repeatable; keys: " + settingKeysHelp())->allow_extra_args(false);
    sub->add_option("--settings", a->settingsFile, "restore a settings file (vexacq settings save) first")
        ->check(CLI::ExistingFile);
    sub->add_option("--out", a->outDir, "folder for the PNG files (./vexacq-out)");
    return {sub, [&ctx, a] { return runGrab(*a, ctx); }};
}

} // namespace vexacq
