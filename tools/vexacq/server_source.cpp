// The grab's source through the automation server, as the server's own
// clients use it: the server module loaded beside the tool, the board
// collection by its programmatic identifier, the board, a FIFO made by the
// board, the FIFO's setting interfaces for the options, StartAcquire /
// CompleteAcquire, and the pels read in place through the image's views.
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/com/activation/activation.h"
#include "platform/com/activation/load_server.h"
#include "platform/com/error/error_info.h"
#include "platform/com/iface/errinfo.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"
#include "platform/fs/paths.h"
#include "platform/signal/interrupt.h"
#include "platform/text/utf.h"
#include "platform/time/clock.h"
#include "platform/com/iface/connection.h"
#include "tools/vexacq/fifo_setup.h"
#include "tools/vexacq/grab_source.h"
#include "tools/vexacq/overrun_sink.h"
#include "tools/vexacq/tool.h"
#include "vexcore/board.h"
#include "vexcore/collections.h"
#include "vexcore/fifo.h"
#include "vexcore/image.h"
#include "vexcore/pixel_access.h"
#include "vexcore/settings.h"
#include "vexcore/result_codes.h"

namespace vexacq {

using namespace plat::com;
using namespace vexcore;

namespace {

// The FIFO's completion timeout while the tool waits: the tool waits in
// slices of this length, looking at the interrupt flag in between.
constexpr double kWaitSliceMs = 100;
// The server's results for a completion that did not come in time (the
// module's timeout status, and the FIFO's own timeout).
constexpr HRESULT kNotInTime = vexcore::rc::hr(vexcore::rc::NotInTime);
constexpr HRESULT kTimedOut = vexcore::rc::hr(vexcore::rc::TimedOut);

double secondsSince(int64_t start) {
    return static_cast<double>(plat::perfCounter() - start) / static_cast<double>(plat::perfFrequency());
}

// The calling thread's error object's description, or the result code.
std::string errorText(HRESULT hr) {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) == S_OK && info) {
        ComBstr description;
        info->GetDescription(description.put());
        std::string text = plat::utf16ToUtf8(description.view());
        if (!text.empty()) return text;
    }
    char code[32];
    std::snprintf(code, sizeof code, "result 0x%08X", static_cast<unsigned>(hr));
    return code;
}

void check(HRESULT hr, const std::string& what) {
    if (failed(hr)) throw DeviceError(what + ": " + errorText(hr));
}

// The module's failure bits behind a failed completion's result.
int32_t statusOf(HRESULT hr) {
    switch (static_cast<uint32_t>(hr)) {
    case vexcore::rc::NotInTime: return 8;
    case vexcore::rc::AcquisitionFailed: return 0x20;
    case vexcore::rc::Overrun: return 0x40;
    case vexcore::rc::Incomplete: return 2;
    case vexcore::rc::FailedWithDetail: return 4;
    case vexcore::rc::CameraError: return 0x100;
    case vexcore::rc::NotConverted: return 0x80;
    case vexcore::rc::Aborted: return 0x10;
    default: return 0;
    }
}

// The server's classes join the process once (nothing is registered).
void loadServerOnce() {
    static const HRESULT loaded = [] {
        const std::u16string dir =
            plat::directoryOf(plat::modulePathOf(reinterpret_cast<const void*>(&makeServerSource)));
        return loadServer(plat::withTrailingSeparator(dir) + u"vexx2400d.so");
    }();
    if (failed(loaded)) throw DeviceError("cannot load the automation server beside the tool: " + errorText(loaded));
}

int32_t imageKindOf(int32_t pixelCode) {
    switch (pixelCode) {
    case 1: return kImageKindGrey8;
    case 2: return kImageKindGrey16;
    // The server delivers colour as three planes (packed layouts too: their
    // pels arrive converted to planes, 8 bits each).
    default: return kImageKindPlanar;
    }
}

// True when a board of the collection lists the video format.
bool formatKnown(IVexFrameGrabbers& boards, int32_t count, const std::u16string& name) {
    for (int32_t i = 0; i < count; ++i) {
        ComPtr<IVexFrameGrabber> board;
        ComPtr<IVexStringCollection> formats;
        if (failed(boards.get_Item(i, board.put())) || failed(board->get_AvailableVideoFormats(formats.put())) ||
            !formats)
            continue;
        int32_t n = 0;
        formats->get_Count(&n);
        for (int32_t f = 0; f < n; ++f) {
            ComBstr text;
            if (succeeded(formats->get_Item(f, text.put())) && text.view() == name) return true;
        }
    }
    return false;
}

