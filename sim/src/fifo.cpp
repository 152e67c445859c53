// Acquisition FIFOs: the FIFO object and its interfaces, the acquisition
// objects it hands out (image and information in one identity), and the
// engine: one worker thread per FIFO that takes triggers, obtains image
// memory (from the library's pool bridge or its own recycled buffers), fills
// it in place, stamps it, queues it for completion and calls the callbacks.
#include "sim/src/fifo.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <deque>
#include <sstream>
#include <limits>
#include <map>
#include <thread>

#include "sim/src/board.h"
#include "sim/src/image.h"
#include "sim/src/rig.h"
#include "sim/src/trigger.h"
#include "sim/src/platform_entry.h"

namespace vexsim {

using namespace vexmod;
using Clock = std::chrono::steady_clock;

namespace {

// ---------------------------------------------------------------------------
// Semaphores of the operating-system layer, reached through its C entry set
// when the host process has it (the library does; plain test programs may not).

struct PlatSemaphores {
    using Create = uintptr_t (*)(int32_t, int32_t);
    using Release = uint32_t (*)(uintptr_t, int32_t, int32_t*);
    using Close = uint32_t (*)(uintptr_t);
    Create create = nullptr;
    Release release = nullptr;
    Close close = nullptr;
};

const PlatSemaphores& platSemaphores() {
    static const PlatSemaphores s = [] {
        PlatSemaphores p;
        p.create = platformEntry<PlatSemaphores::Create>("vexplat_semaphore_create");
        p.release = platformEntry<PlatSemaphores::Release>("vexplat_semaphore_release");
        p.close = platformEntry<PlatSemaphores::Close>("vexplat_semaphore_close");
        if (p.create == nullptr || p.release == nullptr || p.close == nullptr) p = PlatSemaphores();
        return p;
    }();
    return s;
}

// Locks held for a few instructions (the engine's state, the bridge
// objects): a thread that finds one taken spins a little before it sleeps,
// since sleeping on it and being woken again costs both threads far more.
inline void lockBriefly(std::mutex& m) {
    for (int i = 0; i < 256; ++i) {
        if (m.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    m.lock();
}

class BriefLock {
public:
    explicit BriefLock(std::mutex& m) : m_(m) { lockBriefly(m_); }
    ~BriefLock() { m_.unlock(); }
    BriefLock(const BriefLock&) = delete;
    BriefLock& operator=(const BriefLock&) = delete;

private:
    std::mutex& m_;
};

// Bridge objects of the library count references without interlocking: every
// addRef and release on them goes through this lock.
std::mutex g_bridgeMutex;

void bridgeRelease(ccIUnknown* o) {
    if (o == nullptr) return;
    BriefLock lock(g_bridgeMutex);
    o->release();
}

void bridgeAddRef(ccIUnknown* o) {
    if (o == nullptr) return;
    BriefLock lock(g_bridgeMutex);
    o->addRef();
}

template <class I>
I* bridgeQuery(ccIUnknown* o, int32_t id) {
    void* p = nullptr;
    BriefLock lock(g_bridgeMutex);
    if (o->query(&p, id) != kModOk) return nullptr;
    return static_cast<I*>(static_cast<ccIUnknown*>(p));
}

std::string hexAddress(const void* p) { return strf("%p", p); }

// False in quiet mode, where the per-frame lines are left out.
bool loud() { return !Globals::get().quiet.load(std::memory_order_relaxed); }

// Spinning before a wait sleeps: a completion that comes within the spin
// costs neither thread a system call. A run of spins that found nothing (a
// paced camera, a slow client) stops the spinning, which is tried again on
// every 64th wait only, so that a paced FIFO burns next to nothing.
constexpr auto kSpinTime = std::chrono::microseconds(20);

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

class AdaptiveSpin {
public:
    bool shouldSpin() {
        if (misses_.load(std::memory_order_relaxed) < kMisses) return true;
        return waits_.fetch_add(1, std::memory_order_relaxed) % kRetryEvery == 0;
    }
    void spun(bool found) {
        if (found) misses_.store(0, std::memory_order_relaxed);
        else if (misses_.load(std::memory_order_relaxed) < kMisses) misses_.fetch_add(1, std::memory_order_relaxed);
    }

private:
    static constexpr int kMisses = 4;
    static constexpr uint32_t kRetryEvery = 64;
    std::atomic<int> misses_{0};
    std::atomic<uint32_t> waits_{0};
};

// Spins until done() (true) or the spin time or the deadline is over (false).
template <class Done>
bool spinUntil(Done done, Clock::time_point deadline) {
    const Clock::time_point end = std::min(deadline, Clock::now() + kSpinTime);
    while (true) {
        for (int i = 0; i < 32; ++i) {
            if (done()) return true;
            cpuRelax();
        }
        if (Clock::now() >= end) return done();
    }
}

enum class Model { Manual, Automatic, SemiAutomatic, Slave, FreeRun };

const char* modelText(Model m) {
    switch (m) {
    case Model::Manual: return "manual";
    case Model::Automatic: return "automatic";
    case Model::SemiAutomatic: return "semi-automatic";
    case Model::Slave: return "slave";
    case Model::FreeRun: return "free-run";
    }
    return "?";
}

// What a model's flags mean here: flag 6 lets start acquire, flag 0 needs a
// hardware trigger, flag 3 or 7 follows a master; none of these: free run.
Model modelFromFlags(const int32_t f[13]) {
    if (f[3] != 0 || f[7] != 0) return Model::Slave;
    if (f[0] != 0) return f[6] != 0 ? Model::SemiAutomatic : Model::Automatic;
    if (f[6] != 0) return Model::Manual;
    return Model::FreeRun;
}

constexpr int32_t kBuiltinFlags[4][13] = {
    {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0}, // Manual
    {1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, // Automatic
    {1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0}, // Semi-Automatic
    {0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0}, // Slave
};

class FifoCore;
class FifoObject;

// The fill set at run time by "fifo fill" (-1: each FIFO's configuration,
// 0 none, 1 pattern, 2 scene).
std::atomic<int> g_fillOverride{-1};
// The frame rate of the automatic clock set at run time by "fifo rate"
// (-1: each FIFO's configuration).
std::atomic<int> g_rateOverride{-1};

// ---------------------------------------------------------------------------
// One acquisition: the result object of completion and the information
// object of completion and callbacks. Recycled by its FIFO after the last
// release.

class AcqObject : public SimObject {
public:
    explicit AcqObject(const std::string& fifoName) : SimObject(Kind::Image, fifoName + ".acq") {}
    ~AcqObject() override { bridgeRelease(poolImage); }

    ccIUnknown* primary() { return &unknown_; }
    // A recycled acquisition gets its first reference again.
    void reuse() { revive(); }

    // Set by the engine before the object is handed out.
    std::shared_ptr<FifoCore> core;
    int32_t ticket = 0, trigger = 0, status = 0, detail = 0;
    std::u16string text;
    int64_t extra = 0;
    bool hasImage = false;     // memory was obtained
    bool answers51 = true, answers25 = true, present = true;
    int32_t completedWord = 1;
    int32_t kind = 0;          // pixel kind reported
    ImageLayout layout;
    int32_t rowLength = 0;
    int32_t pitchBytes = 0;
    uint8_t* planes[3] = {};
    ccIUnknown* poolImage = nullptr; // the pool image holding the memory, if any
    std::vector<uint8_t> own;        // own memory when no pool is set
    int32_t roi[4] = {0, 0, 0, 0};

    void reset() {
        ticket = trigger = status = detail = 0;
        text.clear();
        extra = 0;
        hasImage = false;
        answers51 = answers25 = present = true;
        completedWord = 1;
        kind = 0;
        layout = ImageLayout();
        rowLength = 0;
        planes[0] = planes[1] = planes[2] = nullptr;
    }

private:
    ccIUnknown* face(int32_t id) override {
        switch (id) {
        case kIdUnknown: return &unknown_;
        case kIdImageStorage: return answers51 ? &storage_ : nullptr;
        case kIdImageData: return answers25 ? &data_ : nullptr;
        case kIdLocalImage: return answers25 ? &local_ : nullptr;
        case kIdAcqInfo: return &info_;
        case kIdAcqStatusText: return &statusText_;
        case kIdAcqExtra: return &extra_;
        default: return nullptr;
        }
    }
    void lastReleased() override;

    static AcqObject& of(SimObject* o) { return *static_cast<AcqObject*>(o); }

    struct StorageFace : Face<ccIModImageStorage> {
        using Face::Face;
        Status storageKind(int32_t* out) override {
            AcqObject& a = of(owner_);
            Call c(a, id_, 1, "storageKind");
            if (c.faulted()) return c.status();
            if (out == nullptr) return c.nullArgument("out");
            *out = a.layout.storage;
            return c.okf("%d", *out);
        }
        Status planeAddress(int32_t plane, void** address) override {
            AcqObject& a = of(owner_);
            Call c(a, id_, 2, "planeAddress", plane);
            if (c.faulted()) return c.status();
            if (address == nullptr) return c.nullArgument("address");
            if (plane < 0 || plane >= a.layout.planes)
                return c.fail(kModStatusFailed, "ccBoard::BadParams", strf("no plane %d", plane));
            *address = a.planes[plane];
            return c.okf("%p", *address);
        }
        Status pixelKind(int32_t* out) override { return answerOut(of(owner_), id_, 3, "pixelKind", out, of(owner_).kind); }
    };

    struct DataFace : Face<ccIModImageData> {
        using Face::Face;
        Status value(int32_t op, const char* name, int32_t* out, int32_t v) { return answerOut(of(owner_), id_, op, name, out, v); }
        Status origin(int32_t* x, int32_t* y) override {
            AcqObject& a = of(owner_);
            Call c(a, id_, 1, "origin");
            if (c.faulted()) return c.status();
            if (x == nullptr || y == nullptr) return c.nullArgument("out");
            *x = 0;
            *y = 0;
            return c.ok("0 0");
        }
        Status reserved2() override { return unused(2); }
        Status reserved3() override { return unused(3); }
        Status reserved4() override { return unused(4); }
        Status rowLength(int32_t* out) override { return value(5, "rowLength", out, of(owner_).rowLength); }
        Status height(int32_t* out) override { return value(6, "height", out, of(owner_).layout.height); }
        Status width(int32_t* out) override { return value(7, "width", out, of(owner_).layout.width); }
        Status window(int32_t* x, int32_t* y, int32_t* w, int32_t* h) override {
            AcqObject& a = of(owner_);
            Call c(a, id_, 8, "window");
            if (c.faulted()) return c.status();
            if (x == nullptr || y == nullptr || w == nullptr || h == nullptr) return c.nullArgument("out");
            *x = a.roi[0];
            *y = a.roi[1];
            *w = a.roi[2];
            *h = a.roi[3];
            if (c.quiet()) return c.ok();
            return c.okf("%d %d %d %d", *x, *y, *w, *h);
        }
        Status translation(double* tx, double* ty) override {
            AcqObject& a = of(owner_);
            Call c(a, id_, 9, "translation");
            if (c.faulted()) return c.status();
            if (tx == nullptr || ty == nullptr) return c.nullArgument("out");
            *tx = 0;
            *ty = 0;
            return c.ok("0 0");
        }
        Status matrix(double* m0, double* m1, double* m2, double* m3) override {
            AcqObject& a = of(owner_);
            Call c(a, id_, 10, "matrix");
            if (c.faulted()) return c.status();
            if (m0 == nullptr || m1 == nullptr || m2 == nullptr || m3 == nullptr) return c.nullArgument("out");
            *m0 = 1;
            *m1 = 0;
            *m2 = 0;
            *m3 = 1;
            return c.ok("1 0 0 1");
        }
        Status originPresent(int32_t* out) override { return value(11, "originPresent", out, 0); }
        Status transformPresent(int32_t* out) override { return value(12, "transformPresent", out, 0); }
        Status imagePresent(int32_t* out) override {
            AcqObject& a = of(owner_);
            return value(13, "imagePresent", out, a.hasImage && a.present ? 1 : 0);
        }
        Status remote(int32_t* out) override { return value(14, "remote", out, 0); }
        Status pelAddress(void** out) override {
            AcqObject& a = of(owner_);
            Call c(a, id_, 15, "pelAddress");
            if (c.faulted()) return c.status();
            if (out == nullptr) return c.nullArgument("out");
            *out = a.planes[0];
            return c.okf("%p", *out);
        }

    private:
        Status unused(int32_t op) {
            Call c(of(owner_), id_, op, "reserved");
            if (c.faulted()) return c.status();
            return c.fail(kModStatusFailed, "ccBoard::NotSupported", "operation not used");
        }
    };

    struct InfoFace : Face<ccIModAcqInfo> {
        using Face::Face;
        Status status(int32_t* s, int32_t* d) override {
            AcqObject& a = of(owner_);
            Call c(a, id_, 1, "status");
            if (c.faulted()) return c.status();
            if (s == nullptr || d == nullptr) return c.nullArgument("out");
            *s = a.status;
            *d = a.detail;
            return c.okf("0x%x %d", static_cast<unsigned>(a.status), a.detail);
        }
        Status ticket(int32_t* out) override { return answerOut(of(owner_), id_, 2, "ticket", out, of(owner_).ticket); }
        Status triggerNumber(int32_t* out) override { return answerOut(of(owner_), id_, 3, "triggerNumber", out, of(owner_).trigger); }
    };

    struct StatusTextFace : Face<ccIModAcqStatusText> {
        using Face::Face;
        Status text(int32_t* length, char16_t* buffer) override {
            AcqObject& a = of(owner_);
            Call c(a, id_, 1, "text");
            if (c.faulted()) return c.status();
            return copyText(c, a.text, length, buffer);
        }
    };

    struct ExtraFace : Face<ccIModAcqExtra> {
        using Face::Face;
        Status extra(int64_t* out) override {
            AcqObject& a = of(owner_);
            Call c(a, id_, 1, "extra");
            if (c.faulted()) return c.status();
            if (out == nullptr) return c.nullArgument("out");
            *out = a.extra;
            return c.okf("%lld", static_cast<long long>(a.extra));
        }
    };

    PlainFace unknown_{this, 0};
    StorageFace storage_{this, kIdImageStorage};
    DataFace data_{this, kIdImageData};
    DataFace local_{this, kIdLocalImage};
    InfoFace info_{this, kIdAcqInfo};
    StatusTextFace statusText_{this, kIdAcqStatusText};
    ExtraFace extra_{this, kIdAcqExtra};
};

// A setting information item (47).
class SettingItemObject : public SimObject {
public:
    SettingItemObject(const std::string& fifoName, const SettingInfoDef& d)
        : SimObject(Kind::Info, strf("%s.setting%d", fifoName.c_str(), d.code)), def_(d) {}
    ccIUnknown* primary() { return &unknown_; }

private:
    ccIUnknown* face(int32_t id) override {
        if (id == kIdUnknown) return &unknown_;
        if (id == kIdSettingInfo) return &item_;
        return nullptr;
    }
    struct ItemFace : Face<ccIModSettingInfo> {
        using Face::Face;
        const SettingInfoDef& d() { return static_cast<SettingItemObject*>(owner_)->def_; }
        Status intOut(int32_t op, const char* name, int32_t* out, int32_t v) { return answerOut(*owner_, id_, op, name, out, v); }
        Status doubleOut(int32_t op, const char* name, double* out, double v) { return answerOut(*owner_, id_, op, name, out, v); }
        Status code(int32_t* out) override { return intOut(1, "code", out, d().code); }
        Status minimum(double* out) override { return doubleOut(2, "minimum", out, d().minimum); }
        Status maximum(double* out) override { return doubleOut(3, "maximum", out, d().maximum); }
        Status defaultValue(double* out) override { return doubleOut(4, "defaultValue", out, d().defaultValue); }
        Status kind(int32_t* out) override { return intOut(5, "kind", out, d().kind); }
    };
    SettingInfoDef def_;
    PlainFace unknown_{this, 0};
    ItemFace item_{this, kIdSettingInfo};
};

// ---------------------------------------------------------------------------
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
const char* callbackName(int k) { return k == kComplete ? "complete" : k == kMovePart ? "movePart" : "overrun"; }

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
        return true;
    }
    void setPort(int32_t p) {
        BriefLock lock(m_);
        port_ = p;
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
    uint64_t flushGen_ = 0;
    int32_t waiters_ = 0; // completions waiting
    std::atomic<uint64_t> doneEvents_{0}; // counts queued acquisitions, flushes and the stop (for spinning)
    AdaptiveSpin spin_;                    // the completion's spin before it sleeps
    bool waitingForRoom_ = false; // the worker waits for a completion to make room
    std::map<int32_t, TicketFault> ticketFaults_;
    int32_t roi_[4] = {0, 0, 0, 0};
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

void AcqObject::lastReleased() {
    ccIUnknown* image = poolImage;
    poolImage = nullptr;
    if (image != nullptr && core) core->poolOutstanding_.fetch_sub(1);
    bridgeRelease(image);
    std::shared_ptr<FifoCore> c = std::move(core);
    if (c && c->recycle(this)) return; // `this` may be deleted with c from here on
    delete this;
}

void FifoCore::callBack(int which, AcqObject* info) {
    std::lock_guard<std::recursive_mutex> lock(cbMutex_);
    if (!callbacksOn_) return;
    Globals& g = Globals::get();
    const bool logIt = loud();
    if (ccCallbackWrapObj* p = cb_.plain[which]) {
        if (logIt) g.log(strf("%s callback %s ticket %d trigger %d", name_.c_str(), callbackName(which), info->ticket, info->trigger));
        p->call();
    }
    if (!callbacksOn_) return; // disabled from inside the first callback
    if (ccCallbackInfoWrapObj* p = cb_.info[which]) {
        if (logIt) g.log(strf("%s infoCallback %s ticket %d trigger %d", name_.c_str(), callbackName(which), info->ticket,
                   info->trigger));
        p->call(info->primary());
    }
}

// Obtains the memory of one acquisition; false when none could be had.
bool FifoCore::memoryFor(AcqObject* a, uint64_t gen) {
    const ImageLayout& l = a->layout;
    ccIPelPool* pool = nullptr;
    uintptr_t sem = 0;
    {
        BriefLock lock(m_);
        if (flushGen_ != gen || stop_) return false;
        pool = bridge_;
        if (pool != nullptr) {
            // The worker keeps a reference to the bridge it waited in last;
            // another bridge gets one for this request.
            if (pool != exitBridge_) bridgeAddRef(pool);
            if (semaphore_ == 0 && platSemaphores().create != nullptr) semaphore_ = platSemaphores().create(0, 0x7FFFFFFF);
            sem = semaphore_;
            cancel_.store(0);
            ++poolWaiting_;
        }
    }
    if (pool == nullptr) {
        if (a->own.size() < l.totalBytes()) a->own.assign(l.totalBytes(), 0);
        for (int p = 0; p < l.planes; ++p) a->planes[p] = a->own.data() + l.planeBytes() * static_cast<size_t>(p);
        a->rowLength = rowLengthFor(l, l.rowBytes);
        a->pitchBytes = l.rowBytes;
        return true;
    }
    ccIUnknown* image = nullptr;
    pool->getImage(&image, l.poolWidth, l.poolHeight, l.poolKind, sem, def_.poolWaitMs / 1000.0,
                   reinterpret_cast<const volatile uint8_t*>(&cancel_));
    {
        BriefLock lock(m_);
        --poolWaiting_;
    }
    if (pool != exitBridge_) {
        if (exitBridge_ == nullptr) exitBridge_ = pool; // keeps the reference taken above
        else bridgeRelease(pool);
    }
    if (image == nullptr) return false;
    void* address = nullptr;
    int32_t pitch = l.poolWidth;
    {
        // One pass under the bridge lock: query, read, release.
        BriefLock lock(g_bridgeMutex);
        void* p = nullptr;
        if (image->query(&p, kIdPoolImage) == kModOk && p != nullptr) {
            auto* v1 = static_cast<ccIPoolImage*>(static_cast<ccIUnknown*>(p));
            v1->pelAddress(&address);
            v1->pelPitch(&pitch);
            v1->release();
        } else if (image->query(&p, kIdPoolImageOld) == kModOk && p != nullptr) {
            auto* v0 = static_cast<ccIPoolImageOld*>(static_cast<ccIUnknown*>(p));
            v0->pelAddress(&address);
            v0->release();
        }
    }
    if (address == nullptr) {
        bridgeRelease(image);
        return false;
    }
    a->poolImage = image;
    poolOutstanding_.fetch_add(1);
    auto* base = static_cast<uint8_t*>(address);
    // Rows of the pool image: pitch in its pels (2 or 4 bytes for packed colour).
    const int32_t pelBytes = l.poolKind == 8 ? 2 : l.poolKind == 1 ? 4 : 1;
    const int32_t rowBytes = pitch * pelBytes;
    for (int p = 0; p < l.planes; ++p)
        a->planes[p] = base + static_cast<size_t>(rowBytes) * static_cast<size_t>(l.height) * static_cast<size_t>(p);
    a->rowLength = rowLengthFor(l, rowBytes);
    a->pitchBytes = rowBytes;
    return true;
}

void FifoCore::overrun(const Job& job, int32_t status) {
    AcqObject* a = takeObject();
    a->ticket = job.ticket;
    a->trigger = job.trigger;
    a->status = status;
    a->extra = (static_cast<int64_t>(job.ticket) << 32) | static_cast<uint32_t>(job.trigger);
    Globals::get().log(strf("%s overrun ticket %d trigger %d status 0x%x", name_.c_str(), job.ticket, job.trigger,
                            static_cast<unsigned>(status)));
    callBack(kOverrun, a);
    a->releaseQuietly();
}

void FifoCore::acquire(const Job& job, uint64_t gen) {
    AcqObject* a = takeObject();
    TicketFault fault;
    bool hasFault = false;
    int32_t port = 0;
    {
        BriefLock lock(m_);
        auto it = ticketFaults_.find(job.ticket);
        if (it != ticketFaults_.end()) {
            fault = it->second;
            hasFault = true;
        }
        port = port_;
        std::copy(roi_, roi_ + 4, a->roi);
    }
    a->ticket = job.ticket;
    a->trigger = job.trigger;
    a->kind = kind_;
    a->extra = (static_cast<int64_t>(job.ticket) << 32) | static_cast<uint32_t>(job.trigger);
    imageLayout(kind_, width_, height_, &a->layout);
    if (def_.exposureMs > 0 && !def_.manualClock) std::this_thread::sleep_for(std::chrono::milliseconds(def_.exposureMs));

    a->hasImage = memoryFor(a, gen);
    if (a->hasImage) {
        const ImageLayout& l = a->layout;
        const int over = g_fillOverride.load(std::memory_order_relaxed);
        if (over < 0 ? def_.fill && def_.scene : over == 2) {
            fillScene(l, a->planes, a->pitchBytes, job.ticket, greyCamera_);
        } else if (over < 0 ? def_.fill : over != 0) {
            if (ramp_.size() < static_cast<size_t>(l.rowBytes) + 256) ramp_ = patternRamp(l.rowBytes);
            for (int p = 0; p < l.planes; ++p) fillPattern(l, a->planes[p], a->pitchBytes, p, job.ticket, ramp_.data());
        }
        writeStamp(a->planes[0], l.planeBytes(), job.ticket, job.trigger, board_, port);
    } else {
        bool flushed = false;
        {
            BriefLock lock(m_);
            flushed = flushGen_ != gen || stop_;
        }
        if (flushed) {
            a->releaseQuietly();
            return;
        }
        a->status |= kAcqNoImageMemory;
        a->layout.width = 0;
        a->layout.height = 0;
    }
    if (a->hasImage && a->layout.unitBytes && width_ > 0) {
        // The window counts the same unit as the reported width: bytes.
        a->roi[0] = static_cast<int32_t>(static_cast<int64_t>(a->roi[0]) * a->layout.rowBytes / width_);
        a->roi[2] = static_cast<int32_t>(static_cast<int64_t>(a->roi[2]) * a->layout.rowBytes / width_);
    } else if (!a->hasImage) {
        std::fill(a->roi, a->roi + 4, 0);
    }
    if (hasFault) {
        a->status |= fault.status;
        a->detail = fault.detail;
        utf8To16(fault.text, &a->text);
        if (fault.kind != -2) a->kind = fault.kind;
        a->answers25 = !fault.noImage;
        a->answers51 = !fault.no51;
        a->present = !fault.notPresent;
        if (fault.incomplete) a->completedWord = 0;
        if (fault.hasExtra) a->extra = fault.extra;
    }
    if (loud()) Globals::get().log(strf("%s acquired ticket %d trigger %d image %s", name_.c_str(), job.ticket, job.trigger,
                            hexAddress(a->hasImage ? a->planes[0] : nullptr).c_str()));
    if (!a->hasImage) {
        // No pool memory: reported as an overrun too.
        Job j = job;
        overrun(j, kAcqNoImageMemory);
    }
    if (!def_.callbacksFirstComplete) callBack(kMovePart, a);

    bool queued = false, dropped = false, wake = false;
    // The callbacks keep their own reference: the client may take and release
    // the acquisition as soon as it is queued.
    a->tryAddRef();
    {
        BriefLock lock(m_);
        inFlight_ = false; // queued or lost: no longer pending as in flight
        if (flushGen_ == gen && !stop_ && done_.size() < static_cast<size_t>(def_.queueDepth)) {
            if (hasFault && fault.late && heldBack_ == nullptr) {
                heldBack_ = a;
            } else {
                done_.push_back(a);
                if (heldBack_ != nullptr) {
                    done_.push_back(heldBack_);
                    heldBack_ = nullptr;
                }
            }
            queued = true;
            doneEvents_.fetch_add(1, std::memory_order_release);
            wake = waiters_ > 0;
        } else {
            dropped = flushGen_ != gen || stop_;
        }
    }
    // One wake-up per frame, none when no completion waits, and after the
    // lock is left: a completion woken under it would sleep again on the lock.
    if (wake) doneCv_.notify_all();
    if (!queued) {
        // A full queue loses the acquisition (an overrun); a flush just drops it.
        if (!dropped) overrun(job, kAcqOverrun);
        a->releaseQuietly();
        a->releaseQuietly();
        return;
    }
    callBack(kComplete, a);
    if (def_.callbacksFirstComplete) callBack(kMovePart, a);
    a->releaseQuietly();
}

void FifoCore::run() {
    workerId_.store(std::this_thread::get_id());
    std::unique_lock<std::mutex> lock(m_);
    while (!stop_) {
        Model m = modelFromFlags(flags_);
        bool freeRun = m == Model::FreeRun && triggerEnabled_;
        Job job;
        bool haveJob = false, haveOverrun = false;
        if (!overruns_.empty()) {
            job = overruns_.front();
            overruns_.pop_front();
            haveOverrun = true;
        } else if (!jobs_.empty()) {
            job = jobs_.front();
            jobs_.pop_front();
            haveJob = true;
        } else if (freeRun && def_.manualClock && ticks_ > 0) {
            --ticks_;
            job = {++moduleTicket_, ++triggerCount_};
            haveJob = true;
        } else if (freeRun && !def_.manualClock) {
            const int over = g_rateOverride.load(std::memory_order_relaxed);
            const int32_t rate = over < 0 ? def_.frameRate : over;
            if (rate == 0) {
                if (done_.size() < static_cast<size_t>(def_.queueDepth)) {
                    job = {++moduleTicket_, ++triggerCount_};
                    haveJob = true;
                } else {
                    waitingForRoom_ = true;
                    workCv_.wait(lock);
                    waitingForRoom_ = false;
                    continue;
                }
            } else {
                auto now = Clock::now();
                if (now < nextFrame_) {
                    workCv_.wait_until(lock, nextFrame_);
                    continue;
                }
                nextFrame_ = std::max(nextFrame_ + std::chrono::microseconds(1000000 / rate), now);
                job = {++moduleTicket_, ++triggerCount_};
                haveJob = true;
            }
        }
        if (!haveJob && !haveOverrun) {
            workCv_.wait(lock);
            continue;
        }
        const uint64_t gen = flushGen_;
        std::vector<std::shared_ptr<FifoCore>> slaves;
        if (haveJob) {
            inFlight_ = true;
            for (auto& w : slaves_)
                if (auto s = w.lock()) slaves.push_back(std::move(s));
        }
        lock.unlock();
        if (haveOverrun) {
            overrun(job, kAcqOverrun);
        } else {
            for (auto& s : slaves) s->slaveTrigger(job.trigger);
            acquire(job, gen);
        }
        lockBriefly(m_);
        lock = std::unique_lock<std::mutex>(m_, std::adopt_lock);
        inFlight_ = false;
    }
    lock.unlock();
    ccIPelPool* bridge = exitBridge_;
    exitBridge_ = nullptr;
    if (bridge != nullptr) {
        // This thread waited in the library's pool: it tells the library it ends.
        if (auto* t = bridgeQuery<ccIPelPoolThreads>(bridge, kIdPelPoolThreads)) {
            t->threadExit();
            bridgeRelease(t);
        }
        bridgeRelease(bridge);
    }
    Globals::get().threads.fetch_sub(1);
}

// ---------------------------------------------------------------------------
// Registry of live FIFOs: hardware triggers, clock ticks, masters.

struct Registry {
    std::mutex m;
    std::map<ccIModFifo*, std::weak_ptr<FifoCore>> byFace;
    std::map<std::pair<Rig*, int32_t>, int32_t> counters; // FIFO numbers per board
};

// Made on first use; freed when the module unloads without live FIFOs.
std::mutex g_registryMutex;
Registry* g_registry = nullptr;

Registry& registry() {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    if (g_registry == nullptr) g_registry = new Registry;
    return *g_registry;
}

std::vector<std::shared_ptr<FifoCore>> liveCores() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.m);
    std::vector<std::shared_ptr<FifoCore>> out;
    for (auto& [face, w] : r.byFace) {
        (void)face;
        if (auto c = w.lock()) out.push_back(std::move(c));
    }
    return out;
}

// After "fifo rate": every worker looks at its clock again, from now.
void wakeAllFifos() {
    for (auto& core : liveCores()) core->restartClock();
}

std::shared_ptr<FifoCore> coreOf(ccIUnknown* o) {
    if (o == nullptr) return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.m);
    for (auto& [face, w] : r.byFace)
        if (static_cast<ccIUnknown*>(face) == o) return w.lock();
    return nullptr;
}

// ---------------------------------------------------------------------------
// The FIFO object.

class FifoObject : public SimObject {
public:
    explicit FifoObject(std::shared_ptr<FifoCore> core)
        : SimObject(Kind::Fifo, core->name()), core_(std::move(core)) {
        {
            Registry& r = registry();
            std::lock_guard<std::mutex> lock(r.m);
            r.byFace[&main_] = core_;
        }
        settingInfo_ = defaultSettingInfo(core_->rig().boards()[static_cast<size_t>(core_->board())].def.ports);
        const FifoDef& d = core_->def();
        settingInfo_.erase(std::remove_if(settingInfo_.begin(), settingInfo_.end(),
                                          [&](const SettingInfoDef& s) { return d.settingsOmit.count(s.code) != 0; }),
                           settingInfo_.end());
        for (const auto& entry : d.settingOverride) {
            const int32_t code = entry.first; // a plain name: lambdas cannot capture bindings in every compiler
            const SettingInfoDef& s = entry.second;
            auto it = std::find_if(settingInfo_.begin(), settingInfo_.end(), [&](const SettingInfoDef& x) { return x.code == code; });
            if (it != settingInfo_.end()) *it = s;
            else settingInfo_.push_back(s);
        }
        if (d.groups.empty())
            for (int g = 1; g <= 33; ++g) groups_.insert(g);
        else groups_ = d.groups;
    }

