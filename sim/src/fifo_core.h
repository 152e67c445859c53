#pragma once
// The engine of one FIFO: triggers, the frame clock, completion, flush, the
// pool bridge, masters and slaves, per-ticket faults and the image controls,
// with the worker thread that acquires (fifo_core.cpp).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "acq/module/module_interface.h"
#include "sim/src/acq_object.h"
#include "sim/src/board.h"
#include "sim/src/core.h"
#include "sim/src/fifo_config.h"
#include "sim/src/fifo_pacing.h"
#include "sim/src/fifo_sync.h"
#include "sim/src/image.h"
#include "sim/src/image_controls.h"
#include "sim/src/pool_bridge.h"
#include "sim/src/replay.h"
#include "sim/src/rig.h"
#include "sim/src/trigger_model.h"

namespace vexsim::fifo {

using namespace vexmod;

// The fill set at run time by "fifo fill" (-1: each FIFO's configuration,
// 0 none, 1 pattern, 2 scene).
extern std::atomic<int> g_fillOverride;
// The frame rate of the automatic clock set at run time by "fifo rate"
// (-1: each FIFO's configuration).
extern std::atomic<int> g_rateOverride;

// The engine of one FIFO. Shared by the FIFO object, its acquisitions (for
// recycling) and the registry; the worker thread runs while the FIFO lives.

struct Job {
    int32_t ticket = 0;
    int32_t trigger = 0;
};

struct Callbacks {
    ccCallbackWrapObj* plain[3] = {};     // complete, move-part, overrun
    ccCallbackInfoWrapObj* info[3] = {};
};
enum CallbackKind { kComplete = 0, kMovePart = 1, kOverrun = 2 };
inline const char* callbackName(int k) { return k == kComplete ? "complete" : k == kMovePart ? "movePart" : "overrun"; }

class FifoCore : public std::enable_shared_from_this<FifoCore> {
public:
    FifoCore(std::shared_ptr<Rig> rig, int32_t board, std::string name, const cc_VidFmtRecord* format, int32_t kind)
        : rig_(std::move(rig)), board_(board), name_(std::move(name)), def_(rig_->config().fifo), kind_(kind) {
        formatName_ = format->basics->name;
        width_ = static_cast<int32_t>(format->basics->width);
        height_ = static_cast<int32_t>(format->basics->height);
        int32_t formatKind = format->pixelKind;
        for (const FormatDef& f : rig_->config().formats) {
            if (f.name16 == formatName_) {
                width_ = f.width;
                height_ = f.height;
                if (f.kind >= 0) formatKind = f.kind;
                formatRate_ = f.frameRate;
            }
        }
        // A grey camera's scene stays grey in a colour layout.
        greyCamera_ = formatKind == 0 || formatKind == 9 || (formatKind >= 12 && formatKind <= 14) ||
                      formatKind >= 16;
        roi_[2] = width_;
        roi_[3] = height_;
        std::copy(std::begin(kBuiltinFlags[0]), std::end(kBuiltinFlags[0]), flags_);
        ticketFaults_ = def_.ticketFaults;
    }

    ~FifoCore() {
        for (AcqObject* a : free_) delete a;
        if (semaphore_ != 0) platSemaphores().close(semaphore_);
        bridgeRelease(bridge_);
    }

    void startThread() {
        Globals::get().threads.fetch_add(1);
        worker_ = std::thread([self = shared_from_this()] { self->run(); });
    }

    // Stops the worker; waits for it unless called on it.
    void stop() {
        {
            BriefLock lock(m_);
            if (stopped_) return;
            stopped_ = true;
            stop_ = true;
            cancelPoolWait();
            doneEvents_.fetch_add(1, std::memory_order_release);
            doneCv_.notify_all();
        }
        wakeWorker();
        disableCallbacks();
        if (worker_.joinable()) {
            if (worker_.get_id() == std::this_thread::get_id()) worker_.detach();
            else worker_.join();
        }
        // Acquisitions never taken: they hold this engine, so they go now.
        std::deque<AcqObject*> drop;
        {
            BriefLock lock(m_);
            drop.swap(done_);
            if (heldBack_ != nullptr) drop.push_back(heldBack_);
            heldBack_ = nullptr;
        }
        for (AcqObject* a : drop) a->releaseQuietly();
    }

