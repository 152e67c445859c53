// The grab's source through the acquisition library directly: a library
// FIFO with completion and overrun callbacks for the latency and the
// overrun count. The FIFO acquires the format's own pixel format and the
// library converts each image to the layout asked for, as the automation
// server does, so that both paths give the same pels.
#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "acq/fifo/acq_fifo.h"
#include "acq/fifo/trigger_model.h"
#include "platform/signal/interrupt.h"
#include "platform/text/utf.h"
#include "platform/time/clock.h"
#include "std/except/thread_errors.h"
#include "std/handle/callback.h"
#include "tools/vexacq/grab_source.h"
#include "tools/common/output.h"
#include "tools/vexacq/tool.h"

namespace vexacq {

namespace {

// How often a wait for an image looks at the interrupt flag.
constexpr double kWaitSlice = 0.1;

double secondsSince(int64_t start) {
    return static_cast<double>(plat::perfCounter() - start) / static_cast<double>(plat::perfFrequency());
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

// Start and completion times of the tickets in flight, for the latency;
// the completions are stamped on the module's thread. The tool has at most
// two tickets out at once, so a small ring holds them.
class TicketTimes {
public:
    void started(int32_t ticket) { started_[slot(ticket)] = {ticket, plat::perfCounter()}; }
    void completed(int32_t ticket) {
        std::lock_guard lock(m_);
        completed_[slot(ticket)] = {ticket, plat::perfCounter()};
    }
    // Milliseconds from start to completion; nothing when either is unknown.
    std::optional<double> latencyMs(int32_t ticket) {
        Stamp done;
        {
            std::lock_guard lock(m_);
            done = completed_[slot(ticket)];
        }
        const Stamp began = started_[slot(ticket)];
        if (done.ticket != ticket || began.ticket != ticket || done.at <= 0 || began.at <= 0) return std::nullopt;
        return static_cast<double>(done.at - began.at) * 1000.0 / static_cast<double>(plat::perfFrequency());
    }

private:
    struct Stamp {
        int32_t ticket = -1;
        int64_t at = 0;
    };
    static size_t slot(int32_t ticket) { return static_cast<uint32_t>(ticket) % kSlots; }
    static constexpr size_t kSlots = 64;
    std::array<Stamp, kSlots> started_{};
    std::mutex m_;
    std::array<Stamp, kSlots> completed_{};
};

// Owned by the grab command for one run.
class LibrarySource final : public GrabSource {
public:
    explicit LibrarySource(const SourceSetup& s) : board_(s.fifo.board), fifo_(openFifo(s.fifo, true)) {
        // A settings file first; what the command line gives wins over it,
        // what it does not give keeps the file's value.
        if (!s.settingsFile.empty()) loadSettings(*fifo_, s.settingsFile, s.fifo.port);
        if (s.exposureMs > 0) applySetting(*fifo_, "exposure=" + formatNumber(s.exposureMs));
        bool timeoutSet = false;
        for (const std::string& kv : s.sets) {
            applySetting(*fifo_, kv);
            timeoutSet = timeoutSet || kv.rfind("timeout=", 0) == 0;
        }
        if (s.timeout) fifo_->props().setTimeout(*s.timeout);
        else if (s.settingsFile.empty() && !timeoutSet) fifo_->props().setTimeout(s.defaultTimeout);
        auto times = times_;
        auto overruns = overruns_;
        fifo_->setCompleteCallback(
            cfMakeCallback1<const ccAcquireInfo&>([times](const ccAcquireInfo& i) { times->completed(i.ticket); }));
        fifo_->setOverrunCallback(
            cfMakeCallback1<const ccAcquireInfo&>([overruns](const ccAcquireInfo&) { overruns->fetch_add(1); }));
    }
    ~LibrarySource() override { finish(); }

    double timeout() override { return fifo_->props().timeout(); }

    void setTrigger(Trigger t) override {
        fifo_->trigger().setModel(modelOf(t));
        fifo_->trigger().setEnabled(true);
    }

    void start(int32_t ticket) override {
        times_->started(ticket);
        bool started = false;
        try {
            started = fifo_->start(ticket);
        } catch (const ccException& e) {
            throw DeviceError("starting frame " + std::to_string(ticket) + " failed: " + utf8(e.message()));
        }
        if (!started)
            throw DeviceError("starting frame " + std::to_string(ticket) + " failed: board " +
                              std::to_string(board_) + " refused it");
    }

    WaitEnd next(double timeout, Acquired& got) override {
        image_ = ccAcqImagePtrh();
        const int64_t start = plat::perfCounter();
        for (;;) {
            if (plat::interruptRequested()) return WaitEnd::interrupted;
            const double left = timeout - secondsSince(start);
            if (left <= 0) return WaitEnd::timedOut;
            ccAcquireInfo info;
            int32_t incomplete = 0;
            ccAcqFifo::CompleteArgs args;
            args.timeout = std::min(kWaitSlice, left);
            args.infoOut = &info;
            args.incompleteOut = &incomplete;
            const int64_t sliceStart = plat::perfCounter();
            try {
                image_ = fifo_->completeAcq(args);
            } catch (const ccTimeoutDefs::Cancel&) {
                throw;
            } catch (const ccTimeoutDefs::Expired&) {
                // A module that answers a timeout at once must not make this
                // loop spin: the rest of the slice is waited out here.
                const double rest = args.timeout - secondsSince(sliceStart);
                if (rest > 0.001) plat::waitForInterrupt(rest);
                continue;
            }
            got = Acquired{};
            got.ticket = info.ticket;
            got.trigger = info.triggerNumber;
            got.status = info.status;
            got.statusText = utf8(info.statusText);
            got.incomplete = incomplete != 0;
            got.hasImage = image_ && image_->isBound();
            return WaitEnd::image;
        }
    }

    void frame(int32_t pixelCode, std::optional<FrameImage>& out) override {
        if (!image_ || !image_->isBound()) throw DeviceError("the board delivered no image");
        out.emplace(*image_, pixelCode);
    }

    int64_t overruns() override { return overruns_->load(); }
    std::optional<double> latencyMs(int32_t ticket) override { return times_->latencyMs(ticket); }

    void finish() noexcept override {
        try {
            fifo_->flush();
            fifo_->setCompleteCallback(ccAcqInfoCallbackPtrh());
            fifo_->setOverrunCallback(ccAcqInfoCallbackPtrh());
        } catch (...) {
        }
    }

private:
    int32_t board_;
    ccAcqFifoPtrh fifo_;
    ccAcqImagePtrh image_;
    std::shared_ptr<TicketTimes> times_ = std::make_shared<TicketTimes>();
    std::shared_ptr<std::atomic<int64_t>> overruns_ = std::make_shared<std::atomic<int64_t>>(0);
};

} // namespace

std::unique_ptr<GrabSource> makeLibrarySource(const SourceSetup& setup) {
    return std::make_unique<LibrarySource>(setup);
}

} // namespace vexacq