    ~FifoObject() override {
        {
            Registry& r = registry();
            std::lock_guard<std::mutex> lock(r.m);
            r.byFace.erase(&main_);
        }
        if (auto m = core_->master()) m->removeSlave(core_.get());
        core_->stop();
    }

    ccIUnknown* primary() { return &unknown_; }

private:
    ccIUnknown* face(int32_t id) override {
        if (id != kIdUnknown && id != kIdFifo && core_->def().omit.count(id)) return nullptr;
        switch (id) {
        case kIdUnknown: return &unknown_;
        case kIdFifo: return &main_;
        case kIdSettingInfoList: return &infoList_;
        case kIdPrepareOld: return &prepareOld_;
        case kIdReadyToPrepare: return &ready_;
        case kIdCallbacks: return &callbacks_;
        case kIdInfoCallbacks: return &infoCallbacks_;
        case kIdSettings: return &settings_;
        case kIdGeometry: return &geometry_;
        case kIdPropertyQuery: return &groups43_;
        case kIdPassThrough: return &pass45_;
        case kIdPoolControl: return &pool_;
        case kIdMaster: return &master_;
        case kIdEncoder: return &encoder_;
        case kIdCameraLocation: return &location_;
        case kIdSampleValues: return &samples_;
        case kIdExchangeRecord: return &exchange_;
        case kIdPassThrough3: return &pass93_;
        case kIdCustomProperties: return &custom_;
        case kIdPrepare: return &prepare_;
        case kIdROIModes: return &roiModes_;
        default: return nullptr;
        }
    }

