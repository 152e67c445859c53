// The viewer's acquisition thread and the device work handed to it.
#include "tools/vexacq/view/live_camera.h"

#include <algorithm>
#include <cmath>

#include "acq/board/board.h"
#include "acq/board/board_classes.h"
#include "acq/board/frame_grabber.h"
#include "acq/fifo/trigger_model.h"
#include "acq/vidfmt/video_format.h"
#include "platform/text/utf.h"
#include "platform/time/clock.h"
#include "std/except/exception.h"
#include "std/except/thread_errors.h"
#include "tools/common/output.h"
#include "tools/vexacq/tool.h"

namespace vexacq::view {

namespace {

// How long one wait for an image lasts before the thread looks at its
// tasks again.
constexpr double kSlice = 0.05;
// Completion times kept for the frame rate.
constexpr size_t kStamps = 32;

// Names are checked by checkTriggerName first; anything other than manual, auto or semi gets the
// free-run model.
ccTriggerModelPtrh modelNamed(const std::string& name) {
    if (name == "manual") return ccTriggerModel::manualModel();
    if (name == "auto") return ccTriggerModel::automaticModel();
    if (name == "semi") return ccTriggerModel::semiAutomaticModel();
    return ccTriggerModel::freeRunModel();
}

void checkTriggerName(const std::string& name) {
    const auto& names = triggerNames();
    if (std::find(names.begin(), names.end(), name) == names.end())
        throw UsageError("unknown trigger model '" + name + "' (freerun, manual, auto or semi)");
}

// The library's failures as the tool's device errors.
template <class F>
auto deviceCall(const std::string& what, F&& f) {
    // Only ccException is translated, with what as the prefix; any other exception passes through
    // unchanged, and the result of f is returned as it is.
    try {
        return f();
    } catch (const ccException& e) {
        throw DeviceError(what + ": " + utf8(e.message(false)));
    }
}

// Grey cameras deliver no colour layouts.
bool greyKind(int32_t kind) {
    // The kinds listed here get no colour layouts in layoutsOf; every other kind is offered all
    // the layouts the grabber supports.
    switch (kind) {
    case 0: case 9: case 12: case 13: case 14: case 16: case 17: case 18: return true;
    default: return false;
    }
}

std::vector<std::string> layoutsOf(const ccStdVideoFormat& format, ccFrameGrabber& grabber) {
    std::vector<std::string> out;
    // The layouts keep the order of pixelLayouts().
    const bool grey = greyKind(format.record()->pixelKind);
    for (const PixelLayout& l : pixelLayouts())
        if (!(grey && l.colour) && format.isSupported(grabber, l.code)) out.emplace_back(l.name);
    return out;
}

} // namespace

const std::vector<std::string>& triggerNames() {
    static const std::vector<std::string> names{"freerun", "manual", "auto", "semi"};
    return names;
}

LiveCamera::LiveCamera(const FifoChoice& source, const std::string& trigger, const std::vector<std::string>& sets)
    : source_(source), trigger_(trigger), stamps_(kStamps, 0) {
    // The trigger name is checked before the FIFO opens, so a bad name fails without touching the
    // device.
    checkTriggerName(trigger);
    pixelCode_ = pixelLayoutNamed(source.pixel).code;
    fifo_ = openFifo(source, true);
    for (const std::string& kv : sets) {
        // timeout is refused because the viewer sets it to kSlice right after this loop, which
        // would undo the value.
        if (parseSetting(kv).name == "timeout")
            throw UsageError("timeout is the viewer's own (it waits for images in short slices)");
        applySetting(*fifo_, kv);
    }
    // The wait is the thread's slice; a long one is no use to a live view.
    deviceCall("setting the timeout", [&] { fifo_->props().setTimeout(kSlice); });
    // applyTrigger enables the trigger, so the acquisition is armed before the thread starts.
    applyTrigger(trigger);
    running_ = true;
    status_.source = source_;
    status_.trigger = trigger_;
    status_.running = true;
    // Started last, so loop() sees every field set. The methods below reach the FIFO through
    // call(), which runs their work on this thread.
    thread_ = std::thread([this] { loop(); });
}

LiveCamera::~LiveCamera() {
    {
        std::lock_guard lock(tasksLock_);
        // Set under tasksLock_ so the wait in loop() sees it and no call() can queue after it.
        quit_ = true;
    }
    tasksCv_.notify_all();
    if (thread_.joinable()) thread_.join();
    // After the join nothing publishes any more: close wakes clients waiting in take, and clear
    // lets go of the last frame.
    mailbox_.close();
    mailbox_.clear();
    // Errors are swallowed, since a destructor must not throw.
    try {
        fifo_->trigger().setEnabled(false);
        fifo_->flush();
    } catch (...) {
    }
}

CameraStatus LiveCamera::status() const {
    std::lock_guard lock(statusLock_);
    return status_;
}

// Runs task on the acquisition thread and blocks until it finishes, rethrowing its exception here.
// A task must not call call() itself, because it would wait for the thread that is busy running
// it.
void LiveCamera::call(std::function<void()> task) {
    std::packaged_task<void()> job(std::move(task));
    std::future<void> done = job.get_future();
    {
        std::lock_guard lock(tasksLock_);
        if (quit_) throw DeviceError("the acquisition has ended");
        tasks_.push_back(std::move(job));
    }
    tasksCv_.notify_all();
    try {
        done.get();
    } catch (const std::future_error&) {
        // Raised when loop() dropped the queued task before running it.
        throw DeviceError("the acquisition has ended");
    }
}

void LiveCamera::runTasks() {
    for (;;) {
        std::packaged_task<void()> job;
        {
            std::lock_guard lock(tasksLock_);
            // Each job runs outside the lock, so other callers can queue while it runs, and tasks
            // queued meanwhile are drained too.
            if (tasks_.empty()) return;
            job = std::move(tasks_.front());
            tasks_.pop_front();
        }
        job(); // its exception goes to the caller's future
    }
}

void LiveCamera::loop() {
    while (!quit_) {
        runTasks();
        if (!running_) {
            std::unique_lock lock(tasksLock_);
            // While stopped, the thread waits up to one slice for a task or quit instead of
            // spinning.
            tasksCv_.wait_for(lock, std::chrono::duration<double>(kSlice), [&] { return quit_ || !tasks_.empty(); });
            continue;
        }
        acquireOne();
    }
    // Callers still waiting are told the acquisition ended (their tasks go
    // unrun: a broken promise).
    std::lock_guard lock(tasksLock_);
    // Destroying an unrun packaged_task breaks its promise, which call() reports as DeviceError.
    tasks_.clear();
}

void LiveCamera::noteFrame(int64_t at) {
    // Ring of kStamps times; after the write, (stampAt_ - n) % kStamps is the oldest stamp kept.
    stamps_[stampAt_ % kStamps] = at;
    ++stampAt_;
    const size_t n = std::min(stampAt_, kStamps);
    const int64_t first = stamps_[(stampAt_ - n) % kStamps];
    const double span = static_cast<double>(at - first) / static_cast<double>(plat::perfFrequency());
    std::lock_guard lock(statusLock_);
    // n stamps span n - 1 intervals: 32 stamps over 1.0 s give 31 frames per second. One stamp, or
    // no elapsed time, gives 0.
    status_.framesPerSecond = n > 1 && span > 0 ? static_cast<double>(n - 1) / span : 0;
}

void LiveCamera::acquireOne() {
    ccAcqFifo& fifo = *fifo_;
    try {
        // In manual mode one acquisition is started per frame with a rising ticket. ticketOut_
        // keeps an acquisition that was started from being started again while it is awaited
        // across slices.
        if (trigger_ == "manual" && !ticketOut_) {
            if (!fifo.start(nextTicket_)) throw DeviceError("the board refused to start an acquisition");
            ++nextTicket_;
            ticketOut_ = true;
        }
        ccAcquireInfo info;
        int32_t incomplete = 0;
        ccAcqFifo::CompleteArgs args;
        // Waits at most one slice, so queued tasks and quit are seen within about kSlice.
        args.timeout = kSlice;
        args.infoOut = &info;
        args.incompleteOut = &incomplete;
        ccAcqImagePtrh image;
        try {
            image = fifo.completeAcq(args);
        } catch (const ccTimeoutDefs::Expired&) {
            // No frame in this slice: the camera waits for a trigger, or a
            // paced module is between frames. The rate decays meanwhile.
            std::lock_guard lock(statusLock_);
            if (stampAt_ > 0) {
                const double since = static_cast<double>(plat::perfCounter() - stamps_[(stampAt_ - 1) % kStamps]) /
                                     static_cast<double>(plat::perfFrequency());
                // When more than 2 s have passed since the last good frame, the rate shows as 0.
                if (since > 2) status_.framesPerSecond = 0;
            }
            return;
        }
        // The started acquisition has completed, good or not, so the next manual frame needs a new
        // start.
        ticketOut_ = false;
        // A frame is good only with status 0, nothing incomplete, and an image that isBound.
        const bool good = info.status == 0 && incomplete == 0 && image && image->isBound();
        {
            std::lock_guard lock(statusLock_);
            // Every completed acquisition is counted, failed ones too; only good ones reach the
            // rate and the mailbox.
            ++status_.acquired;
            if (!good) {
                ++status_.failed;
                status_.lastError = info.status != 0 ? "status " + std::to_string(info.status) +
                                                           (info.statusText.empty() ? "" : " " + utf8(info.statusText))
                                                     : "incomplete acquisition";
            }
        }
        if (good) {
            noteFrame(plat::perfCounter());
            mailbox_.publish(std::move(image), pixelCode_);
        }
    } catch (const std::exception& e) {
        // The acquisition goes on; the failure is told in the status.
        ticketOut_ = false;
        std::string text = e.what();
        // Library exceptions report their own message instead of what().
        if (const auto* cc = dynamic_cast<const ccException*>(&e)) text = utf8(cc->message(false));
        {
            std::lock_guard lock(statusLock_);
            ++status_.failed;
            status_.lastError = text;
        }
        std::unique_lock lock(tasksLock_);
        // Waits a slice, or until a task or quit arrives, so a failure that repeats does not spin
        // the loop.
        tasksCv_.wait_for(lock, std::chrono::duration<double>(kSlice), [&] { return quit_ || !tasks_.empty(); });
    }
}

void LiveCamera::applyTrigger(const std::string& name) {
    deviceCall("setting the trigger model", [&] {
        // The model is changed with the trigger disabled and pending acquisitions flushed. The
        // trigger is enabled again afterwards even when the viewer is stopped, so callers that are
        // stopped disable it again.
        fifo_->trigger().setEnabled(false);
        fifo_->flush();
        fifo_->trigger().setModel(modelNamed(name));
        fifo_->trigger().setEnabled(true);
    });
    // The flush dropped any manual acquisition already started.
    ticketOut_ = false;
    trigger_ = name;
}

CameraSettings LiveCamera::describe() {
    CameraSettings s;
    // The wait for an image is the viewer's own slice, no camera setting.
    for (SettingControl& c : settingControls(*fifo_))
        if (c.name != "timeout") s.controls.push_back(std::move(c));
    // An empty ROI means the full window is acquired, so the full window is reported.
    const ccPelRect roi = fifo_->props().roi();
    const ccPelRect full = fifo_->props().fullImageWindow();
    s.fullWindow = {full.left(), full.top(), full.width(), full.height()};
    s.roi = roi.isEmpty() ? s.fullWindow : Region{roi.left(), roi.top(), roi.width(), roi.height()};
    s.trigger = trigger_;
    s.pixel = source_.pixel;
    // Pixel layouts are listed only when the FIFO has both a video format and a frame grabber;
    // otherwise pixels stays empty.
    if (const ccStdVideoFormat* format = fifo_->videoFormat(); format && fifo_->frameGrabber())
        s.pixels = layoutsOf(*format, *fifo_->frameGrabber());
    return s;
}

CameraSettings LiveCamera::settings() {
    CameraSettings out;
    // describe runs on the acquisition thread through call; tasks call describe directly, not
    // settings.
    call([&] { out = describe(); });
    return out;
}

CameraSettings LiveCamera::change(const SettingsChange& c) {
    CameraSettings out;
    call([&] {
        // Every value is checked before any reaches the device.
        std::vector<ParsedSetting> parsed;
        // First pass: every value is parsed and checked against the device's range, along with the
        // trigger name, the pixel layout and the region, so a refusal leaves the device unchanged.
        for (const std::string& kv : c.sets) {
            ParsedSetting p = parseSetting(kv);
            if (p.name == "timeout") throw UsageError("timeout is the viewer's own (it waits for images in short slices)");
            // A setting with no info is not range-checked here.
            if (const cc_SettingInfo* info = fifo_->settingInfo(p.code)) checkSettingRange(p, info->minimum, info->maximum);
            parsed.push_back(std::move(p));
        }
        if (c.trigger) checkTriggerName(*c.trigger);
        int32_t code = pixelCode_;
        if (c.pixel) {
            code = pixelLayoutNamed(*c.pixel).code;
            // describe is called directly because this task already runs on the acquisition
            // thread.
            const CameraSettings now = describe();
            if (std::find(now.pixels.begin(), now.pixels.end(), *c.pixel) == now.pixels.end())
                throw UsageError("the format '" + source_.format + "' cannot deliver pixel layout '" + *c.pixel + "'");
        }
        std::optional<ccPelRect> roi;
        if (c.roi) {
            const ccPelRect full = fifo_->props().fullImageWindow();
            const Region& r = *c.roi;
            // The sums are taken in 64 bits, so a large x plus width cannot overflow. Example: in
            // a 640x480 window, region 600,0 100x10 ends at 700 and is refused.
            if (r.width <= 0 || r.height <= 0 || r.x < 0 || r.y < 0 ||
                static_cast<int64_t>(r.x) + r.width > full.width() || static_cast<int64_t>(r.y) + r.height > full.height())
                throw UsageError("region " + std::to_string(r.x) + "," + std::to_string(r.y) + " " +
                                 std::to_string(r.width) + "x" + std::to_string(r.height) +
                                 " is outside the image window " + std::to_string(full.width()) + "x" +
                                 std::to_string(full.height()));
            // The region is relative to the full window, so the window's origin is added.
            roi = ccPelRect::fromOriginSize(full.left() + r.x, full.top() + r.y, r.width, r.height);
        }
        // Second pass: values are applied only after every check has passed.
        for (const std::string& kv : c.sets) applySetting(*fifo_, kv);
        if (roi) {
            deviceCall("setting the region", [&] {
                // Pending acquisitions are flushed before the region changes.
                fifo_->flush();
                fifo_->props().setRoi(*roi);
            });
            ticketOut_ = false;
            mailbox_.clear(); // frames of the old size are no longer current
        }
        if (c.pixel) {
            // Only the code handed to publish changes; the FIFO itself is not touched.
            pixelCode_ = code;
            source_.pixel = *c.pixel;
        }
        if (c.trigger && *c.trigger != trigger_) {
            applyTrigger(*c.trigger);
            // applyTrigger leaves the trigger enabled, so a stopped viewer disables it again.
            if (!running_) deviceCall("stopping", [&] { fifo_->trigger().setEnabled(false); });
        }
        {
            std::lock_guard lock(statusLock_);
            status_.trigger = trigger_;
            status_.source = source_;
        }
        out = describe();
    });
    return out;
}

void LiveCamera::start() {
    call([&] {
        // A second start does nothing, and likewise a second stop below.
        if (running_) return;
        deviceCall("starting", [&] { fifo_->trigger().setEnabled(true); });
        ticketOut_ = false;
        running_ = true;
        std::lock_guard lock(statusLock_);
        status_.running = true;
    });
}

void LiveCamera::stop() {
    call([&] {
        if (!running_) return;
        deviceCall("stopping", [&] {
            fifo_->trigger().setEnabled(false);
            // The flush discards acquisitions already started, so a stop leaves nothing pending.
            fifo_->flush();
        });
        ticketOut_ = false;
        running_ = false;
        std::lock_guard lock(statusLock_);
        status_.running = false;
        // The rate is zeroed at once instead of decaying.
        status_.framesPerSecond = 0;
    });
}

void LiveCamera::select(const FifoChoice& source) {
    call([&] {
        const int32_t code = pixelLayoutNamed(source.pixel).code;
        // The new FIFO is opened and checked before the old one is touched; if anything throws,
        // fresh is released and the old source keeps running.
        ccAcqFifoPtrh fresh = openFifo(source, true);
        const ccStdVideoFormat* format = fresh->videoFormat();
        if (format && fresh->frameGrabber()) {
            const std::vector<std::string> layouts = layoutsOf(*format, *fresh->frameGrabber());
            if (std::find(layouts.begin(), layouts.end(), source.pixel) == layouts.end())
                throw UsageError("the format '" + source.format + "' cannot deliver pixel layout '" + source.pixel + "'");
        }
        deviceCall("setting the timeout", [&] { fresh->props().setTimeout(kSlice); });
        deviceCall("stopping the old source", [&] {
            fifo_->trigger().setEnabled(false);
            fifo_->flush();
        });
        mailbox_.clear();
        // After the swap, fresh holds the old FIFO, which is released when the task returns.
        std::swap(fifo_, fresh);
        source_ = source;
        pixelCode_ = code;
        // The current trigger model is carried over to the new FIFO.
        applyTrigger(trigger_);
        if (!running_) deviceCall("stopping", [&] { fifo_->trigger().setEnabled(false); });
        std::lock_guard lock(statusLock_);
        status_.source = source_;
    });
}

std::vector<FormatEntry> LiveCamera::formats() {
    std::vector<FormatEntry> out;
    // Runs on the acquisition thread like the other device work.
    call([&] {
        const int32_t boards = boardCount();
        for (int32_t b = 0; b < boards; ++b) {
            ccBoard& board = ccBoard::board(b);
            auto* grabber = dynamic_cast<ccFrameGrabber*>(&board);
            // Boards without a frame-grabber face are skipped.
            if (grabber == nullptr) continue;
            auto add = [&](int32_t port, ccStdVideoFormat& f) {
                const cc_VidFmtBasics* basics = f.record()->basics;
                out.push_back({b, port, utf8(f.name()), static_cast<int32_t>(basics->width),
                               static_cast<int32_t>(basics->height), static_cast<int32_t>(basics->bitsPerPel),
                               layoutsOf(f, *grabber)});
            };
            auto* linked = dynamic_cast<cc2400d*>(&board);
            // Boards that are not cc2400d list the grabber's formats under port 0. cc2400d boards
            // list the formats of each camera port's link camera and skip ports with no camera.
            if (linked == nullptr) {
                for (ccStdVideoFormat* f : cfFrameGrabberFormats(*grabber)) add(0, *f);
                continue;
            }
            for (int32_t port = 0; port < grabber->numCameraPorts(); ++port)
                if (ccVexLinkCamera* camera = linked->linkCamera(port))
                    for (ccStdVideoFormat* f : camera->videoFormats()) add(port, *f);
        }
    });
    return out;
}

} // namespace vexacq::view
