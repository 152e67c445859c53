// vexacq grab: acquires images from one camera port, a number of them or for
// a time, writes each good one as a PNG file with a contact sheet of the
// first ones and a manifest of every acquisition received, and prints what
// the run achieved (rate, CPU, latency, overruns, timeouts, bad frames).
#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include "acq/fifo/acq_fifo.h"
#include "acq/fifo/trigger_model.h"
#include "platform/fs/paths.h"
#include "platform/fs/write.h"
#include "platform/signal/interrupt.h"
#include "platform/text/utf.h"
#include "platform/time/clock.h"
#include "std/except/thread_errors.h"
#include "std/handle/callback.h"
#include "tools/vexacq/fifo_setup.h"
#include "tools/vexacq/frame_image.h"
#include "tools/vexacq/grab_report.h"
#include "tools/vexacq/grab_source.h"
#include "tools/common/output.h"
#include "tools/vexacq/tool.h"
#include "tools/vexacq/validators.h"

namespace vexacq {

namespace {

// Acquires images from one camera port: runGrab checks the options, picks a server or library
// GrabSource, prepares the folder and loops on next() until the count, the duration, a timeout,
// Ctrl-C or a bad frame ends it. For manual and semi triggers the tool starts ticket 1 before the
// loop and the next ticket as each frame arrives, so one acquisition runs while the previous frame
// is written. Each received acquisition gets a FrameRecord, and good ones become PNG files and
// sheet tiles. The sheet and manifest are then written however the run ended, and any error or bad
// frame turns into a DeviceError after the summary.
constexpr double kDefaultTimeout = kDefaultTimeoutSeconds;
constexpr const char* kManifest = "frames.json";
constexpr const char* kSheet = "contact-sheet.png";

// Holds the parsed values. The Option pointers let runGrab tell a value the user gave from a
// default.
struct GrabArgs {
    FifoChoice fifo;
    int32_t count = 10;
    std::string trigger = "manual";
    double exposureMs = 0;
    std::string timeout;
    double duration = 0;
    std::vector<std::string> sets;
    std::string settingsFile;
    std::string outDir = "vexacq-out";
    std::string via = "server";
    bool noSave = false;
    bool overwrite = false;
    bool keepGoing = false;
    // Which options the command line gave.
    CLI::Option* countOpt = nullptr;
    CLI::Option* timeoutOpt = nullptr;
    CLI::Option* durationOpt = nullptr;
    CLI::Option* viaOpt = nullptr;
};

// Maps the --trigger word to a model. Any other word is a usage error that lists the four choices.
Trigger triggerNamed(const std::string& name) {
    if (name == "manual") return Trigger::manual;
    if (name == "auto") return Trigger::automatic;
    if (name == "semi") return Trigger::semi;
    if (name == "freerun") return Trigger::freeRun;
    throw UsageError("unknown trigger '" + name + "' (manual, auto, semi or freerun)");
}

// Tickets are started by the tool only with these models.
bool startsTickets(Trigger t) { return t == Trigger::manual || t == Trigger::semi; }

double secondsSince(int64_t start) {
    // Performance-counter ticks divided by ticks per second.
    return static_cast<double>(plat::perfCounter() - start) / static_cast<double>(plat::perfFrequency());
}

std::string frameName(int32_t n) {
    char buf[32];
    // %04d pads to four digits, so frame 7 is frame-0007.png. Past 9999, names simply get longer.
    std::snprintf(buf, sizeof buf, "frame-%04d.png", n);
    return buf;
}

std::string joinPath(const std::string& dir, const std::string& name) {
    std::string p = dir;
    // A '/' is added only when it is missing. An empty dir leaves just the name.
    if (!p.empty() && p.back() != '/') p.push_back('/');
    return p.append(name);
}

// "inf" or "none": no limit. NaN, zero and negative values are bad usage.
double parseTimeout(const std::string& text) {
    if (text == "inf" || text == "none") return std::numeric_limits<double>::infinity();
    double value = NAN;
    size_t used = 0;
    try {
        // stod parses only a prefix, so used must cover the whole text: "5s" stops after 1 of 2
        // characters and is refused. If stod throws, used is set to 0 with the same effect.
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || !(value > 0) || std::isnan(value))
        throw UsageError("bad --timeout '" + text + "': want seconds above 0, or inf or none to wait without limit");
    return value;
}

// The files a grab writes into its folder.
std::vector<std::u16string> earlierRunFiles(const std::string& dir) {
    const std::u16string folder = plat::utf8ToUtf16(dir);
    // Frame files are found by pattern, and the sheet and manifest by their fixed names.
    std::vector<std::u16string> found = plat::listMatching(folder, u"frame-*.png");
    for (const char16_t* name : {u"contact-sheet.png", u"frames.json"})
        if (plat::fileExists(plat::withTrailingSeparator(folder) + name)) found.emplace_back(name);
    return found;
}

// A folder with an earlier run's files is refused unless --overwrite, which
// removes them first (so no file of the old run passes for one of this run).
void prepareFolder(const GrabArgs& a) {
    // This only checks. Removal happens later, once the source is made and the folder exists, so a
    // refused folder ends the run before any source is set up.
    std::vector<std::u16string> old = earlierRunFiles(a.outDir);
    if (old.empty()) return;
    if (!a.overwrite)
        throw UsageError("folder " + a.outDir + " holds " + std::to_string(old.size()) +
                         " files of an earlier run (" + utf8(old.front()) +
                         (old.size() > 1 ? ", ..." : "") + "); give --overwrite to replace them, or another --out");
}

void removeEarlierRun(const GrabArgs& a) {
    std::string error;
    // The first file that cannot be removed stops the run with the platform's error text.
    for (const std::u16string& name : earlierRunFiles(a.outDir))
        if (!plat::removeFile(plat::withTrailingSeparator(plat::utf8ToUtf16(a.outDir)) + name, &error))
            throw DeviceError(error);
}

std::string textOf(const ccException& e) { return utf8(e.message()); }

int runGrab(const GrabArgs& a, Context& ctx) {
    const Trigger trigger = triggerNamed(a.trigger);
    const PixelLayout& layout = pixelLayoutNamed(a.fifo.pixel);
    const bool timeoutGiven = a.timeoutOpt->count() > 0;
    // A --timeout that was not given is left out of setup, so the source settles the timeout
    // itself. timeoutValue only reaches setup when the option was given.
    const double timeoutValue = timeoutGiven ? parseTimeout(a.timeout) : kDefaultTimeout;
    const bool timed = a.durationOpt->count() > 0;
    if (timed && !(a.duration > 0 && std::isfinite(a.duration)))
        throw UsageError("bad --duration: want seconds above 0");
    // With a duration and no count, the time alone ends the run.
    const std::optional<int32_t> count =
        (timed && a.countOpt->count() == 0) ? std::nullopt : std::optional<int32_t>(a.count);
    const int32_t limit = count.value_or(std::numeric_limits<int32_t>::max());
    const bool save = !a.noSave;
    if (save) prepareFolder(a);
    plat::catchInterrupts();

    SourceSetup setup;
    setup.fifo = a.fifo;
    setup.settingsFile = a.settingsFile;
    setup.exposureMs = a.exposureMs;
    setup.sets = a.sets;
    if (timeoutGiven) setup.timeout = timeoutValue;
    setup.defaultTimeout = kDefaultTimeout;
    // The server path is the default; what only the library path can do
    // (settings files, the test pattern) takes it unless --via was given.
    const bool libraryOnly = !a.settingsFile.empty() ||
                             std::any_of(a.sets.begin(), a.sets.end(),
                                         [](const std::string& kv) { return kv.rfind("test-pattern=", 0) == 0; });
    // An explicit --via is kept as given. Without one, --settings or a test-pattern --set moves
    // the run to the library path, and the note below says so.
    const bool viaServer = a.via == "server" && !(libraryOnly && a.viaOpt->count() == 0);
    if (libraryOnly && a.viaOpt->count() == 0)
        ctx.err << "vexacq: note: " << (a.settingsFile.empty() ? "--set test-pattern" : "--settings")
                << " takes the library path instead of the automation server (--via library says so)\n";
    const std::unique_ptr<GrabSource> source = viaServer ? makeServerSource(setup) : makeLibrarySource(setup);
    GrabSource& src = *source;
    // The per-frame timeout as the source resolved it, used for every wait and message below.
    const double timeout = src.timeout();

    if (save) {
        std::string error;
        if (!plat::createDirectories(plat::utf8ToUtf16(a.outDir), &error)) throw DeviceError(error);
        // Old files are removed only once the folder exists and the source is set up, so a failure
        // before that leaves them in place.
        if (a.overwrite) removeEarlierRun(a);
    }

    // Set before the first start, so the first ticket already runs under the chosen model.
    src.setTrigger(trigger);

    if (!ctx.json && (trigger == Trigger::automatic || trigger == Trigger::semi))
        ctx.out << "waiting for hardware triggers on board " << a.fifo.board << " port " << a.fifo.port
                << " (a trigger input wired to the port, or a simulated rig's trigger clock), up to " << formatNumber(timeout) << " s per frame\n";

    GrabSummary s;
    s.request = {a.fifo.board, a.fifo.port, a.fifo.format, a.fifo.pixel, a.trigger, count,
                 timed ? std::optional<double>(a.duration) : std::nullopt,
                 save ? std::optional<std::string>(a.outDir) : std::nullopt};
    std::vector<FrameRecord> records;
    ContactSheet sheet;
    RateLine rate(count);
    // Ticket numbers follow frame numbers: ticket n is started for frame n.
    auto start = [&](int32_t ticket) { src.start(ticket); };

    const int64_t runStart = plat::perfCounter();
    const int64_t cpuStart = plat::processCpuNanoseconds();
    auto timeIsUp = [&] { return timed && secondsSince(runStart) >= a.duration; };
    // On the way out, in every case: no acquisition left running, no
    // callback left pointing at this run.
    struct Cleanup {
        GrabSource& s;
        // The destructor also runs when a write failure or the final DeviceError leaves by
        // exception, which happens after the summary is printed.
        ~Cleanup() { s.finish(); }
    } cleanup{src};

    int32_t received = 0;
    try {
        // With auto and free-run the tool starts no tickets. With manual and semi it starts the
        // first one here.
        if (startsTickets(trigger)) start(1);
        while (received < limit && !timeIsUp()) {
            Acquired info;
            // In a timed run the wait is cut to the time left, but never below 1 ms. With a 10 s
            // timeout, a 5 s duration and 4.2 s gone, it waits 0.8 s.
            const WaitEnd end = src.next(timed ? std::min(timeout, std::max(0.001, a.duration -
                                                                                                secondsSince(runStart)))
                                                          : timeout,
                                  info);
            if (end == WaitEnd::interrupted) {
                s.interrupted = true;
                break;
            }
            if (end == WaitEnd::timedOut) {
                if (timeIsUp()) break; // the run's time ended the wait, not the frame's timeout
                ++s.timeouts;
                s.error = "no image within " + formatNumber(timeout) + " s (frame " + std::to_string(received + 1) +
                          (count ? " of " + std::to_string(*count) : std::string()) + ")";
                break;
            }
            // received counts every acquisition, good or bad, and serves as the frame number for
            // names and records.
            ++received;
            FrameRecord rec;
            rec.index = received;
            rec.ticket = info.ticket;
            rec.trigger = info.trigger;
            rec.statusCode = info.status;
            rec.seconds = secondsSince(runStart);
            // A non-zero status takes precedence over the incomplete flag, and either one means
            // the image is not read.
            if (info.status != 0) {
                rec.status = FrameStatus::failed;
                rec.detail = "status " + std::to_string(info.status) +
                             (info.statusText.empty() ? std::string() : " " + info.statusText);
            } else if (info.incomplete) {
                rec.status = FrameStatus::incomplete;
                rec.detail = "the board reported the acquisition incomplete";
            }
            // The next acquisition runs while this one is written; a failure
            // to start it is told once this frame is kept.
            std::string startError;
            // Not started once this frame reaches the limit or the time is up, so no acquisition
            // is left pending at the end.
            if (startsTickets(trigger) && received < limit && !timeIsUp()) {
                try {
                    start(received + 1);
                } catch (const DeviceError& e) {
                    // A start error is held, so this frame is still judged, written and recorded
                    // before the run stops.
                    startError = e.what();
                }
            }
            if (rec.status == FrameStatus::ok) {
                // A frame that cannot be read is a failed one.
                std::optional<FrameImage> frame;
                try {
                    if (!info.hasImage) throw DeviceError("the board delivered no image");
                    // With --no-save the image is never read, but a missing image still fails the
                    // frame.
                    if (save) src.frame(layout.code, frame);
                } catch (const DeviceError& e) {
                    rec.status = FrameStatus::failed;
                    rec.detail = e.what();
                }
                if (frame) {
                    // A file that cannot be written stops the run.
                    const std::string name = frameName(received);
                    try {
                        writePng(plat::utf8ToUtf16(joinPath(a.outDir, name)), frame->width(), frame->height(),
                                 frame->kind(), [&frame](int32_t y) { return frame->row(y); }, 1, frame->greyBits());
                    } catch (const std::exception& e) {
                        // The record is stored with the error before rethrowing, so the manifest
                        // written after the loop still lists this frame.
                        rec.detail = std::string("not written: ") + e.what();
                        records.push_back(rec);
                        throw;
                    }
                    rec.file = name;
                    s.files.push_back(name);
                    // Only written frames go onto the sheet, and the sheet ignores frames once it
                    // is full.
                    sheet.add(*frame, received);
                }
                // Reading may have failed the frame just above, so its status is checked again
                // before it counts as good.
                if (rec.status == FrameStatus::ok) {
                    ++s.frames;
                    if (startsTickets(trigger))
                        if (const auto ms = src.latencyMs(rec.ticket)) s.latenciesMs.push_back(*ms);
                }
            }
            if (rec.status == FrameStatus::incomplete) ++s.incomplete;
            if (rec.status == FrameStatus::failed) ++s.failed;
            records.push_back(rec);
            // The rate line gets the good count, the bad count (incomplete plus failed) and the
            // source's overruns after every frame.
            rate.update(s.frames, s.incomplete + s.failed, src.overruns());
            // Without --keep-going, the first incomplete or failed frame ends the run, with its
            // detail as the error.
            if (rec.status != FrameStatus::ok && !a.keepGoing) {
                s.error = "frame " + std::to_string(received) +
                          (rec.status == FrameStatus::incomplete ? " is incomplete" : " failed: " + rec.detail);
                break;
            }
            // Checked last, so the frame just received is counted and recorded before the run
            // stops.
            if (!startError.empty()) {
                s.error = startError;
                break;
            }
        }
    } catch (const DeviceError& e) {
        s.error = e.what();
    } catch (const ccException& e) {
        s.error = textOf(e);
    } catch (const std::exception& e) {
        s.error = e.what();
    }
    rate.clear();
    s.seconds = secondsSince(runStart);
    // Process CPU time over the run, converted from nanoseconds to seconds.
    s.cpuSeconds = static_cast<double>(plat::processCpuNanoseconds() - cpuStart) / 1e9;
    s.overruns = src.overruns();
    if (save) {
        // What was acquired is kept whatever stopped the run; a file that
        // cannot be written is told, each one, whatever else went wrong.
        auto keep = [&](const char* name, const std::function<void()>& write) {
            try {
                write();
                return std::string(name);
            } catch (const std::exception& e) {
                s.unwritten.emplace_back(e.what());
            }
            return std::string();
        };
        if (!sheet.empty())
            s.contactSheet = keep(kSheet, [&] { sheet.write(plat::utf8ToUtf16(joinPath(a.outDir, kSheet))); });
        // The manifest lists every record, including one whose PNG failed to write, and is written
        // with writeFileAtomic.
        s.manifest = keep(kManifest, [&] {
            const std::string text = manifestJson(records);
            std::string error;
            if (!plat::writeFileAtomic(plat::utf8ToUtf16(joinPath(a.outDir, kManifest)), text.data(), text.size(),
                                       &error))
                throw DeviceError(error);
        });
    }
    // Ctrl-C is what stopped the run, told like every other reason.
    if (s.error.empty() && s.interrupted)
        s.error = "interrupted after " + std::to_string(s.frames) +
                  (count ? " of " + std::to_string(*count) : std::string()) + " frames";
    printSummary(s, ctx.json, ctx.out);
    std::string failure = s.error;
    // The error and any unwritten files are joined with "; " into one message, for example a
    // timeout followed by an unwritten sheet.
    for (const std::string& unwritten : s.unwritten) failure.append(failure.empty() ? "" : "; ").append(unwritten);
    if (!failure.empty()) throw DeviceError(failure);
    // With --keep-going a run can end without an error yet still hold bad frames. They still make
    // the command fail, after the summary, pointing at the manifest when files were saved.
    if (s.incomplete + s.failed > 0)
        throw DeviceError(std::to_string(s.incomplete + s.failed) + " of " + std::to_string(received) +
                          " frames were bad (" + std::to_string(s.incomplete) + " incomplete, " +
                          std::to_string(s.failed) + " failed)" + (save ? "; see " + joinPath(a.outDir, kManifest) : ""));
    return kExitOk;
}

} // namespace

Command addGrabCommand(CLI::App& app, Context& ctx) {
    CLI::App* sub = app.add_subcommand("grab", "acquire images from a camera port and write them as PNG files");
    // GrabArgs lives in a shared_ptr owned by the callback, so CLI11 can fill it after this
    // function returns.
    auto a = std::make_shared<GrabArgs>();
    addFifoOptions(*sub, a->fifo);
    // The option pointer is kept so that runGrab can test count() to see whether --count was
    // given.
    a->countOpt = sub->add_option("--count", a->count, "images to acquire (10; at most 1000000)")
                      ->check(CLI::Range(1, 1000000));
    a->durationOpt = sub->add_option("--duration", a->duration,
                                     "acquire for this many seconds (without --count: as many images as come)")
                        ->check(positive());
    sub->add_option("--trigger", a->trigger, "manual (default: the tool starts each image), auto, semi, freerun");
    sub->add_option("--exposure", a->exposureMs, "exposure in ms")->check(positive());
    a->timeoutOpt = sub->add_option("--timeout", a->timeout,
                                    "seconds to wait for each image, or inf/none (10, or the settings file's)");
    sub->add_option("--set", a->sets, "KEY=VALUE, repeatable; keys: " + settingKeysHelp())->allow_extra_args(false);
    sub->add_option("--settings", a->settingsFile, "restore a settings file (vexacq settings save) first")
        ->check(CLI::ExistingFile);
    sub->add_option("--out", a->outDir, "folder for the PNG files (./vexacq-out)");
    sub->add_flag("--no-save", a->noSave, "write no files (for rates and checks)");
    sub->add_flag("--overwrite", a->overwrite, "replace the files of an earlier run in the folder");
    // IsMember rejects anything but the two words. The stored pointer shows whether --via was
    // given at all.
    a->viaOpt = sub->add_option("--via", a->via,
                    "server (default: the automation server's objects, as its clients use them; library when "
                    "--settings or --set test-pattern is given) or library (the acquisition library directly)")
        ->check(CLI::IsMember({"server", "library"}));
    sub->add_flag("--keep-going", a->keepGoing,
                  "count incomplete and failed frames and go on (default: stop at the first)");
    return {sub, [&ctx, a] { return runGrab(*a, ctx); }};
}

} // namespace vexacq