    static FifoObject& of(SimObject* o) { return *static_cast<FifoObject*>(o); }
    FifoCore& core() { return *core_; }

    const SettingInfoDef* published(int32_t code) const {
        for (auto& s : settingInfo_)
            if (s.code == code) return &s;
        return nullptr;
    }

    // ----- 24
    struct MainFace : Face<ccIModFifo> {
        using Face::Face;
        FifoObject& f() { return of(owner_); }
        Status intQuery(int32_t op, const char* name, int32_t* out, int32_t v) { return answerOut(f(), id_, op, name, out, v); }
        Status start(int32_t ticket, int32_t* started) override {
            Call c(f(), id_, 1, "start", ticket);
            if (c.faulted()) return c.status();
            if (started == nullptr) return c.nullArgument("out");
            std::string why; // for the call log only
            bool ok = f().core().start(ticket, c.quiet() ? nullptr : &why);
            *started = ok ? 1 : 0;
            return c.okf("%d (%s)", *started, why.c_str());
        }
        Status complete(ccIUnknown* args, ccIUnknown** result) override {
            Call c(f(), id_, 2, "complete");
            if (result != nullptr) *result = nullptr;
            if (c.faulted()) return c.status();
            if (args == nullptr || result == nullptr) return c.nullArgument(args == nullptr ? "args" : "result");
            void* p = nullptr;
            if (args->query(&p, kIdCompleteArgs) != kModOk || p == nullptr)
                return c.fail(kModStatusFailed, "ccBoard::BadParams", "completion arguments answer no 33");
            auto* a = static_cast<ccICompleteArgs*>(static_cast<ccIUnknown*>(p));
            double seconds = std::numeric_limits<double>::infinity();
            a->timeout(&seconds);
            AcqObject* acq = nullptr;
            Status st = f().core().complete(seconds, &acq);
            if (st == kModStatusTimeout) {
                a->release();
                return c.fail(st, "ccTimeout::Expired", strf("no acquisition completed within %g s", seconds));
            }
            if (st != kModOk) {
                a->release();
                return c.fail(st, "ccTimeout::Cancel", "the completion was cancelled by a flush");
            }
            a->setInfo(acq->primary());
            a->setCompleted(acq->completedWord);
            a->release();
            *result = acq->primary();
            if (c.quiet()) return c.ok();
            return c.ok(strf("ticket %d trigger %d status 0x%x word %d image %s", acq->ticket, acq->trigger,
                             static_cast<unsigned>(acq->status), acq->completedWord,
                             hexAddress(acq->hasImage ? acq->planes[0] : nullptr).c_str()));
        }
        Status setTriggerEnabled(int32_t on) override {
            Call c(f(), id_, 3, "setTriggerEnabled", on);
            if (c.faulted()) return c.status();
            f().core().setTriggerEnabled(on != 0);
            return c.ok();
        }
        Status triggerEnabled(int32_t* out) override {
            return intQuery(4, "triggerEnabled", out, f().core().triggerEnabled() ? 1 : 0);
        }
        Status setTriggerCode(int32_t code) override {
            Call c(f(), id_, 5, "setTriggerCode", code);
            if (c.faulted()) return c.status();
            if (code < 0 || code > 3) return c.fail(kModStatusFailed, "ccBoard::BadParams", strf("no trigger code %d", code));
            f().core().setFlags(kBuiltinFlags[code]);
            return c.ok(f().core().modelName());
        }
        Status setTriggerModel(ccIUnknown* model) override {
            Call c(f(), id_, 6, "setTriggerModel");
            if (c.faulted()) return c.status();
            if (model == nullptr) return c.nullArgument("model");
            void* p = nullptr;
            if (model->query(&p, kIdTriggerModel) != kModOk || p == nullptr)
                return c.fail(kModStatusFailed, "ccBoard::BadParams", "the trigger model answers no 34");
            auto* t = static_cast<ccITriggerModel*>(static_cast<ccIUnknown*>(p));
            int32_t flags[13] = {};
            Status (ccITriggerModel::*ops[13])(int32_t*) = {
                &ccITriggerModel::flag0, &ccITriggerModel::flag1, &ccITriggerModel::flag2,  &ccITriggerModel::flag3,
                &ccITriggerModel::flag4, &ccITriggerModel::flag5, &ccITriggerModel::flag6,  &ccITriggerModel::flag7,
                &ccITriggerModel::flag8, &ccITriggerModel::flag9, &ccITriggerModel::flag10, &ccITriggerModel::flag11,
                &ccITriggerModel::flag12};
            std::string text = "flags";
            for (int i = 0; i < 13; ++i) {
                if ((t->*ops[i])(&flags[i]) != kModOk) {
                    t->release();
                    return c.fail(kModStatusFailed, "ccBoard::BadParams", strf("flag %d unreadable", i));
                }
                text.append(strf(" %d", flags[i]));
            }
            t->release();
            f().core().setFlags(flags);
            return c.ok(text.append(" ").append(f().core().modelName()));
        }
        Status flush() override {
            Call c(f(), id_, 7, "flush");
            if (c.faulted()) return c.status();
            int32_t n = f().core().flush();
            return c.okf("%d dropped", n);
        }
        Status query8(int32_t* out) override { return intQuery(8, "query8", out, 0); }
        Status query9(int32_t* out) override { return intQuery(9, "query9", out, 0); }
        Status query10(int32_t* out) override { return intQuery(10, "query10", out, 0); }
        Status isBusy(int32_t* out) override {
            int32_t busy = 0;
            f().core().counts(nullptr, nullptr, &busy);
            return intQuery(11, "isBusy", out, busy);
        }
        Status query12(int32_t* out) override { return intQuery(12, "query12", out, 0); }
        Status query13(int32_t* out) override { return intQuery(13, "query13", out, 0); }
        Status pendingAcqs(int32_t* out) override {
            int32_t n = 0;
            f().core().counts(&n, nullptr, nullptr);
            return intQuery(14, "pendingAcqs", out, n);
        }
        Status completedAcqs(int32_t* out) override {
            int32_t n = 0;
            f().core().counts(nullptr, &n, nullptr);
            return intQuery(15, "completedAcqs", out, n);
        }
        Status query16(int32_t* out) override { return intQuery(16, "query16", out, 0); }
    };