    // Names, place.
    const std::string& name() const { return name_; }
    int32_t board() const { return board_; }
    Rig& rig() { return *rig_; }
    const FifoDef& def() const { return def_; }
    int32_t port() {
        BriefLock lock(m_);
        return port_;
    }
    int32_t kind() const { return kind_; }
    const std::u16string& formatName() const { return formatName_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

    // Whether the camera on a port takes this FIFO's format and kind.
    bool portAccepts(int32_t port, std::string* why) {
        const BoardDef& b = rig_->boards()[static_cast<size_t>(board_)].def;
        if (port < 0 || port >= b.ports) {
            *why = strf("camera port %d does not exist (board has %d)", port, b.ports);
            return false;
        }
        const CameraDef& cam = b.cameras[port];
        if (!cam.present) {
            *why = strf("no camera on port %d", port);
            return false;
        }
        if (std::find(cam.formats.begin(), cam.formats.end(), formatName_) == cam.formats.end()) {
            *why = strf("the camera on port %d does not accept \"%s\"", port, utf16To8(formatName_).c_str());
            return false;
        }
        if (std::find(cam.kinds.begin(), cam.kinds.end(), kind_) == cam.kinds.end()) {
            *why = strf("the camera on port %d cannot deliver pixel kind %d", port, kind_);
            return false;
        }
        if (cam.replay.any()) {
            std::shared_ptr<const ReplaySequence> seq;
            *why = loadReplay(cam.replay, width_, height_, &seq);
            if (!why->empty()) return false;
        }
        return true;
    }
    void setPort(int32_t p) {
        std::shared_ptr<const ReplaySequence> seq;
        const CameraDef& cam = rig_->boards()[static_cast<size_t>(board_)].def.cameras[p];
        if (cam.replay.any()) loadReplay(cam.replay, width_, height_, &seq); // checked by portAccepts
        BriefLock lock(m_);
        port_ = p;
        replay_ = std::move(seq);
        replayNext_ = 0;
        replayEnded_ = false;
    }
    // Reads the replay of the camera on the FIFO's first port; empty or the problem.
    std::string loadFirstReplay() {
        const BoardDef& b = rig_->boards()[static_cast<size_t>(board_)].def;
        if (b.ports < 1 || !b.cameras[0].present || !b.cameras[0].replay.any()) return {};
        std::shared_ptr<const ReplaySequence> seq;
        std::string err = loadReplay(b.cameras[0].replay, width_, height_, &seq);
        if (!err.empty()) return err;
        BriefLock lock(m_);
        replay_ = std::move(seq);
        return {};
    }

    // ----- triggers and acquisitions
    // start: true when it began or armed an acquisition; why (unless null)
    // receives the reason for the call log.
    bool start(int32_t ticket, std::string* why) {
        BriefLock lock(m_);
        if (!triggerEnabled_) {
            if (why) *why = "triggers disabled";
            return false;
        }
        Model m = modelFromFlags(flags_);
        if (m == Model::Manual) {
            jobs_.push_back({ticket, ++triggerCount_});
            workCv_.notify_all();
            if (why) *why = strf("trigger %d", triggerCount_);
            return true;
        }
        if (m == Model::SemiAutomatic) {
            armed_.push_back(ticket);
            if (why) *why = "armed";
            return true;
        }
        if (why) *why = strf("not allowed in %s", modelText(m));
        return false;
    }

    // A hardware trigger: true when the FIFO took it.
    bool hardwareTrigger() {
        BriefLock lock(m_);
        Model m = modelFromFlags(flags_);
        if (!triggerEnabled_ || (m != Model::Automatic && m != Model::SemiAutomatic)) return false;
        int32_t trig = ++triggerCount_;
        if (m == Model::Automatic) {
            jobs_.push_back({++moduleTicket_, trig});
        } else if (!armed_.empty()) {
            jobs_.push_back({armed_.front(), trig});
            armed_.pop_front();
        } else {
            // Nothing armed: the trigger is missed.
            overruns_.push_back({0, trig});
        }
        workCv_.notify_all();
        return true;
    }

    // The master acquired: a slave acquires with the same trigger number.
    void slaveTrigger(int32_t trig) {
        BriefLock lock(m_);
        if (!triggerEnabled_ || modelFromFlags(flags_) != Model::Slave) return;
        triggerCount_ = trig;
        jobs_.push_back({++moduleTicket_, trig});
        workCv_.notify_all();
    }

    // Clock ticks of the manual clock.
    bool tick(int32_t n) {
        BriefLock lock(m_);
        if (modelFromFlags(flags_) != Model::FreeRun) return false;
        if (!triggerEnabled_) return false;
        ticks_ += n;
        workCv_.notify_all();
        return true;
    }

    void setTriggerEnabled(bool on) {
        {
            BriefLock lock(m_);
            triggerEnabled_ = on;
            nextFrame_ = Clock::now();
            workCv_.notify_all();
        }
        if (!on) disableCallbacks();
        else {
            std::lock_guard<std::recursive_mutex> lock(cbMutex_);
            callbacksOn_ = true;
        }
    }
    bool triggerEnabled() {
        BriefLock lock(m_);
        return triggerEnabled_;
    }
    // The automatic clock's rate changed: the next frame is due now.
    void restartClock() {
        BriefLock lock(m_);
        nextFrame_ = Clock::now();
        workCv_.notify_all();
    }

    void setFlags(const int32_t f[13]) {
        BriefLock lock(m_);
        std::copy(f, f + 13, flags_);
        ticks_ = 0;
        nextFrame_ = Clock::now();
        workCv_.notify_all();
    }
    std::string modelName() {
        BriefLock lock(m_);
        return modelText(modelFromFlags(flags_));
    }

    // Completion: waits for the oldest completed acquisition. 0 with the
    // object (one reference), kModStatusTimeout, or kModStatusTimeoutCancelled
    // when a flush or the FIFO's end cancelled the wait.
    Status complete(double seconds, AcqObject** out) {
        // Beyond about four months the wait has no limit (and no overflow).
        const bool unlimited = seconds > 1e7;
        const Clock::time_point deadline =
            unlimited ? Clock::time_point::max()
                      : Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(std::max(0.0, seconds)));
        lockBriefly(m_);
        std::unique_lock<std::mutex> lock(m_, std::adopt_lock);
        const uint64_t gen = flushGen_;
        auto ready = [&] { return !done_.empty() || flushGen_ != gen || stop_; };
        if (!ready() && seconds > 0 && spin_.shouldSpin()) {
            // A completion due within the spin is taken without sleeping.
            const uint64_t seen = doneEvents_.load(std::memory_order_acquire);
            lock.unlock();
            const bool came = spinUntil([&] { return doneEvents_.load(std::memory_order_acquire) != seen; }, deadline);
            spin_.spun(came);
            lockBriefly(m_);
            lock = std::unique_lock<std::mutex>(m_, std::adopt_lock);
        }
        ++waiters_;
        if (unlimited) doneCv_.wait(lock, ready);
        else doneCv_.wait_until(lock, deadline, ready);
        --waiters_;
        if (done_.empty()) return (flushGen_ != gen || stop_) ? kModStatusTimeoutCancelled : kModStatusTimeout;
        *out = done_.front();
        done_.pop_front();
        // Room in the queue: only a worker that waits for room is woken.
        if (waitingForRoom_) workCv_.notify_all();
        return kModOk;
    }

