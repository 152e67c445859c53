/*
 * Forwards a module-backed board's frame-grabber queries to the module's interfaces and passes
 * each returned status to the module's check. The constructor takes the frame-grabber and identity
 * interfaces from the board object and the feature lists from the frame-grabber interface; only
 * the frame-grabber interface is required. Calls that need the identity or board-kind interface
 * return empty values when it is absent.
 */
#include "acq/board/unknown_frame_grabber.h"

#include "acq/module/module_text.h"
#include "std/except/errors.h"

using namespace vexmod;

// Asks about kPixelKindNone; an unsupported format reports zero ports without calling
// numCameraPorts.
int32_t cc_FrameGrabber::numCameraPortsIfSupported(const cc_VidFmtRecord& format) {
    return isSupported(format, kPixelKindNone) ? numCameraPorts(format) : 0;
}

cc_UnknownFrameGrabber::cc_UnknownFrameGrabber(const ccAcqModulePtrh& module, ccIUnknown* boardObject)
    : module_(module),
      fg_(cfModQuery<ccIModFrameGrabber>(boardObject, kIdFrameGrabber)),
      identity_(cfModQuery<ccIModBoardIdentity>(boardObject, kIdBoardIdentity)) {
    if (!fg_) throw ccUnknownFGDefs::MissingFunctionality();
    // Queried from the frame-grabber interface, so it must follow the check on fg_.
    lists_ = cfModQuery<ccIModFeatureLists>(fg_.get(), kIdFeatureLists);
}

cc_UnknownFrameGrabber::~cc_UnknownFrameGrabber() {
    fg_.reset();
    identity_.reset();
    lists_.reset();
}

int32_t cc_UnknownFrameGrabber::numCameraPorts() {
    int32_t n = 0;
    module_->check(fg_->numCameraPorts(&n));
    return n;
}

int32_t cc_UnknownFrameGrabber::numCameraPorts(const cc_VidFmtRecord& format) {
    int32_t n = 0;
    module_->check(fg_->numCameraPortsFor(&format, &n));
    return n;
}

bool cc_UnknownFrameGrabber::isSupported(const cc_VidFmtRecord& format, int32_t pixelKind) {
    int32_t out = 0;
    // With a FIFO factory the module answers for any pixel kind; the factory reference is held
    // only for this call.
    if (auto factory = cfModQuery<ccIModFifoFactory>(fg_.get(), kIdFifoFactory)) {
        module_->check(factory->isSupported(&format, pixelKind, &out));
        return out != 0;
    }
    // Without interface 49 the module can only be asked about its default kind.
    if (pixelKind != 0 && pixelKind != kPixelKindNone) return false;
    // Only kinds 0 and kPixelKindNone reach the frame grabber's own check.
    module_->check(fg_->isSupported(&format, &out));
    return out != 0;
}

bool cc_UnknownFrameGrabber::boardFormatFlag() {
    int32_t flag = 0;
    module_->check(fg_->boardFormatFlag(&flag));
    return flag != 0;
}

int32_t cc_UnknownFrameGrabber::boardKind() {
    auto kind = cfModQuery<ccIModBoardKind>(fg_.get(), kIdBoardKind);
    // -2 marks a module with no board-kind interface.
    if (!kind) return -2;
    int32_t k = -2;
    module_->check(kind->kind(&k));
    return k;
}

void cc_UnknownFrameGrabber::disconnect(bool on) {
    // Without the identity interface this is a silent no-op.
    if (!identity_) return;
    module_->check(identity_->disconnect(on ? 1 : 0));
}

std::u16string cc_UnknownFrameGrabber::uniqueId() {
    if (!identity_) return {};
    // The reader reports the module status through status rather than throwing, so check runs
    // after the text is read.
    int32_t status = kModOk;
    std::u16string id = cfReadFixedText([&](int32_t* n, char16_t* b) { return identity_->uniqueId(n, b); }, &status);
    module_->check(status);
    return id;
}