    // ----- 46
    struct InfoListFace : Face<ccIModSettingInfoList> {
        using Face::Face;
        Status item(ccIUnknown** out, int32_t i) override {
            FifoObject& f = of(owner_);
            Call c(f, id_, 1, "item", i);
            if (out != nullptr) *out = nullptr;
            if (c.faulted()) return c.status();
            if (out == nullptr) return c.nullArgument("out");
            if (i < 0 || i >= static_cast<int32_t>(f.settingInfo_.size())) return c.ok("null");
            auto* o = new SettingItemObject(f.name(), f.settingInfo_[static_cast<size_t>(i)]);
            *out = o->primary();
            return c.okf("code %d", f.settingInfo_[static_cast<size_t>(i)].code);
        }
    };

    // ----- 28, 118, 29
    struct PrepareOldFace : Face<ccIModPrepareOld> {
        using Face::Face;
        Status prepare(double seconds, int32_t* ok) override {
            Call c(of(owner_), id_, 1, "prepare", strf("%g", seconds));
            if (c.faulted()) return c.status();
            if (ok == nullptr) return c.nullArgument("ok");
            *ok = 1;
            return c.ok("1");
        }
    };
    struct PrepareFace : Face<ccIModPrepare> {
        using Face::Face;
        Status prepare(double remaining, int32_t* ok, char16_t* text256) override {
            Call c(of(owner_), id_, 1, "prepare", strf("%g", remaining));
            if (c.faulted()) return c.status();
            if (ok == nullptr) return c.nullArgument("ok");
            *ok = 1;
            if (text256 != nullptr) text256[0] = u'\0';
            return c.ok("1");
        }
    };
    struct ReadyFace : Face<ccIModReadyToPrepare> {
        using Face::Face;
        Status readyToPrepare(const void* portSpec, int32_t* out) override {
            Call c(of(owner_), id_, 1, "readyToPrepare", portSpec == nullptr ? "null" : "given");
            if (c.faulted()) return c.status();
            if (out == nullptr) return c.nullArgument("out");
            *out = 1;
            return c.ok("1");
        }
    };