    // Flush: everything pending or completed goes; a waiting completion and
    // a waiting pool request are cancelled.
    int32_t flush() {
        std::deque<AcqObject*> drop;
        int32_t n = 0;
        {
            BriefLock lock(m_);
            n = static_cast<int32_t>(armed_.size() + jobs_.size() + done_.size());
            armed_.clear();
            jobs_.clear();
            overruns_.clear();
            ticks_ = 0;
            drop.swap(done_);
            if (heldBack_ != nullptr) drop.push_back(heldBack_);
            heldBack_ = nullptr;
            ++flushGen_;
            if (inFlight_) cancelPoolWait();
            doneEvents_.fetch_add(1, std::memory_order_release);
            doneCv_.notify_all();
        }
        for (AcqObject* a : drop) a->releaseQuietly();
        return n;
    }

    int32_t waiters() {
        BriefLock lock(m_);
        return waiters_;
    }

    void counts(int32_t* pending, int32_t* completed, int32_t* busy) {
        BriefLock lock(m_);
        if (pending) *pending = static_cast<int32_t>(armed_.size() + jobs_.size() + done_.size()) + (inFlight_ ? 1 : 0);
        if (completed) *completed = static_cast<int32_t>(done_.size());
        if (busy) *busy = (inFlight_ || !jobs_.empty()) ? 1 : 0;
    }