// Owned by the grab command for one run.
class ServerSource final : public GrabSource {
public:
    explicit ServerSource(const SourceSetup& s) {
        if (!s.settingsFile.empty())
            throw UsageError("--settings needs --via library (settings files hold the library's property set)");
        const PixelLayout& layout = pixelLayoutNamed(s.fifo.pixel);
        for (const std::string& kv : s.sets) parseSetting(kv); // bad usage before any device work
        loadServerOnce();
        CLSID boardsClass{};
        check(CLSIDFromProgID(u"Vexora.VexFrameGrabber2400ds", &boardsClass), "the board collection");
        ComPtr<IVexFrameGrabbers> boards;
        check(CoCreateInstance(boardsClass, nullptr, CLSCTX_INPROC_SERVER, IVexFrameGrabbers::iid, boards.putVoid()),
              "the board collection");
        int32_t count = 0;
        check(boards->get_Count(&count), "the board collection");
        if (count == 0) {
            // The server shares the process's acquisition library: its
            // module list tells why there are no boards.
            boardAt(s.fifo.board);
            throw DeviceError("no boards found");
        }
        if (s.fifo.board >= count)
            throw UsageError("no board " + std::to_string(s.fifo.board) + " (boards 0.." + std::to_string(count - 1) + ")");
        if (!formatKnown(*boards, count, plat::utf8ToUtf16(s.fifo.format)))
            throw UsageError("unknown video format '" + s.fifo.format + "' (see vexacq formats)");
        ComPtr<IVexFrameGrabber> board;
        check(boards->get_Item(s.fifo.board, board.put()), "board " + std::to_string(s.fifo.board));
        int32_t ports = 0;
        check(board->get_NumBoardCameraPorts(&ports), "board " + std::to_string(s.fifo.board));
        if (s.fifo.port >= ports)
            throw UsageError("board " + std::to_string(s.fifo.board) + " has no port " + std::to_string(s.fifo.port) +
                             " (ports 0.." + std::to_string(ports - 1) + ")");
        const std::string where = "'" + s.fifo.format + "' as " + layout.name + " on board " +
                                  std::to_string(s.fifo.board) + " port " + std::to_string(s.fifo.port);
        const HRESULT made = board->CreateAcqFifo(ComBstr(plat::utf8ToUtf16(s.fifo.format)).get(), 0, s.fifo.port,
                                                  VARIANT_TRUE, fifo_.put());
        if (failed(made)) throw DeviceError("cannot acquire " + where + ": " + errorText(made));
        check(fifo_->put_PixelFormat(imageKindOf(layout.code)), "cannot acquire " + where);
        greyBits_ = grey16BitsOfFormat(s.fifo.format);
        if (s.exposureMs > 0) apply("exposure=" + formatNumber(s.exposureMs));
        bool timeoutSet = false;
        for (const std::string& kv : s.sets) {
            apply(kv);
            timeoutSet = timeoutSet || kv.rfind("timeout=", 0) == 0;
        }
        if (s.timeout) timeout_ = *s.timeout;
        else if (!timeoutSet) timeout_ = s.defaultTimeout;
        // The tool waits in slices; the FIFO's own timeout is the slice.
        check(fifo_->put_TimeoutEnabled(VARIANT_TRUE), "the FIFO's timeout");
        check(fifo_->put_Timeout(kWaitSliceMs), "the FIFO's timeout");
        // Overruns are counted from the FIFO's overrun events.
        ComPtr<IConnectionPointContainer> points = fifo_.as<IConnectionPointContainer>();
        if (!points || failed(points->FindConnectionPoint(IVexAcqOverrunEvent::iid, overrunPoint_.put())))
            throw DeviceError("the FIFO offers no overrun events");
        ComPtr<IDispatch> sink(static_cast<IDispatch*>(new OverrunSink(overruns_)));
        check(overrunPoint_->Advise(sink.get(), &overrunCookie_), "listening for overruns");
    }
    ~ServerSource() override { finish(); }

    double timeout() override { return timeout_; }