    // ----- 30, 31
    struct CallbacksFace : Face<ccIModCallbacks> {
        using Face::Face;
        Status set(int32_t op, int which, ccCallbackWrapObj* cb) {
            Call c(of(owner_), id_, op, callbackName(which), cb == nullptr ? "null" : "wrapper");
            if (c.faulted()) return c.status();
            of(owner_).core().setCallback(which, cb, nullptr, false);
            return c.ok();
        }
        Status setComplete(ccCallbackWrapObj* cb) override { return set(1, kComplete, cb); }
        Status setMovePart(ccCallbackWrapObj* cb) override { return set(2, kMovePart, cb); }
        Status setOverrun(ccCallbackWrapObj* cb) override { return set(3, kOverrun, cb); }
    };
    struct InfoCallbacksFace : Face<ccIModInfoCallbacks> {
        using Face::Face;
        Status set(int32_t op, int which, ccCallbackInfoWrapObj* cb) {
            Call c(of(owner_), id_, op, callbackName(which), cb == nullptr ? "null" : "wrapper");
            if (c.faulted()) return c.status();
            of(owner_).core().setCallback(which, nullptr, cb, true);
            return c.ok();
        }
        Status setComplete(ccCallbackInfoWrapObj* cb) override { return set(1, kComplete, cb); }
        Status setMovePart(ccCallbackInfoWrapObj* cb) override { return set(2, kMovePart, cb); }
        Status setOverrun(ccCallbackInfoWrapObj* cb) override { return set(3, kOverrun, cb); }
    };

