/*
 * Connects the handle-held FIFO front to its cc_AcqFifo implementation. The constructor binds the
 * property set to the implementation, and most operations are forwarded to it. The front also
 * keeps copies of the three info callbacks under a critical section so they can be read back. It
 * caches the module's setting information on first request. The typed fronts get their
 * implementation from the frame grabber's implementation, using their class's variant.
 */
#include "acq/fifo/acq_fifo.h"

#include "acq/board/frame_grabber.h"
#include "acq/vidfmt/video_format.h"

ccAcqFifo::ccAcqFifo(std::unique_ptr<cc_AcqFifo> impl, const ccStdVideoFormat* format, ccFrameGrabber* grabber)
    : impl_(std::move(impl)), format_(format), grabber_(grabber) {
    // The null check precedes props_.bind, so the property set is never bound to a missing
    // implementation.
    if (!impl_) throw CouldNotCreate();
    props_.bind(impl_.get());
}

ccAcqFifo::~ccAcqFifo() {
    // Tears down in reverse: the implementation's property query drops its pointer to props_,
    // props_ unbinds, and only then is the implementation destroyed.
    impl_->setProps(nullptr);
    props_.bind(nullptr);
    impl_.reset();
}

ccAcqPropertyQuery* ccAcqFifo::propertyQuery() {
    // Hands props_ over before each query so the returned query gives this front's members; the
    // query stays owned by the implementation.
    impl_->setProps(&props_);
    return impl_->propertyQuery();
}

ccAcqImagePtrh ccAcqFifo::completeAcq(CompleteArgs& args) { return impl_->completeAcq(args); }

bool ccAcqFifo::prepare(double seconds) { return prepare(nullptr, seconds); }

bool ccAcqFifo::prepare(std::u16string* message, double seconds) {
    // The implementation receives the seconds as a ccTimeout.
    ccTimeout timeout(seconds);
    return impl_->prepare(message, timeout);
}

void ccAcqFifo::setCompleteCallback(const ccAcqInfoCallbackPtrh& cb) {
    // The implementation is updated first, outside the lock; the stored copy only serves the
    // getters.
    impl_->setCompleteCallback(cb);
    ccCriticalSectionLock lock(callbacksLock_);
    complete_ = cb;
}

void ccAcqFifo::setMovePartCallback(const ccAcqInfoCallbackPtrh& cb) {
    impl_->setMovePartCallback(cb);
    ccCriticalSectionLock lock(callbacksLock_);
    movePart_ = cb;
}

void ccAcqFifo::setOverrunCallback(const ccAcqInfoCallbackPtrh& cb) {
    impl_->setOverrunCallback(cb);
    ccCriticalSectionLock lock(callbacksLock_);
    overrun_ = cb;
}

ccAcqInfoCallbackPtrh ccAcqFifo::completeCallback() const {
    ccCriticalSectionLock lock(callbacksLock_);
    return complete_;
}
ccAcqInfoCallbackPtrh ccAcqFifo::movePartCallback() const {
    ccCriticalSectionLock lock(callbacksLock_);
    return movePart_;
}
ccAcqInfoCallbackPtrh ccAcqFifo::overrunCallback() const {
    ccCriticalSectionLock lock(callbacksLock_);
    return overrun_;
}

const cc_SettingInfo* ccAcqFifo::settingInfo(int32_t code) {
    // call_once fills the list once even when first calls race. Later calls search linearly, so
    // with duplicate codes the first match wins. The returned pointer stays valid because info_ is
    // never changed again.
    std::call_once(infoOnce_, [this] {
        std::vector<cc_SettingInfo> list;
        impl_->fillSettingInfo(list);
        info_ = std::move(list);
    });
    for (const cc_SettingInfo& rec : info_)
        if (rec.code == code) return &rec;
    return nullptr;
}

namespace {

std::unique_ptr<cc_AcqFifo> typedImpl(const ccStdVideoFormat& format, ccFrameGrabber& grabber,
                                      ce_AcqFifoVariant variant) {
    // The grabber must already have an implementation. A null result from newAcqFifo reaches the
    // ccAcqFifo constructor, which throws CouldNotCreate.
    cc_FrameGrabber* impl = grabber.implementation();
    if (impl == nullptr) throw ccAcqFifoDefs::CouldNotCreate();
    return std::unique_ptr<cc_AcqFifo>(impl->newAcqFifo(*format.resolvedRecord(true), variant));
}

} // namespace

// Each expansion builds its implementation through typedImpl before the base constructor runs;
// only the addresses of format and grabber are kept.
#define VEX_STD_TYPED_FIFO_CTOR(Std, Base, variant)                                           \
    Std::Std(const ccStdVideoFormat& format, ccFrameGrabber& grabber)                         \
        : Base(typedImpl(format, grabber, variant), &format, &grabber) {}
VEX_STD_TYPED_FIFO_CTOR(ccStdGreyAcqFifo, ccGreyAcqFifo, ce_AcqFifoVariant::grey)
VEX_STD_TYPED_FIFO_CTOR(ccStdRGB16AcqFifo, ccRGB16AcqFifo, ce_AcqFifoVariant::rgb16)
VEX_STD_TYPED_FIFO_CTOR(ccStdRGB32AcqFifo, ccRGB32AcqFifo, ce_AcqFifoVariant::rgb32)
VEX_STD_TYPED_FIFO_CTOR(ccStd3PlaneAcqFifo, cc3PlaneAcqFifo, ce_AcqFifoVariant::threePlane)
#undef VEX_STD_TYPED_FIFO_CTOR

ccStdAcqFifo::ccStdAcqFifo(std::unique_ptr<cc_AcqFifo> impl, const ccStdVideoFormat& format, ccFrameGrabber& grabber,
                           int32_t pixelFormat)
    : ccAcqFifo(std::move(impl), &format, &grabber), code_(pixelFormat) {}