    void setTrigger(Trigger t) override {
        ComPtr<IVexAcqTrigger> trigger = fifo_.as<IVexAcqTrigger>();
        if (!trigger) throw DeviceError("the FIFO has no trigger settings");
        const int32_t model = t == Trigger::manual ? 0 : t == Trigger::automatic ? 1 : t == Trigger::semi ? 2 : 4;
        check(trigger->put_TriggerModel(model), "setting the trigger model");
        check(trigger->put_TriggerEnabled(VARIANT_TRUE), "enabling triggers");
    }

    void start(int32_t ticket) override {
        int32_t issued = 0;
        const int64_t at = plat::perfCounter();
        const HRESULT hr = fifo_->StartAcquire(&issued);
        if (failed(hr)) throw DeviceError("starting frame " + std::to_string(ticket) + " failed: " + errorText(hr));
        started_[slot(issued)] = {issued, at};
    }

    WaitEnd next(double timeout, Acquired& got) override {
        releaseImage();
        const int64_t start = plat::perfCounter();
        for (;;) {
            if (plat::interruptRequested()) return WaitEnd::interrupted;
            const double left = timeout - secondsSince(start);
            if (left <= 0) return WaitEnd::timedOut;
            // The last slice is cut to what is left of the wait.
            const double sliceMs = std::min(kWaitSliceMs, left * 1000);
            if (sliceMs != sliceMs_) {
                if (succeeded(fifo_->put_Timeout(std::max(1.0, sliceMs)))) sliceMs_ = sliceMs;
            }
            int32_t used = 0, trigger = 0;
            const int64_t sliceStart = plat::perfCounter();
            const HRESULT hr = fifo_->CompleteAcquire(-1, &used, &trigger, image_.put());
            if (hr == kNotInTime || hr == kTimedOut) {
                // A module that answers a timeout at once must not make this
                // loop spin: the rest of the slice is waited out here.
                const double rest = sliceMs_ / 1000 - secondsSince(sliceStart);
                if (rest > 0.001) plat::waitForInterrupt(rest);
                continue;
            }
            const int64_t done = plat::perfCounter();
            got = Acquired{};
            if (failed(hr)) {
                // A failed acquisition: the server names no ticket, so it
                // is the one after the last received.
                got.ticket = lastTicket_ + 1;
                // The status bits say what failed, as the library path
                // tells it; a result without bits keeps the server's words.
                if (static_cast<uint32_t>(hr) == vexcore::rc::Incomplete) {
                    got.incomplete = true; // the acquisition did not complete
                } else {
                    got.status = statusOf(hr);
                    // A failure without status bits is the device's, not the
                    // acquisition's: it ends the run as the library's does.
                    if (got.status == 0) throw DeviceError(errorText(hr));
                }
            } else {
                got.ticket = used;
                got.trigger = trigger;
                got.hasImage = static_cast<bool>(image_);
            }
            lastTicket_ = got.ticket;
            completed_[slot(got.ticket)] = {got.ticket, done};
            return WaitEnd::image;
        }
    }

    void frame(int32_t pixelCode, std::optional<FrameImage>& out) override {
        if (!image_) throw DeviceError("the board delivered no image");
        ComPtr<IVexImage> image = image_.as<IVexImage>();
        ComPtr<IVexPixelMemory> memory;
        if (!image || failed(image->get_PixelMemory(memory.put())) || !memory)
            throw DeviceError("the board delivered an image without pels");
        int32_t planes = 0;
        check(memory->get_PlaneCount(&planes), "reading the image");
        if (planes != 1 && planes != 3) throw DeviceError("an image of " + std::to_string(planes) + " planes");
        FrameImage::Plane p[3];
        for (int32_t i = 0; i < planes; ++i) {
            const HRESULT hr = views_[i].acquire(memory.get(), i);
            if (failed(hr)) throw DeviceError("reading the image: " + errorText(hr));
            const VexPixelView& v = views_[i].view();
            p[i] = {v.address, v.width, v.height, v.pitch, v.elementBytes};
        }
        // Packed RGB16 is made from the planes as the library makes it.
        out.emplace(p, planes, greyBits_, pixelCode == ccPixelFormat::packedRGB16);
    }

    int64_t overruns() override { return overruns_->load(); }

    std::optional<double> latencyMs(int32_t ticket) override {
        const Stamp began = started_[slot(ticket)], done = completed_[slot(ticket)];
        if (began.ticket != ticket || done.ticket != ticket || done.at < began.at) return std::nullopt;
        return static_cast<double>(done.at - began.at) * 1000.0 / static_cast<double>(plat::perfFrequency());
    }