    // ----- 38, 92
    Status storeSetting(Call& c, const cc_SettingRecord& r) {
        const SettingInfoDef* info = published(r.code);
        bool known = info != nullptr;
        if (!known) {
            for (auto& s : defaultSettingInfo(3))
                if (s.code == r.code) known = true;
        }
        if (!known) return c.fail(kModStatusFailed, "ccBoard::NotSupported", strf("unknown setting code %d", r.code));
        if (info != nullptr && info->kind != kKindNone && (r.value < info->minimum || r.value > info->maximum))
            return c.fail(kModStatusFailed, "ccBoard::BadParams",
                          strf("setting %d value %g outside %g..%g", r.code, r.value, info->minimum, info->maximum));
        if (r.code == kSetCameraPort) {
            int32_t port = static_cast<int32_t>(r.value);
            std::string why;
            if (!core().portAccepts(port, &why)) return c.fail(kModStatusFailed, "ccBoard::BadParams", why);
            core().setPort(port);
        }
        std::lock_guard<std::mutex> lock(valuesMutex_);
        values_[{r.code, r.index}] = r.value;
        return c.ok();
    }

    struct SettingsFace : Face<ccIModSettings> {
        using Face::Face;
        Status reserved1() override {
            Call c(of(owner_), id_, 1, "reserved1");
            if (c.faulted()) return c.status();
            return c.fail(kModStatusFailed, "ccBoard::NotSupported", "operation not used");
        }
        Status setSetting(cc_SettingRecord* r) override {
            FifoObject& f = of(owner_);
            Call c(f, id_, 2, "setSetting",
                   r == nullptr ? std::string("null") : strf("code %d index %d value %.17g", r->code, r->index, r->value));
            if (c.faulted()) return c.status();
            if (r == nullptr) return c.nullArgument("record");
            return f.storeSetting(c, *r);
        }
        Status getSetting(cc_SettingRecord* r) override {
            FifoObject& f = of(owner_);
            Call c(f, id_, 3, "getSetting", r == nullptr ? std::string("null") : strf("code %d index %d", r->code, r->index));
            if (c.faulted()) return c.status();
            if (r == nullptr) return c.nullArgument("record");
            {
                std::lock_guard<std::mutex> lock(f.valuesMutex_);
                auto it = f.values_.find({r->code, r->index});
                if (it != f.values_.end()) {
                    r->value = it->second;
                    r->valid = 1;
                    return c.okf("value %.17g valid 1", r->value);
                }
            }
            if (const SettingInfoDef* info = f.published(r->code)) {
                r->value = info->defaultValue;
                r->valid = 1;
                return c.okf("value %.17g valid 1 (default)", r->value);
            }
            r->valid = 0;
            return c.ok("valid 0");
        }
    };
    struct ExchangeFace : Face<ccIModExchangeRecord> {
        using Face::Face;
        Status exchange(cc_SettingRecord* r) override {
            FifoObject& f = of(owner_);
            Call c(f, id_, 1, "exchange",
                   r == nullptr ? std::string("null") : strf("code %d index %d value %.17g", r->code, r->index, r->value));
            if (c.faulted()) return c.status();
            if (r == nullptr) return c.nullArgument("record");
            std::lock_guard<std::mutex> lock(f.valuesMutex_);
            f.values_[{r->code, r->index}] = r->value;
            r->valid = 1;
            return c.ok("valid 1");
        }
    };

    double valueOr(int32_t code, double fallback) {
        std::lock_guard<std::mutex> lock(valuesMutex_);
        auto it = values_.find({code, -1});
        return it == values_.end() ? fallback : it->second;
    }

    // ----- 40
    struct GeometryFace : Face<ccIModGeometry> {
        using Face::Face;
        FifoObject& f() { return of(owner_); }
        Status intOut(int32_t op, const char* name, int32_t* out, int32_t v) { return answerOut(f(), id_, op, name, out, v); }
        Status doubleOut(int32_t op, const char* name, double* out, double v) { return answerOut(f(), id_, op, name, out, v); }
        Status setROI(int32_t x, int32_t y, int32_t w, int32_t h) override {
            Call c(f(), id_, 1, "setROI", strf("%d %d %d %d", x, y, w, h));
            if (c.faulted()) return c.status();
            FifoCore& core = f().core();
            if (x < 0 || y < 0 || w < 0 || h < 0)
                return c.fail(kModStatusFailed, "ccBoard::BadParams", "negative region of interest");
            // Clipped to the image.
            int32_t x1 = std::min(core.width(), x), y1 = std::min(core.height(), y);
            int32_t w1 = std::min(core.width() - x1, w), h1 = std::min(core.height() - y1, h);
            core.setRoi(x1, y1, w1, h1);
            return c.okf("window %d %d %d %d", x1, y1, w1, h1);
        }
        Status channelCount(int32_t* out) override { return intOut(2, "channelCount", out, f().core().def().channels); }
        Status setLookupTable(const uint8_t* table, int32_t length, int32_t channel) override {
            Call c(f(), id_, 3, "setLookupTable",
                   table == nullptr || length <= 0
                       ? strf("length %d channel %d", length, channel)
                       : strf("length %d channel %d first %d last %d", length, channel, table[0], table[length - 1]));
            if (c.faulted()) return c.status();
            if (table == nullptr) return c.nullArgument("table");
            if (length != 256) return c.fail(kModStatusFailed, "ccBoard::BadParams", strf("table of %d entries, 256 expected", length));
            return c.ok();
        }
        Status lookupTableLength(int32_t* out) override { return intOut(4, "lookupTableLength", out, 256); }
        Status numCameraPorts(int32_t* out) override {
            FifoCore& core = f().core();
            return intOut(5, "numCameraPorts", out, core.rig().boards()[static_cast<size_t>(core.board())].def.ports);
        }
        Status chargeTransferInterval(double* out) override {
            return doubleOut(6, "chargeTransferInterval", out, f().valueOr(kSetChargeTransferInterval, 0));
        }
        Status horizontalAdjustment(double* out) override {
            return doubleOut(7, "horizontalAdjustment", out, f().valueOr(kSetHorizontalAdjustment, 0));
        }
        Status fullWindow(int32_t* x, int32_t* y, int32_t* w, int32_t* h) override {
            Call c(f(), id_, 8, "fullWindow");
            if (c.faulted()) return c.status();
            if (x == nullptr || y == nullptr || w == nullptr || h == nullptr) return c.nullArgument("out");
            *x = 0;
            *y = 0;
            *w = f().core().width();
            *h = f().core().height();
            return c.okf("0 0 %d %d", *w, *h);
        }
        Status syncModel(int32_t* out) override {
            return intOut(9, "syncModel", out, static_cast<int32_t>(f().valueOr(kSetSyncModel, 1)));
        }
        Status defaultSyncModel(int32_t* out) override { return intOut(10, "defaultSyncModel", out, 1); }
    };

    // ----- 43
    struct GroupsFace : Face<ccIModPropertyQuery> {
        using Face::Face;
        Status hasGroup(int32_t group, int32_t* present) override {
            Call c(of(owner_), id_, 1, "hasGroup", group);
            if (c.faulted()) return c.status();
            if (present == nullptr) return c.nullArgument("present");
            *present = of(owner_).groups_.count(group) ? 1 : 0;
            return c.okf("%d", *present);
        }
    };

    // ----- 45, 93
    struct Pass45Face : Face<ccIModPassThrough> {
        using Face::Face;
        Status pass(int32_t op, int32_t code) {
            Call c(of(owner_), id_, op, "pass", strf("code %d", code));
            if (c.faulted()) return c.status();
            return c.ok();
        }
        Status pass1(int32_t code, void*) override { return pass(1, code); }
        Status pass2(int32_t code, void*) override { return pass(2, code); }
    };
    struct Pass93Face : Face<ccIModPassThrough3> {
        using Face::Face;
        Status pass(int32_t op, int32_t code) {
            Call c(of(owner_), id_, op, "pass", strf("code %d", code));
            if (c.faulted()) return c.status();
            return c.ok();
        }
        Status pass1(int32_t code, void*) override { return pass(1, code); }
        Status pass2(int32_t code, void*) override { return pass(2, code); }
        Status pass3(int32_t code, void*) override { return pass(3, code); }
    };