    // ----- callbacks
    void setCallback(int which, ccCallbackWrapObj* plain, ccCallbackInfoWrapObj* info, bool isInfo) {
        std::lock_guard<std::recursive_mutex> lock(cbMutex_);
        if (isInfo) cb_.info[which] = info;
        else cb_.plain[which] = plain;
    }

    // After this returns no callback runs until callbacks are enabled again;
    // on the worker thread (inside a callback) it does not wait for itself.
    void disableCallbacks() {
        std::lock_guard<std::recursive_mutex> lock(cbMutex_);
        callbacksOn_ = false;
    }

    // ----- pool
    void setBridge(ccIUnknown* b) {
        ccIPelPool* pool = nullptr;
        if (b != nullptr) pool = bridgeQuery<ccIPelPool>(b, kIdPelPool);
        ccIUnknown* old = nullptr;
        {
            BriefLock lock(m_);
            old = bridge_;
            bridge_ = pool;
        }
        bridgeRelease(old);
    }
    void poolCounts(int32_t* outstanding, int32_t* waiting) {
        BriefLock lock(m_);
        *outstanding = poolOutstanding_.load();
        *waiting = poolWaiting_;
    }
    bool hasBridge() {
        BriefLock lock(m_);
        return bridge_ != nullptr;
    }

    // ----- masters and slaves
    void addSlave(const std::shared_ptr<FifoCore>& s) {
        BriefLock lock(m_);
        slaves_.push_back(s);
    }
    void removeSlave(const FifoCore* s) {
        BriefLock lock(m_);
        slaves_.erase(std::remove_if(slaves_.begin(), slaves_.end(),
                                     [&](const std::weak_ptr<FifoCore>& w) {
                                         auto p = w.lock();
                                         return !p || p.get() == s;
                                     }),
                      slaves_.end());
    }
    std::shared_ptr<FifoCore> master() {
        BriefLock lock(m_);
        return master_.lock();
    }
    void setMasterCore(const std::shared_ptr<FifoCore>& m) {
        BriefLock lock(m_);
        master_ = m;
    }
    bool isSlave() {
        BriefLock lock(m_);
        return !master_.expired() || modelFromFlags(flags_) == Model::Slave;
    }

    // ----- per-ticket faults
    void addTicketFault(int32_t ticket, const TicketFault& f) {
        BriefLock lock(m_);
        ticketFaults_[ticket] = f;
    }
    void clearTicketFaults() {
        BriefLock lock(m_);
        ticketFaults_.clear();
    }

    // The settings that change the image, from the next acquisition on.
    void setControls(std::shared_ptr<const ImageControls> c) {
        BriefLock lock(m_);
        controls_ = std::move(c);
    }

    void setRoi(int32_t x, int32_t y, int32_t w, int32_t h) {
        BriefLock lock(m_);
        roi_[0] = x;
        roi_[1] = y;
        roi_[2] = w;
        roi_[3] = h;
    }

    // An acquisition object back from the library: kept for reuse.
    bool recycle(AcqObject* a) {
        BriefLock lock(m_);
        if (stopped_ || free_.size() >= 64) return false;
        free_.push_back(a);
        return true;
    }

    std::atomic<int32_t> poolOutstanding_{0};

private:
    void wakeWorker() {
        BriefLock lock(m_);
        workCv_.notify_all();
    }

    // Called with m_ held.
    void cancelPoolWait() {
        cancel_.store(1);
        if (semaphore_ != 0) platSemaphores().release(semaphore_, 1, nullptr);
    }