    void finish() noexcept override {
        releaseImage();
        if (fifo_) fifo_->Flush();
        if (overrunPoint_ && overrunCookie_ != 0) overrunPoint_->Unadvise(overrunCookie_);
        overrunCookie_ = 0;
    }

private:
    struct Stamp {
        int32_t ticket = -1;
        int64_t at = 0;
    };
    static size_t slot(int32_t ticket) { return static_cast<uint32_t>(ticket) % 64; }

    // The image's buffer goes back to the pool now, not at the last release.
    void releaseImage() noexcept {
        for (auto& v : views_) v.release();
        if (image_) {
            if (ComPtr<IVexImage> image = image_.as<IVexImage>()) image->Dispose();
            image_.reset();
        }
    }

    // One KEY=VALUE through the FIFO's setting interfaces.
    void apply(const std::string& kv) {
        const ParsedSetting p = parseSetting(kv);
        const std::string& name = p.name;
        const std::string& text = p.text;
        const double value = p.value; // the server's units are the units typed
        if (name == "test-pattern")
            throw UsageError("--set test-pattern needs --via library (the server has no setting for it)");
        // The camera's range, in the unit the value was given in.
        if (ComPtr<IVexAcqSettingInfo> info = fifo_.as<IVexAcqSettingInfo>()) {
            VARIANT_BOOL present = VARIANT_FALSE;
            double lo = 0, hi = 0;
            if (succeeded(info->IsPresent(p.code, &present)) && present == VARIANT_TRUE &&
                succeeded(info->MinValue(p.code, &lo)) && succeeded(info->MaxValue(p.code, &hi)))
                checkSettingRange(p, lo, hi);
        }
        HRESULT hr = S_OK;
        auto absent = [&] { throw UsageError("the camera has no setting '" + name + "'"); };
        if (name == "timeout") {
            timeout_ = value;
            return;
        } else if (name == "exposure") {
            auto i = fifo_.as<IVexAcqExposure>();
            if (!i) absent();
            hr = i->put_Exposure(value);
        } else if (name == "settling") {
            auto i = fifo_.as<IVexAcqSettlingTime>();
            if (!i) absent();
            hr = i->put_SettlingTime(value);
        } else if (name == "contrast") {
            auto i = fifo_.as<IVexAcqContrast>();
            if (!i) absent();
            hr = i->put_Contrast(value);
        } else if (name == "brightness") {
            auto i = fifo_.as<IVexAcqBrightness>();
            if (!i) absent();
            hr = i->put_Brightness(value);
        } else if (name == "strobe" || name == "strobe-polarity") {
            auto i = fifo_.as<IVexAcqStrobe>();
            if (!i) absent();
            hr = name == "strobe" ? i->put_StrobeEnabled(value != 0 ? VARIANT_TRUE : VARIANT_FALSE)
                                  : i->put_StrobePulsePolarityHigh(value != 0 ? VARIANT_TRUE : VARIANT_FALSE);
        } else if (name == "strobe-duration") {
            auto i = fifo_.as<IVexAcqStrobePulseDuration>();
            if (!i) absent();
            hr = i->put_StrobePulseDuration(value);
        } else if (name == "strobe-delay") {
            auto i = fifo_.as<IVexAcqStrobeDelay>();
            if (!i) absent();
            hr = i->put_StrobeDelay(value);
        } else if (name == "bandwidth") {
            auto i = fifo_.as<IVexAcq1394DCAM>();
            if (!i) absent();
            hr = i->put_CameraBandwidth(value);
        }
        if (failed(hr)) throw UsageError(name + "=" + text + " refused: " + errorText(hr));
    }

    ComPtr<IVexAcqFifo> fifo_;
    ComPtr<IDispatch> image_;
    PixelViewLock views_[3];
    std::shared_ptr<std::atomic<int64_t>> overruns_ = std::make_shared<std::atomic<int64_t>>(0);
    ComPtr<IConnectionPoint> overrunPoint_;
    DWORD overrunCookie_ = 0;
    double timeout_ = 10;
    int32_t greyBits_ = 0; // the bits of the format's 16-bit grey values
    double sliceMs_ = kWaitSliceMs;
    int32_t lastTicket_ = 0;
    Stamp started_[64];
    Stamp completed_[64];
};

} // namespace

std::unique_ptr<GrabSource> makeServerSource(const SourceSetup& setup) {
    return std::make_unique<ServerSource>(setup);
}

} // namespace vexacq
