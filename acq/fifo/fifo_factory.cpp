// Making FIFOs: the video format picks the FIFO class from the pixel
// format, the frame grabber implementation makes the implementation.
#include "acq/board/frame_grabber.h"
#include "acq/board/unknown_frame_grabber.h"
#include "acq/fifo/acq_fifo.h"
#include "acq/fifo/unknown_acq_fifo.h"
#include "acq/vidfmt/pixel_kinds.h"
#include "acq/vidfmt/video_format.h"

// The base frame grabber makes no FIFO for any pixel kind and always throws
// ccVideoFormatDefs::NotSupported; only an implementation that overrides this overload, such as
// cc_UnknownFrameGrabber below, can make one.
cc_AcqFifo* cc_FrameGrabber::newAcqFifo(const cc_VidFmtRecord&, int32_t) { throw ccVideoFormatDefs::NotSupported(); }

// Maps the variant to the integer pixel kind and forwards to the virtual overload: rgb16 gives 8,
// rgb32 gives 1, threePlane gives 2, and any other variant gives 0.
cc_AcqFifo* cc_FrameGrabber::newAcqFifo(const cc_VidFmtRecord& format, ce_AcqFifoVariant variant) {
    int32_t kind = 0;
    switch (variant) {
    case ce_AcqFifoVariant::rgb16: kind = 8; break;
    case ce_AcqFifoVariant::rgb32: kind = 1; break;
    case ce_AcqFifoVariant::threePlane: kind = 2; break;
    default: kind = 0; break;
    }
    return newAcqFifo(format, kind);
}

cc_AcqFifo* cc_UnknownFrameGrabber::newAcqFifo(const cc_VidFmtRecord& format, int32_t pixelKind) {
    return new cc_UnknownAcqFifo(*this, format, pixelKind);
}

ccAcqFifoPtrh ccStdVideoFormat::newAcqFifo(ccFrameGrabber& grabber, int32_t pelFormat) const {
    // -1 means the format's default pixel format. The support check below receives pelFormat
    // unchanged, -1 included, while the switch and the implementation use the resolved code.
    const int32_t code = pelFormat == -1 ? defaultPelFormat() : pelFormat;
    if (!isSupported(grabber, pelFormat)) throw NotSupported();
    // The four standard pixel formats get their own FIFO classes directly; any other code falls
    // through to a FIFO built on the grabber's implementation.
    switch (code) {
    case ccPixelFormat::grey8: return ccAcqFifoPtrh(new ccStdGreyAcqFifo(*this, grabber));
    case ccPixelFormat::packedRGB16: return ccAcqFifoPtrh(new ccStdRGB16AcqFifo(*this, grabber));
    case ccPixelFormat::packedRGB32: return ccAcqFifoPtrh(new ccStdRGB32AcqFifo(*this, grabber));
    case ccPixelFormat::planar: return ccAcqFifoPtrh(new ccStd3PlaneAcqFifo(*this, grabber));
    default: break;
    }
    cc_FrameGrabber* impl = grabber.implementation();
    // Without an implementation nothing can build the FIFO, so the caller gets
    // ccAcqFifoDefs::CouldNotCreate.
    if (impl == nullptr) throw ccAcqFifoDefs::CouldNotCreate();
    // The unique_ptr owns the implementation FIFO until ccStdAcqFifo takes it over, so it is
    // deleted if anything before the hand-over throws.
    std::unique_ptr<cc_AcqFifo> fifo(impl->newAcqFifo(*resolvedRecord(true), cfPixelKindOfCode(code)));
    return ccAcqFifoPtrh(new ccStdAcqFifo(std::move(fifo), *this, grabber, code));
}

// Without a pixel format a grey FIFO is made whenever the grabber supports either grey8 or bayer8.
ccAcqFifoPtrh ccStdVideoFormat::newAcqFifo(ccFrameGrabber& grabber) const {
    if (!isSupported(grabber, ccPixelFormat::grey8) && !isSupported(grabber, ccPixelFormat::bayer8))
        throw NotSupported();
    return ccAcqFifoPtrh(new ccStdGreyAcqFifo(*this, grabber));
}
