/*
 * Implements the 2400d acquisition FIFO object: cached properties that fire change events,
 * ticket-numbered start and completion, an Acquire that starts and then waits on its own
 * callbacks, setting information and companion sinks. Most members that reach the library FIFO do
 * so through fifo(), which throws kUnbound until bind has run. Tickets are issued under tickets_.
 * lastCompleted_ records the last ticket taken from the library, and completions that arrive out
 * of order wait in saved_ until they are asked for. Library callbacks capture only the shared
 * ccAcqCallbackContext, never the object.
 */
#include "automation/fifo/acq_fifo.h"

#include <cmath>
#include <limits>
#include <string>

#include "acq/board/frame_grabber.h"
#include "acq/board/link_device.h"
#include "acq/fifo/callback_wrap.h"
#include "acq/module/module_interface.h"
#include "acq/fifo/trigger_model.h"
#include "acq/hyper/prop/acq_property_query.h"
#include "acq/vidfmt/video_format.h"
#include "automation/fifo/checked_wait.h"
#include "platform/sync/wait.h"
#include "std/except/acq_errors.h"
#include "vexcore/image.h"

namespace vexauto {

namespace {

constexpr HRESULT kUnbound = rc::hr(rc::Unbound);
constexpr HRESULT kNoClientStart = rc::hr(rc::NoClientStart);
constexpr HRESULT kStartRefused = rc::hr(rc::StartRefused);
constexpr HRESULT kBadTicket = rc::hr(rc::BadTicket);
constexpr HRESULT kTicketGone = rc::hr(rc::TicketGone);
constexpr HRESULT kNothingOutstanding = rc::hr(rc::NothingOutstanding);
constexpr HRESULT kBadSpaceName = rc::hr(rc::BadSpaceName);
constexpr int32_t kAnyKind = 0xFFFE;
constexpr HRESULT kNotInTime = rc::hr(rc::NotInTime);
constexpr uint32_t kMsgTicketsUsedUp = rc::MsgTicketsUsedUp;
constexpr int32_t kLastTicket = 0x7FFFFFFF;
constexpr uint32_t kAcquireMark = 0x80000000u;
constexpr uint32_t kMsgEncoderPortOne = rc::MsgEncoderUsesPort;

ccErrorContext ctx(const char16_t* method) { return {&IVexAcqFifo::iid, method}; }

// A non-zero completion status as a result code and message (the first
// matching bit wins).
[[noreturn]] void throwStatus(const ccAcquireInfo& info) {
    const int32_t s = info.status;
    if (s & vexmod::kAcqTimedOut) throw ccCOMError(rc::hr(rc::NotInTime));
    if (s & vexmod::kAcqNoImageMemory) throw ccCOMError(rc::hr(rc::AcquisitionFailed));
    if (s & vexmod::kAcqTriggerTooFast) throw ccCOMError(rc::hr(rc::Overrun));
    if (s & vexmod::kAcqAborted) throw ccCOMError(rc::hr(rc::Incomplete));
    if (s & vexmod::kAcqHardwareError) {
        // Without a status text, the hardware error carries the detail converted to UTF-16.
        if (info.statusText.empty())
            throw ccCOMError(rc::hr(rc::FailedWithDetail), rc::FailedWithDetail, plat::toU16(info.statusDetail));
        throw ccCOMError(rc::hr(rc::FailedWithDetail), rc::MsgFailedWithText, info.statusText);
    }
    if (s & vexmod::kAcqCameraError) {
        if (info.statusText.empty()) throw ccCOMError(rc::hr(rc::CameraError));
        throw ccCOMError(rc::hr(rc::CameraError), rc::MsgCameraErrorWithText, info.statusText);
    }
    if (s & vexmod::kAcqEncoderError) throw ccCOMError(rc::hr(rc::NotConverted));
    if (s & vexmod::kAcqOverrun) throw ccCOMError(rc::hr(rc::Aborted));
    // Reached only when none of the bits tested above is set.
    throw ccCOMError(E_UNEXPECTED);
}

} // namespace

// -1 gives kAnyKind, 1 gives 1, any other listed code gives 2, and everything else gives 12. For
// example, 14 gives 2 and 3 gives 12.
int32_t CVexAcqFifo2400d::initialPixelFormat(int32_t c) {
    if (c == -1) return kAnyKind;
    switch (c) {
    case 1: case 2: case 13: case 14: case 16: case 17: case 18: case 19: break;
    default: return 12;
    }
    return (c == 1) ? 1 : 2;
}

CVexAcqFifo2400d::CVexAcqFifo2400d()
    : ccChangeEventImpl<CVexAcqFifo2400d>(this, IVexAcqFifoEvents::iid), events_(this),
      callbacks_(std::make_shared<ccAcqCallbackContext>(events_.poster())),
      movePart_(this, IVexAcqMovePartEvent::iid, this, kMovePartPoint),
      complete_(this, IVexAcqCompleteEvent::iid, this, kCompletePoint),
      overrun_(this, IVexAcqOverrunEvent::iid, this, kOverrunPoint) {
    // The change point comes first, then the three acquisition points in ccAcqPoint order.
    points_ = {&changePoint(), &movePart_, &complete_, &overrun_};
}

void CVexAcqFifo2400d::FinalRelease() {
    // While the object is still whole (the event thread may be counting it
    // for an item at this moment): callbacks first (module threads stop
    // posting), then the event thread; the library FIFO goes with the members.
    for (int32_t p = 0; p < 3; ++p) installCallback(p, false);
    events_.stop();
    // Slaves are released only after callbacks and the event thread have stopped.
    releaseSlaves();
}

CVexAcqFifo2400d::~CVexAcqFifo2400d() {
    events_.stop(); // done already when made as a component; idempotent
}

void CVexAcqFifo2400d::installCallback(int32_t point, bool on) {
    // Before bind, nothing is installed; bind installs callbacks for points that already have
    // listeners.
    if (!fifo_.isNull()) installCallbackOn(*fifo_, point, on);
}

void CVexAcqFifo2400d::installCallbackOn(ccAcqFifo& f, int32_t point, bool on) {
    // When on is false, cb stays empty and is what the library setter receives.
    ccAcqInfoCallbackPtrh cb;
    if (on) {
        // The lambda holds its own counted reference to the context, so a callback still running
        // keeps the context alive after the object is gone.
        std::shared_ptr<ccAcqCallbackContext> context = callbacks_;
        cb = cfMakeCallback1<const ccAcquireInfo&>(
            [context, point](const ccAcquireInfo& info) { context->onCallback(point, info); });
    }
    switch (point) {
    case kMovePartPoint: f.setMovePartCallback(cb); break;
    case kCompletePoint: f.setCompleteCallback(cb); break;
    // Any point other than move-part and complete, including overrun, sets the overrun callback.
    default: f.setOverrunCallback(cb); break;
    }
}

void CVexAcqFifo2400d::listenersChanged(int32_t point, bool any) { installCallback(point, any); }

void CVexAcqFifo2400d::fireQueued(DISPID id, const VARIANT* args, UINT count, int32_t point) {
    // Points outside 0..2 are ignored.
    if (point >= 0 && point < 3) acqPoint(point).deliver(id, args, count);
}

void CVexAcqFifo2400d::setCreationValues(int32_t port, int32_t numPorts, bool autoPrepare, int32_t pixelFormat) {
    port_ = port;
    numPorts_ = numPorts;
    autoPrepare_ = autoPrepare;
    pixelFormat_ = pixelFormat;
}

void CVexAcqFifo2400d::bind(ccAcqFifoPtrh fifo, IDispatch* board, std::u16string formatName, int32_t position) {
    fifo_ = std::move(fifo);
    board_ = ComPtr<IDispatch>(board);
    format_ = std::move(formatName);
    boardPosition_ = position;
    // Acquisitions are started by the client unless the model is changed.
    fifo_->trigger().setModel(ccTriggerModel::manualModel());
    triggerModel_ = 0;
    bindSettings();
    // Listeners advised before binding get their callbacks now.
    for (int32_t p = 0; p < 3; ++p)
        if (acqPoint(p).hasListeners()) installCallback(p, true);
}

ccAcqFifo& CVexAcqFifo2400d::fifo() const {
    if (fifo_.isNull()) throw ccCOMError(kUnbound);
    return *fifo_;
}

bool CVexAcqFifo2400d::clientStarts() const {
    // A null model counts as not client-started; only the manual and semi-automatic models let the
    // client start acquisitions.
    const ccTriggerModelPtrh& m = fifo_->trigger().model();
    if (m.isNull()) return false;
    return m->id() == ccTriggerModel::kManual || m->id() == ccTriggerModel::kSemiAutomatic;
}

// ---- plain properties ---------------------------------------------------------------

HRESULT CVexAcqFifo2400d::get_SelectedSpaceName(BSTR* name) { return textGet(name, spaceName_); }

HRESULT CVexAcqFifo2400d::put_SelectedSpaceName(BSTR name) {
    return ccGuard(ctx(u"put_SelectedSpaceName"), [&] {
        // A non-zero problem code becomes the message of kBadSpaceName, and the stored name is
        // left as it was.
        if (const uint32_t why = spaceNameProblem(bstrView(name))) throw ccCOMError(kBadSpaceName, why);
        spaceName_ = std::u16string(bstrView(name));
        // This cached BSTR is what completeAcquire gives each new image.
        spaceBstr_ = ComBstr(spaceName_);
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = name; // borrowed: the change copies what it keeps
        fireChange(dispid::SelectedSpaceName, v);
        return S_OK;
    });
}

HRESULT CVexAcqFifo2400d::get_CoordinateSpaceTree(IDispatch** tree) {
    if (!tree) return E_POINTER;
    return tree_.copyTo(tree);
}

HRESULT CVexAcqFifo2400d::putref_CoordinateSpaceTree(IDispatch* tree) {
    // Setting the same pointer again fires no change event.
    if (tree == tree_.get()) return S_OK;
    tree_ = ComPtr<IDispatch>(tree);
    fireChangeDispatch(dispid::CoordinateSpaceTree, tree);
    return S_OK;
}

HRESULT CVexAcqFifo2400d::get_TimeoutEnabled(VARIANT_BOOL* on) { return cachedGet(on, timeoutEnabled_); }

HRESULT CVexAcqFifo2400d::put_TimeoutEnabled(VARIANT_BOOL on) { return switchPut(timeoutEnabled_, on, dispid::TimeoutEnabled); }

HRESULT CVexAcqFifo2400d::get_PixelFormat(int32_t* format) { return cachedGet(format, pixelFormat_); }

HRESULT CVexAcqFifo2400d::put_PixelFormat(int32_t v) {
    return ccGuard(ctx(u"put_PixelFormat"), [&] {
        // 0xFFFF is replaced by AcquiredPixelFormat's answer, which is kAnyKind when unbound or
        // when the library reports -1; the checks below then apply to the result.
        if (v == 0xFFFF) {
            int32_t acquired = kAnyKind;
            AcquiredPixelFormat(&acquired);
            v = acquired;
        }
        // 5 is accepted only when the bound library FIFO itself reports 5; when unbound it is
        // always E_INVALIDARG.
        if (v == 5 && (fifo_.isNull() || fifo_->pixelFormat() != 5)) throw ccCOMError(E_INVALIDARG);
        // Only 1, 2, 5, 12 and kAnyKind survive.
        if (v != 1 && v != 2 && v != 5 && v != 12 && v != kAnyKind) throw ccCOMError(E_INVALIDARG);
        if (v != pixelFormat_) {
            pixelFormat_ = v;
            fireChangeI4(dispid::PixelFormat, v);
        }
        return S_OK;
    });
}

HRESULT CVexAcqFifo2400d::AcquiredPixelFormat(int32_t* format) {
    if (!format) return E_POINTER;
    const int32_t c = fifo_.isNull() ? -1 : fifo_->pixelFormat();
    *format = c == -1 ? kAnyKind : c;
    return S_OK;
}

HRESULT CVexAcqFifo2400d::get_Timeout(double* ms) { return cachedGet(ms, timeoutMs_); }

HRESULT CVexAcqFifo2400d::put_Timeout(double ms) {
    // Not greater than 0 (a NaN included): refused.
    if (!(ms > 0)) return reportError(ctx(u"put_Timeout"), E_INVALIDARG);
    if (ms != timeoutMs_) {
        timeoutMs_ = ms;
        fireChangeR8(dispid::Timeout, ms);
    }
    return S_OK;
}

HRESULT CVexAcqFifo2400d::get_CameraPort(int32_t* port) { return cachedGet(port, port_); }

HRESULT CVexAcqFifo2400d::put_CameraPort(int32_t port) {
    return ccGuard(ctx(u"put_CameraPort"), [&] {
        // The range check against numPorts_ comes first. An unchanged port then returns S_OK
        // without reaching fifo(), even when unbound.
        if (port < 0 || port >= numPorts_) throw ccCOMError(E_INVALIDARG);
        if (port == port_) return S_OK;
        ccAcqFifo& f = fifo();
        // A refusal from the library is E_INVALIDARG with the library's own
        // text after it.
        auto refused = [](const ccException& e) {
            reportException(ctx(u"put_CameraPort"), e);
            return ccCOMError(E_INVALIDARG, 0, {}, {}, {}, true);
        };
        ccAcqPropertyQuery* q = f.propertyQuery();
        if (!q || !q->hasCameraPortProp()) {
            // No camera-port member: the port names a link camera of the
            // board, which becomes the FIFO's camera location.
            auto* links = dynamic_cast<ccVexLinkFrameGrabber*>(f.frameGrabber());
            if (!links) throw ccCOMError(E_INVALIDARG);
            try {
                // The port becomes its decimal text, for example 2 becomes "2", widened character
                // by character to UTF-16.
                const std::string path = std::to_string(port);
                f.props().setCameraLocation(links->findCamera(std::u16string(path.begin(), path.end())));
            } catch (const ccException& e) {
                throw refused(e);
            }
        } else {
            // The second encoder port is wired to the second camera: port 0
            // cannot take it.
            if (hasSetting<vexcore::settingMaskBit<IVexAcqLineScan>>() && encoderPort_ == 1 && port == 0)
                throw ccCOMError(E_INVALIDARG, kMsgEncoderPortOne);
            try {
                f.props().setCameraPort(port);
            } catch (const ccException& e) {
                throw refused(e);
            }
        }
        // port_ changes only after the library accepted the port.
        port_ = port;
        // With auto-prepare on, the FIFO is prepared only when the library reports it ready; the
        // result of prepare is ignored.
        if (autoPrepare_ && f.readyToPrepare(nullptr)) f.prepare(0.0);
        fireChangeI4(dispid::CameraPort, port);
        return S_OK;
    });
}

HRESULT CVexAcqFifo2400d::get_FrameGrabber(IDispatch** board) {
    if (!board) return E_POINTER;
    return board_.copyTo(board);
}

HRESULT CVexAcqFifo2400d::get_VideoFormat(BSTR* name) { return textGet(name, format_); }

HRESULT CVexAcqFifo2400d::get_NumCameraPorts(int32_t* count) { return cachedGet(count, numPorts_); }

HRESULT CVexAcqFifo2400d::get_AutoPrepareEnabled(VARIANT_BOOL* on) { return cachedGet(on, autoPrepare_); }

HRESULT CVexAcqFifo2400d::put_AutoPrepareEnabled(VARIANT_BOOL on) { return switchPut(autoPrepare_, on, dispid::AutoPrepareEnabled); }

HRESULT CVexAcqFifo2400d::Prepare() {
    return ccGuard(ctx(u"Prepare"), [&] {
        (void)fifo().prepare(0.0); // the library's answer is not reported
        return S_OK;
    });
}

// ---- tickets --------------------------------------------------------------------------

HRESULT CVexAcqFifo2400d::StartAcquire(int32_t* ticket) {
    return ccGuard(ctx(u"StartAcquire"), [&] {
        ccAcqFifo& f = fifo();
        // Refused unless the trigger model lets the client start acquisitions.
        if (!clientStarts()) throw ccCOMError(kNoClientStart);
        // Mark 0 means the callbacks of this acquisition are posted as events, not queued for
        // Acquire.
        const int32_t t = issueTicket(f, 0);
        if (ticket) *ticket = t;
        return S_OK;
    });
}

int32_t CVexAcqFifo2400d::issueTicket(ccAcqFifo& f, uint32_t mark) {
    std::lock_guard g(tickets_);
    // nextTicket_ passes kLastTicket once ticket 0x7FFFFFFF has been issued. A restart needs
    // lastCompleted_ to have reached it, saved_ to be empty and the library to hold no pending or
    // completed acquisitions.
    if (nextTicket_ > kLastTicket) {
        // The numbering restarts at 1 only when nothing is outstanding: a
        // wrapped ticket would complete some other acquisition.
        if (lastCompleted_ < kLastTicket || !saved_.empty() || f.pendingAcqs() != 0 || f.completedAcqs() != 0)
            throw ccCOMError(kStartRefused, kMsgTicketsUsedUp);
        nextTicket_ = 1;
        lastCompleted_ = 0;
    }
    const int32_t t = static_cast<int32_t>(nextTicket_);
    // The mark sets bit 31 above the ticket. If start fails, nextTicket_ is left unchanged, so the
    // number is issued again next time.
    if (!f.start(static_cast<int32_t>(static_cast<uint32_t>(t) | mark))) throw ccCOMError(kStartRefused);
    ++nextTicket_;
    // Slaves acquire on this FIFO's triggers: their numbering follows.
    std::lock_guard links(masterLinksLock());
    for (ComPtr<IVexAcqFifo>& s : slaves_) {
        CVexAcqFifo2400d* slave = fromInterface(s.get());
        std::lock_guard g2(slave->tickets_);
        slave->nextTicket_ = nextTicket_;
    }
    return t;
}

ccAcqImagePtrh CVexAcqFifo2400d::completeOne(ccAcquireInfo& info) {
    ccAcqFifo::CompleteArgs args;
    // The library wants seconds, for example 2500 ms becomes 2.5; with the timeout disabled the
    // wait is unbounded.
    args.timeout = timeoutEnabled_ ? timeoutMs_ / 1000.0 : std::numeric_limits<double>::infinity();
    args.infoOut = &info;
    int32_t incomplete = 0;
    args.incompleteOut = &incomplete;
    ccAcqImagePtrh image = completeChecked(*fifo_, args);
    // Clears Acquire's bit 31, so the ticket compares with the issued number.
    info.ticket &= 0x7FFFFFFF;
    // The module said the acquisition did not complete: never a good image
    // (reported as an incomplete acquisition, rc::Incomplete).
    if (incomplete != 0 && info.status == 0) info.status = vexmod::kAcqAborted;
    return image;
}

HRESULT CVexAcqFifo2400d::CompleteAcquire(int32_t ticket, int32_t* used, int32_t* trigger, IDispatch** image) {
    return completeAcquire(u"CompleteAcquire", ticket, used, trigger, nullptr, image);
}

HRESULT CVexAcqFifo2400d::CompleteAcquireEx(int32_t t, int32_t* used, int32_t* trigger, int64_t* extra,
                                            IDispatch** image) {
    return completeAcquire(u"CompleteAcquireEx", t, used, trigger, extra, image);
}

// Both completions; a failure names the member the client called.
HRESULT CVexAcqFifo2400d::completeAcquire(const char16_t* method, int32_t t, int32_t* used, int32_t* trigger,
                                          int64_t* extra, IDispatch** image) {
    // A null image pointer fails before anything else. *image is cleared, so every failure leaves
    // it null.
    if (!image) return E_POINTER;
    *image = nullptr;
    return ccGuard(ctx(method), [&] {
        // Called only for its kUnbound throw.
        fifo();
        Saved got;
        // A ticket of -1 asks for the next available completion; any other value asks for that
        // ticket.
        if (t != -1) {
            bool fromLibrary = false;
            {
                std::lock_guard g(tickets_);
                // Tickets start at 1: 0 was never issued either.
                if (t < 1 || t >= nextTicket_) throw ccCOMError(kBadTicket);
                // Tickets above lastCompleted_ are still in the library. Those at or below it must
                // be waiting in saved_, or were already handed out, which gives kTicketGone.
                fromLibrary = t > lastCompleted_;
                if (!fromLibrary) {
                    auto it = saved_.find(t);
                    if (it == saved_.end()) throw ccCOMError(kTicketGone);
                    got = std::move(it->second);
                    saved_.erase(it);
                }
            }
            // Completes in library order until t appears, parking the others in saved_. For
            // example, asking for 5 with lastCompleted_ at 2 parks 3 and 4, then returns 5.
            while (fromLibrary) {
                Saved s;
                s.image = completeOne(s.info); // no lock held across the wait
                // A timed-out completion leaves lastCompleted_ alone and is returned, so
                // throwStatus reports NotInTime.
                if (s.info.status & vexmod::kAcqTimedOut) {
                    got = std::move(s);
                    break;
                }
                std::lock_guard g(tickets_);
                lastCompleted_ = s.info.ticket;
                if (s.info.ticket == t) {
                    got = std::move(s);
                    break;
                }
                saved_[s.info.ticket] = std::move(s);
            }
        } else {
            const bool client = clientStarts();
            bool fromLibrary = false;
            {
                std::lock_guard g(tickets_);
                // A parked completion is served before the library is asked.
                if (!saved_.empty()) {
                    got = std::move(saved_.begin()->second);
                    saved_.erase(saved_.begin());
                } else {
                    // With client starts, nothing is outstanding once every issued ticket is
                    // completed. For example, nextTicket_ 6 with lastCompleted_ 5 gives
                    // kNothingOutstanding.
                    if (client && lastCompleted_ >= nextTicket_ - 1) throw ccCOMError(kNothingOutstanding);
                    fromLibrary = true;
                }
            }
            if (fromLibrary) {
                got.image = completeOne(got.info);
                if (!(got.info.status & vexmod::kAcqTimedOut)) {
                    std::lock_guard g(tickets_);
                    ++lastCompleted_;
                    // Without client starts, no ticket was issued for this acquisition, so
                    // numbering advances here instead.
                    if (!client) ++nextTicket_;
                }
            }
        }
        // Any non-zero status is thrown; the image, if any, is dropped.
        if (got.info.status != 0) throwStatus(got.info);
        // The image object is built with the pixel format current at completion time.
        ComPtr<IDispatch> made = got.image.isNull() ? nullptr : makeImageObject(*got.image, pixelFormat_);
        if (made) {
            ComPtr<IVexImage> common = made.as<IVexImage>();
            if (common) {
                common->put_SelectedSpaceName(spaceBstr_.get());
                // Each image gets its own copy of the stored tree.
                if (tree_) {
                    const HRESULT hr = common->putref_CoordinateSpaceTree(treeCopy().get());
                    if (failed(hr)) throw ccCOMError(hr, 0, {}, {}, {}, true);
                }
            }
        }
        // The outputs are written only on success.
        if (used) *used = got.info.ticket;
        if (trigger) *trigger = got.info.triggerNumber;
        if (extra) *extra = got.info.extraValue;
        *image = made.detach();
        return S_OK;
    });
}

ComPtr<IVexCoordSpaceTree> CVexAcqFifo2400d::treeCopy() const {
    ComPtr<IVexObject> source;
    // The stored tree must support IVexObject to be cloned, and its clone must support
    // IVexCoordSpaceTree.
    if (failed(tree_->QueryInterface(IVexObject::iid, source.putVoid())) || !source) throw ccCOMError(E_NOINTERFACE);
    ComPtr<IVexObject> copy;
    const HRESULT hr = source->Clone(copy.put());
    if (failed(hr)) throw ccCOMError(hr, 0, {}, {}, {}, true);
    ComPtr<IVexCoordSpaceTree> tree;
    if (!copy || failed(copy->QueryInterface(IVexCoordSpaceTree::iid, tree.putVoid())) || !tree)
        throw ccCOMError(E_NOINTERFACE);
    return tree;
}

HRESULT CVexAcqFifo2400d::Flush() {
    return ccGuard(ctx(u"Flush"), [&] {
        // The library is flushed first. Then saved_ is emptied and lastCompleted_ is set so that
        // every issued ticket counts as done. Finally the callback queues and skip counters are
        // reset.
        fifo().flush();
        {
            std::lock_guard g(tickets_);
            saved_.clear();
            lastCompleted_ = nextTicket_ - 1;
        }
        callbacks_->reset();
        // FlushEvent is delivered only when the change point has listeners.
        if (changePoint().hasListeners()) changePoint().deliver(dispid::FlushEvent, nullptr, 0);
        return S_OK;
    });
}

HRESULT CVexAcqFifo2400d::GetFifoState(int32_t* pending, int32_t* ready, VARIANT_BOOL* busy) {
    return ccGuard(ctx(u"GetFifoState"), [&] {
        ccAcqFifo& f = fifo();
        if (pending) *pending = f.pendingAcqs();
        size_t saved = 0;
        {
            std::lock_guard g(tickets_);
            saved = saved_.size();
        }
        // Ready counts parked completions plus those still held by the library.
        if (ready) *ready = static_cast<int32_t>(saved) + f.completedAcqs();
        if (busy) *busy = f.isBusy() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

CVexAcqFifo2400d::Wait CVexAcqFifo2400d::waitRecord(int32_t point, bool alsoComplete, int32_t* which,
                                                    uint32_t timeoutMs) {
    // The second handle is always the complete signal; it is waited on only with alsoComplete.
    const plat::Handle handles[2] = {callbacks_->signal(point), callbacks_->signal(kCompletePoint)};
    const uint32_t r = waitAnyChecked(handles, alsoComplete ? 2 : 1, timeoutMs);
    if (r == plat::waitTimeout) return Wait::timedOut;
    // Any index past the handles waited on counts as a failure.
    if (r >= (alsoComplete ? 2u : 1u)) return Wait::failed;
    *which = r == 0 ? point : kCompletePoint;
    return Wait::signalled;
}

HRESULT CVexAcqFifo2400d::Acquire(int32_t* trigger, IDispatch** image) {
    if (!image) return E_POINTER;
    *image = nullptr;
    int32_t ticket = 0;
    const HRESULT hr = ccGuard(ctx(u"Acquire"), [&] {
        ccAcqFifo& f = fifo();
        if (!clientStarts()) throw ccCOMError(kNoClientStart);
        // Listener counts are read once, before the start; they decide which waits follow.
        const bool m = movePart_.listenerCount() > 0;
        const bool c = complete_.listenerCount() > 0;
        // Bit 31 marks the acquisition as Acquire's: its callbacks are
        // queued for the waits below instead of posted.
        ticket = issueTicket(f, kAcquireMark);
        uint32_t limit = plat::infinite;
        // Rounded up to whole milliseconds, for example 10.2 becomes 11, and capped at 4294967294.
        if (timeoutEnabled_) limit = static_cast<uint32_t>(std::min(std::ceil(timeoutMs_), 4294967294.0));
        // Waits for this acquisition's record of a point (or, with
        // alsoComplete, its complete record first) and posts it. Records of
        // other acquisitions met on the way (late ones of an earlier
        // Acquire) are posted as the events they are.
        auto awaitOwn = [&](int32_t point, bool alsoComplete, uint32_t ms, int32_t* which) {
            for (;;) {
                const Wait w = waitRecord(point, alsoComplete, which, ms);
                if (w != Wait::signalled) return w;
                ccAcquireInfo info;
                if (!callbacks_->take(*which, info)) continue; // dropped by a flush meanwhile
                callbacks_->post(*which, info);
                // Queued tickets have bit 31 already cleared by onCallback, so they compare with
                // the issued ticket.
                if (info.ticket == ticket) return w;
            }
        };
        bool completed = false;
        if (m) {
            int32_t which = kMovePartPoint;
            Wait w = awaitOwn(kMovePartPoint, c, limit, &which);
            // If move-part timed out but this acquisition's complete record is already queued,
            // that record is taken instead.
            if (w == Wait::timedOut && c && callbacks_->queued(kCompletePoint))
                w = awaitOwn(kCompletePoint, false, limit, &which);
            if (w == Wait::timedOut) {
                // Late records of this acquisition are posted as events.
                callbacks_->giveUp(true, c);
                throw ccCOMError(kNotInTime);
            }
            if (w == Wait::failed) throw ccCOMError(E_FAIL);
            if (which == kCompletePoint) {
                // The move-part record did not come first: when it comes it
                // is an event, not a record for the next Acquire.
                callbacks_->giveUp(true, false);
                completed = true;
            }
        }
        // With no listeners on either point, nothing is waited on here; completeAcquire then waits
        // in the library with its own timeout.
        if (c && !completed) {
            int32_t which = kCompletePoint;
            const Wait w = awaitOwn(kCompletePoint, false, limit, &which);
            if (w == Wait::timedOut) {
                callbacks_->giveUp(false, true);
                throw ccCOMError(kNotInTime);
            }
            if (w == Wait::failed) throw ccCOMError(E_FAIL);
        }
        return S_OK;
    });
    // A start or wait failure is returned as it is, and the issued ticket stays outstanding.
    if (failed(hr)) return hr;
    // A completion failure names the member the client called.
    return completeAcquire(u"Acquire", ticket, nullptr, trigger, nullptr, image);
}

HRESULT CVexAcqFifo2400d::CreateEventSink(BSTR text, IUnknown** sink) {
    if (!sink) return E_POINTER;
    *sink = nullptr;
    const HRESULT hr = events_.createInApartment(text, sink);
    // Only failures are reported with this member's context.
    if (failed(hr)) return reportError(ctx(u"CreateEventSink"), hr);
    return hr;
}

// ---- setting information -------------------------------------------------------------

HRESULT CVexAcqFifo2400d::IsPresent(int32_t c, VARIANT_BOOL* present) {
    // A null out pointer returns S_OK and writes nothing.
    if (!present) return S_OK;
    return ccGuard({&IVexAcqSettingInfo::iid, u"IsPresent"}, [&] {
        *present = (!fifo_.isNull() && fifo_->settingInfo(c)) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

HRESULT CVexAcqFifo2400d::settingValue(int32_t c, double* value, const char16_t* method,
                                       double cc_SettingInfo::*field) {
    return ccGuard({&IVexAcqSettingInfo::iid, method}, [&] {
        const cc_SettingInfo* info = fifo().settingInfo(c);
        // The member pointer selects which setting field is read; an unknown setting reads as 0.0.
        if (value) *value = info ? info->*field : 0.0;
        return S_OK;
    });
}
HRESULT CVexAcqFifo2400d::DefaultValue(int32_t c, double* v) {
    return settingValue(c, v, u"DefaultValue", &cc_SettingInfo::defaultValue);
}
HRESULT CVexAcqFifo2400d::MinValue(int32_t c, double* v) { return settingValue(c, v, u"MinValue", &cc_SettingInfo::minimum); }
HRESULT CVexAcqFifo2400d::MaxValue(int32_t c, double* v) { return settingValue(c, v, u"MaxValue", &cc_SettingInfo::maximum); }

// A point's managed sink is this object's companion: adding it makes the
// companion if there is none yet (E_FAIL without a companion runtime).
HRESULT CVexAcqFifo2400d::companionSink(int32_t point, bool add, const char16_t* method) {
    return ccGuard({&IVexAcqFifoInternal::iid, method}, [&] {
        ccFGConnectionPoint& p = acqPoint(point);
        if (!add) {
            // Removing when no managed sink is set does nothing.
            if (p.managedSink() == 0) return S_OK;
            p.setManagedSink(0);
            // The callback is removed only if no other listener remains.
            if (!p.hasListeners()) installCallback(point, false);
            return S_OK;
        }
        int32_t id = 0;
        HRESULT hr = GetImpl(&id);
        // A failure from GetImpl is passed on with its own result code.
        if (failed(hr)) throw ccCOMError(hr, 0, {}, {}, {}, true);
        // The event thread must be running before a callback can post to the companion.
        hr = events_.ensureStarted();
        if (failed(hr)) throw ccCOMError(hr);
        // Measured before the managed sink is set, so the callback is installed only when the
        // point had no listener before.
        const bool first = !p.hasListeners();
        p.setManagedSink(id);
        if (first) installCallback(point, true);
        return S_OK;
    });
}
HRESULT CVexAcqFifo2400d::AddDotNetMovePartSink() { return companionSink(kMovePartPoint, true, u"AddDotNetMovePartSink"); }
HRESULT CVexAcqFifo2400d::AddDotNetCompleteSink() { return companionSink(kCompletePoint, true, u"AddDotNetCompleteSink"); }
HRESULT CVexAcqFifo2400d::AddDotNetOverrunSink() { return companionSink(kOverrunPoint, true, u"AddDotNetOverrunSink"); }
HRESULT CVexAcqFifo2400d::RemoveDotNetMovePartSink() {
    return companionSink(kMovePartPoint, false, u"RemoveDotNetMovePartSink");
}
HRESULT CVexAcqFifo2400d::RemoveDotNetCompleteSink() {
    return companionSink(kCompletePoint, false, u"RemoveDotNetCompleteSink");
}
HRESULT CVexAcqFifo2400d::RemoveDotNetOverrunSink() {
    return companionSink(kOverrunPoint, false, u"RemoveDotNetOverrunSink");
}

} // namespace vexauto