    // ----- 61
    struct PoolFace : Face<ccIModPoolControl> {
        using Face::Face;
        Status poolState(int32_t* out) override {
            Call c(of(owner_), id_, 1, "poolState");
            if (c.faulted()) return c.status();
            if (out == nullptr) return c.nullArgument("out");
            *out = of(owner_).core().hasBridge() ? 1 : 0;
            return c.okf("%d", *out);
        }
        Status poolCounts(int32_t* a, int32_t* b) override {
            Call c(of(owner_), id_, 2, "poolCounts");
            if (c.faulted()) return c.status();
            if (a == nullptr || b == nullptr) return c.nullArgument("out");
            of(owner_).core().poolCounts(a, b);
            return c.okf("%d %d", *a, *b);
        }
        Status setPool(ccIUnknown* bridge) override {
            Call c(of(owner_), id_, 3, "setPool", bridge == nullptr ? "null" : "bridge");
            if (c.faulted()) return c.status();
            of(owner_).core().setBridge(bridge);
            return c.ok();
        }
    };

    // ----- 65
    struct MasterFace : Face<ccIModMaster> {
        using Face::Face;
        // Why m cannot be the master of f; null when it can: a FIFO of the
        // same board on another port that is not itself a slave.
        static const char* refusal(FifoObject& f, const std::shared_ptr<FifoCore>& m) {
            if (!m) return "the master is not a FIFO of this module";
            if (m.get() == f.core_.get()) return "a FIFO cannot be its own master";
            if (&m->rig() != &f.core().rig() || m->board() != f.core().board())
                return "the master is a FIFO of another board";
            if (m->port() == f.core().port()) return "the master is on the same camera port";
            if (m->isSlave()) return "the master is itself a slave";
            return nullptr;
        }
        Status canBeSlaveOf(ccIUnknown* other, int32_t* out) override {
            FifoObject& f = of(owner_);
            Call c(f, id_, 1, "canBeSlaveOf");
            if (c.faulted()) return c.status();
            if (out == nullptr) return c.nullArgument("out");
            auto m = coreOf(other);
            const char* why = refusal(f, m);
            *out = why == nullptr ? 1 : 0;
            return c.okf("%d%s", *out, m ? "" : " (not a FIFO of this module)");
        }
        Status setMaster(ccIUnknown* master) override {
            FifoObject& f = of(owner_);
            Call c(f, id_, 2, "setMaster", master == nullptr ? "null" : "fifo");
            if (c.faulted()) return c.status();
            std::shared_ptr<FifoCore> m;
            if (master != nullptr) {
                m = coreOf(master);
                // A refused master leaves the FIFO as it was.
                if (const char* why = refusal(f, m)) return c.fail(kModStatusFailed, "ccAcqFifo::InvalidMaster", why);
            }
            auto old = f.core().master();
            if (old) old->removeSlave(f.core_.get());
            f.core().setMasterCore(m);
            if (!m) return c.ok();
            m->addSlave(f.core_);
            return c.ok(m->name());
        }
    };

    // ----- 75
    struct EncoderFace : Face<ccIModEncoder> {
        using Face::Face;
        FifoObject& f() { return of(owner_); }
        Status logged(int32_t op, const char* name, std::string args) {
            Call c(f(), id_, op, name, std::move(args));
            if (c.faulted()) return c.status();
            return c.ok();
        }
        Status intOut(int32_t op, const char* name, int32_t* out, int32_t v) { return answerOut(f(), id_, op, name, out, v); }
        Status triggerFromEncoder(int32_t a, int32_t b) override { return logged(1, "triggerFromEncoder", strf("%d %d", a, b)); }
        Status setStepsPerLine(int32_t steps, int32_t sixteenths) override {
            Call c(f(), id_, 2, "setStepsPerLine", strf("%d %d", steps, sixteenths));
            if (c.faulted()) return c.status();
            if (steps < 1 || steps > 4095 || sixteenths < 0 || sixteenths > 15)
                return c.fail(kModStatusFailed, "ccBoard::BadParams", "steps 1..4095 and sixteenths 0..15");
            return c.ok();
        }
        Status encoderPorts(int32_t* out) override { return intOut(3, "encoderPorts", out, f().core().def().encoderPorts); }
        Status encoderQuery(int32_t* out) override { return intOut(4, "encoderQuery", out, 0); }
        Status encoderCount(int32_t* out) override { return intOut(5, "encoderCount", out, f().encoderCount_.load()); }
        Status resetEncoderCount() override {
            f().encoderCount_.store(0);
            return logged(6, "resetEncoderCount", {});
        }
    };

    // ----- 76
    // The port of a camera object of this FIFO's board, or -1.
    int32_t portOfCamera(ccIUnknown* camera) {
        if (camera == nullptr) return -1;
        void* given = nullptr;
        if (camera->query(&given, kIdLinkCamera) != kModOk || given == nullptr) return -1;
        int32_t found = -1;
        Rig& rig = core().rig();
        const int32_t ports = rig.boards()[static_cast<size_t>(core().board())].def.ports;
        for (int32_t p = 0; p < ports && found < 0; ++p) {
            ChannelObject* ch = rig.channelObject(core().board(), p);
            if (ch == nullptr) continue;
            void* face = nullptr;
            if (ch->primary()->query(&face, kIdLinkCamera) == kModOk && face != nullptr) {
                if (face == given) found = p;
                static_cast<ccIUnknown*>(face)->release();
            }
            ch->primary()->release();
        }
        static_cast<ccIUnknown*>(given)->release();
        return found;
    }
    struct LocationFace : Face<ccIModCameraLocation> {
        using Face::Face;
        Status locationOk(ccIUnknown* camera, int32_t* out) override {
            FifoObject& f = of(owner_);
            Call c(f, id_, 1, "locationOk");
            if (c.faulted()) return c.status();
            if (out == nullptr) return c.nullArgument("out");
            int32_t port = f.portOfCamera(camera);
            std::string why;
            *out = port >= 0 && f.core().portAccepts(port, &why) ? 1 : 0;
            return c.okf("%d port %d", *out, port);
        }
        Status setLocation(ccIUnknown* camera) override {
            FifoObject& f = of(owner_);
            Call c(f, id_, 2, "setLocation");
            if (c.faulted()) return c.status();
            int32_t port = f.portOfCamera(camera);
            if (port < 0) return c.fail(kModStatusFailed, "ccBoard::BadParams", "not a camera of this FIFO's board");
            std::string why;
            if (!f.core().portAccepts(port, &why)) return c.fail(kModStatusFailed, "ccBoard::BadParams", why);
            f.core().setPort(port);
            return c.okf("port %d", port);
        }
    };

    // ----- 83, 111, 120
    struct SamplesFace : Face<ccIModSampleValues> {
        using Face::Face;
        Status value(int32_t* out, int32_t i) override {
            Call c(of(owner_), id_, 1, "value", i);
            if (c.faulted()) return c.status();
            if (out == nullptr) return c.nullArgument("out");
            static constexpr int32_t kValues[] = {1, 2, 4};
            *out = i >= 0 && i < 3 ? kValues[i] : 0;
            return c.okf("%d", *out);
        }
    };
    struct CustomFace : Face<ccIModCustomProperties> {
        using Face::Face;
        Status set(const char16_t* text) override {
            std::u16string t = text == nullptr ? std::u16string() : std::u16string(text);
            Call c(of(owner_), id_, 1, "set", text == nullptr ? std::string("null") : "\"" + utf16To8(t) + "\"");
            if (c.faulted()) return c.status();
            if (text == nullptr) return c.nullArgument("text");
            return c.ok();
        }
    };
    struct RoiModesFace : Face<ccIModROIModes> {
        using Face::Face;
        Status supported(int32_t mode, int32_t* out) override {
            Call c(of(owner_), id_, 1, "supported", mode);
            if (c.faulted()) return c.status();
            if (out == nullptr) return c.nullArgument("out");
            *out = mode == 0 || mode == 1 ? 1 : 0;
            return c.okf("%d", *out);
        }
    };

    std::shared_ptr<FifoCore> core_;
    std::vector<SettingInfoDef> settingInfo_;
    std::set<int32_t> groups_;
    std::mutex valuesMutex_;
    std::map<std::pair<int32_t, int32_t>, double> values_;
    std::atomic<int32_t> encoderCount_{0};