    AcqObject* takeObject() {
        AcqObject* a = nullptr;
        {
            BriefLock lock(m_);
            if (!free_.empty()) {
                a = free_.back();
                free_.pop_back();
            }
        }
        if (a == nullptr) a = new AcqObject(name_);
        else a->reuse();
        a->reset();
        a->core = shared_from_this();
        return a;
    }

    // Called with m_ held: the frame rate in effect, whether pacing is on,
    // and the exposure sent (fifo_pacing.h).
    int32_t frameRate() const {
        const int over = g_rateOverride.load(std::memory_order_relaxed);
        return over >= 0 ? over : formatRate_ > 0 ? formatRate_ : def_.frameRate;
    }
    bool pacedNow() const {
        const int over = g_paceOverride.load(std::memory_order_relaxed);
        return over < 0 ? def_.paced : over == 1;
    }
    double exposureSent() const { return controls_ ? controls_->exposure : 0.0; }

    void run();
    void acquire(const Job& job, uint64_t gen);
    void overrun(const Job& job, int32_t status);
    void callBack(int which, AcqObject* info);
    bool memoryFor(AcqObject* a, uint64_t gen);

    std::shared_ptr<Rig> rig_;
    int32_t board_;
    std::string name_;
    FifoDef def_;
    int32_t kind_;
    bool greyCamera_ = false; // the format is a grey camera's (the scene fill)
    std::u16string formatName_;
    int32_t width_ = 0, height_ = 0;
    int32_t formatRate_ = 0; // the format's own frame rate ([format] frame_rate), 0: none

    std::mutex m_;
    std::condition_variable workCv_, doneCv_;
    bool stop_ = false, stopped_ = false;
    int32_t port_ = 0;
    int32_t flags_[13] = {};
    bool triggerEnabled_ = true;
    int32_t triggerCount_ = 0;  // trigger numbers, from 1
    int32_t moduleTicket_ = 0;  // tickets of acquisitions without start, from 1
    std::deque<int32_t> armed_; // started, waiting for a hardware trigger
    std::deque<Job> jobs_;      // triggered, waiting for the worker
    std::deque<Job> overruns_;  // missed triggers to report
    bool inFlight_ = false;     // the worker is acquiring
    std::deque<AcqObject*> done_;
    AcqObject* heldBack_ = nullptr; // a "late" acquisition, queued after the next one
    int64_t ticks_ = 0;
    Clock::time_point nextFrame_ = Clock::now();
    Clock::time_point nextStart_ = Clock::now(); // paced: the earliest start of the next triggered frame
    uint64_t flushGen_ = 0;
    int32_t waiters_ = 0; // completions waiting
    std::atomic<uint64_t> doneEvents_{0}; // counts queued acquisitions, flushes and the stop (for spinning)
    AdaptiveSpin spin_;                    // the completion's spin before it sleeps
    bool waitingForRoom_ = false; // the worker waits for a completion to make room
    std::map<int32_t, TicketFault> ticketFaults_;
    int32_t roi_[4] = {0, 0, 0, 0};
    std::shared_ptr<const ImageControls> controls_; // null: the defaults (no change to the image)
    std::shared_ptr<const ReplaySequence> replay_;  // the camera's replay, or null
    size_t replayNext_ = 0;                          // the frame the next acquisition plays
    bool replayEnded_ = false;                       // a replay without loop played its last frame
    std::vector<AcqObject*> free_;
    std::weak_ptr<FifoCore> master_;
    std::vector<std::weak_ptr<FifoCore>> slaves_;

    ccIPelPool* bridge_ = nullptr; // held reference (59 face)
    uintptr_t semaphore_ = 0;
    std::atomic<uint8_t> cancel_{0};
    int32_t poolWaiting_ = 0;

    std::recursive_mutex cbMutex_; // held while a callback runs
    bool callbacksOn_ = true;
    Callbacks cb_;

    std::thread worker_;
    std::atomic<std::thread::id> workerId_{};
    // Worker only: a bridge this thread waited in (its exit is reported),
    // and the ramp the pattern rows are copied from.
    ccIPelPool* exitBridge_ = nullptr;
    std::vector<uint8_t> ramp_;
};

} // namespace vexsim::fifo