    PlainFace unknown_{this, 0};
    MainFace main_{this, kIdFifo};
    InfoListFace infoList_{this, kIdSettingInfoList};
    PrepareOldFace prepareOld_{this, kIdPrepareOld};
    ReadyFace ready_{this, kIdReadyToPrepare};
    CallbacksFace callbacks_{this, kIdCallbacks};
    InfoCallbacksFace infoCallbacks_{this, kIdInfoCallbacks};
    SettingsFace settings_{this, kIdSettings};
    GeometryFace geometry_{this, kIdGeometry};
    GroupsFace groups43_{this, kIdPropertyQuery};
    Pass45Face pass45_{this, kIdPassThrough};
    PoolFace pool_{this, kIdPoolControl};
    MasterFace master_{this, kIdMaster};
    EncoderFace encoder_{this, kIdEncoder};
    LocationFace location_{this, kIdCameraLocation};
    SamplesFace samples_{this, kIdSampleValues};
    ExchangeFace exchange_{this, kIdExchangeRecord};
    Pass93Face pass93_{this, kIdPassThrough3};
    CustomFace custom_{this, kIdCustomProperties};
    PrepareFace prepare_{this, kIdPrepare};
    RoiModesFace roiModes_{this, kIdROIModes};
};

// "board<B>.port<P>" -> B, P.
bool parsePlace(const std::string& s, int32_t* board, int32_t* port) {
    int b = -1, p = -1;
    char tail = 0;
    if (std::sscanf(s.c_str(), "board%d.port%d%c", &b, &p, &tail) != 2 || b < 0 || p < 0 || p > 2) return false;
    *board = b;
    *port = p;
    return true;
}

bool parseCount(const std::string& s, int32_t* n) {
    if (s.empty()) {
        *n = 1;
        return true;
    }
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (*end != '\0' || v < 1 || v > 1000000) return false;
    *n = static_cast<int32_t>(v);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------

std::shared_ptr<Rig> liveRig();

Status makeFifo(Call& c, std::shared_ptr<Rig> rig, int32_t board, const cc_VidFmtRecord* format, int32_t pixelKind,
                ccIUnknown** out) {
    if (out == nullptr) return c.nullArgument("out");
    std::string text;
    if (!describeFormat(format, &text)) return c.nullArgument("format");
    const BoardDef& b = rig->boards()[static_cast<size_t>(board)].def;
    ImageLayout layout;
    int32_t width = static_cast<int32_t>(format->basics->width), height = static_cast<int32_t>(format->basics->height);
    for (const FormatDef& f : rig->config().formats) {
        if (f.name16 == format->basics->name) {
            width = f.width;
            height = f.height;
        }
    }
    if (!imageLayout(pixelKind, width, height, &layout))
        return c.fail(kModStatusFailed, "ccBoard::BadParams",
                      strf("the module cannot deliver pixel kind %d at %d x %d", pixelKind, width, height));
    bool accepted = false, delivers = false;
    for (int32_t p = 0; p < b.ports; ++p) {
        if (!cameraAccepts(b.cameras[p], format)) continue;
        accepted = true;
        const auto& kinds = b.cameras[p].kinds;
        if (std::find(kinds.begin(), kinds.end(), pixelKind) != kinds.end()) delivers = true;
    }
    if (!accepted)
        return c.fail(kModStatusFailed, "ccBoard::BadParams", strf("no camera of board %d accepts %s", board, text.c_str()));
    if (!delivers)
        return c.fail(kModStatusFailed, "ccBoard::BadParams",
                      strf("no camera of board %d accepting %s delivers pixel kind %d", board, text.c_str(), pixelKind));
    int32_t number = 0;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.m);
        number = ++r.counters[{rig.get(), board}];
    }
    auto core = std::make_shared<FifoCore>(rig, board, strf("board%d.fifo%d", board, number), format, pixelKind);
    core->startThread();
    auto* fifo = new FifoObject(core);
    *out = fifo->primary();
    return c.ok(fifo->name());
}

void hardwareTrigger(Rig& rig, int board, int port) {
    int taken = 0;
    for (auto& core : liveCores()) {
        if (&core->rig() != &rig || core->board() != board || core->port() != port) continue;
        if (core->hardwareTrigger()) ++taken;
    }
    Globals::get().log(strf("trigger board%d.port%d -> %d fifo(s)", board, port, taken));
}

bool fifoControl(const std::string& verb, const std::string& sub, const std::string& rest, std::string* reply) {
    auto rig = liveRig();
    if (verb == "trigger") {
        int32_t board = 0, port = 0, n = 1;
        if (!parsePlace(sub, &board, &port) || !parseCount(rest, &n)) {
            *reply = "usage: trigger board<B>.port<P> [N]";
            return false;
        }
        if (!rig) {
            *reply = "no live root";
            return false;
        }
        for (int32_t i = 0; i < n; ++i) hardwareTrigger(*rig, board, port);
        return true;
    }
    if (verb == "clock") {
        std::istringstream in(rest);
        std::string a, b;
        in >> a >> b;
        if (sub != "tick") {
            *reply = "usage: clock tick [board<B>.port<P>] [N]";
            return false;
        }
        int32_t board = -1, port = -1, n = 1;
        bool placed = parsePlace(a, &board, &port);
        if (!parseCount(placed ? b : a, &n) || (!placed && !b.empty())) {
            *reply = "usage: clock tick [board<B>.port<P>] [N]";
            return false;
        }
        int taken = 0;
        for (auto& core : liveCores()) {
            if (placed && (core->board() != board || core->port() != port)) continue;
            if (core->tick(n)) ++taken;
        }
        Globals::get().log(strf("clock tick %d -> %d fifo(s)", n, taken));
        *reply = std::to_string(taken);
        return true;
    }
    if (verb == "fifo") {
        if (sub == "list") {
            std::string out;
            for (auto& core : liveCores()) {
                int32_t pending = 0, completed = 0, busy = 0;
                core->counts(&pending, &completed, &busy);
                out.append(strf("%s port=%d kind=%d model=%s pending=%d completed=%d busy=%d waiting=%d\n",
                                core->name().c_str(), core->port(), core->kind(), core->modelName().c_str(), pending,
                                completed, busy, core->waiters()));
            }
            *reply = out;
            return true;
        }
        if (sub == "fill") {
            if (rest == "pattern" || rest == "none" || rest == "scene" || rest == "config") {
                g_fillOverride.store(rest == "pattern" ? 1 : rest == "none" ? 0 : rest == "scene" ? 2 : -1);
                return true;
            }
            *reply = "usage: fifo fill pattern|scene|none|config";
            return false;
        }
        if (sub == "rate") {
            // The automatic clock of every FIFO from now on: frames per
            // second (0: whenever the completed queue has room), or the
            // configuration's [fifo] frame_rate.
            if (rest == "config") {
                g_rateOverride.store(-1);
                wakeAllFifos();
                return true;
            }
            int64_t v = -1;
            if (!rest.empty() && rest.size() <= 6 && rest.find_first_not_of("0123456789") == std::string::npos)
                v = std::stoll(rest);
            if (v >= 0 && v <= 100000) {
                g_rateOverride.store(static_cast<int>(v));
                wakeAllFifos();
                return true;
            }
            *reply = "usage: fifo rate <0..100000>|config";
            return false;
        }
        if (sub == "fault") {
            std::istringstream in(rest);
            std::string first;
            in >> first;
            if (first == "clear") {
                for (auto& core : liveCores()) core->clearTicketFaults();
                return true;
            }
            // fifo fault <fifo name> <ticket> words...
            std::string ticketText;
            in >> ticketText;
            std::string words;
            std::getline(in, words);
            char* end = nullptr;
            long long t = std::strtoll(ticketText.c_str(), &end, 0);
            if (ticketText.empty() || *end != '\0') {
                *reply = "usage: fifo fault <fifo> <ticket> [status=S] [detail=D] [text=\"T\"] [kind=K] [noimage] [no51] "
                         "[notpresent] [incomplete] [late] [extra=E] | fifo fault clear";
                return false;
            }
            TicketFault f;
            std::string err = parseTicketFault(words, &f);
            if (!err.empty()) {
                *reply = err;
                return false;
            }
            int found = 0;
            for (auto& core : liveCores()) {
                if (core->name() != first && first != "*") continue;
                core->addTicketFault(static_cast<int32_t>(t), f);
                ++found;
            }
            if (found == 0) {
                *reply = "no FIFO " + first;
                return false;
            }
            Globals::get().log(strf("fifo fault %s ticket %lld %s", first.c_str(), t, describeTicketFault(f).c_str()));
            return true;
        }
        *reply = "usage: fifo list | fifo fault ...";
        return false;
    }
    *reply = "unknown command";
    return false;
}

void resetFifoControls() {
    g_fillOverride.store(-1);
    g_rateOverride.store(-1);
}

void stopAllFifos() {
    {
        std::lock_guard<std::mutex> lock(g_registryMutex);
        if (g_registry == nullptr) return;
    }
    for (auto& core : liveCores()) core->stop();
    std::lock_guard<std::mutex> lock(g_registryMutex);
    bool live = false;
    {
        std::lock_guard<std::mutex> hold(g_registry->m);
        for (auto& [face, w] : g_registry->byFace) {
            (void)face;
            live = live || !w.expired();
        }
    }
    // FIFOs still referenced keep the registry (their destructors use it).
    if (!live) {
        delete g_registry;
        g_registry = nullptr;
    }
}

} // namespace vexsim
