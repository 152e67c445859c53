#pragma once
// cc_UnknownFrameGrabber: the frame-grabber implementation of every
// module-backed board. It holds the board's frame-grabber interface (23,
// required), its identity interface (116) and feature lists (113), and the
// module handle; it is owned by the board.
#include "acq/board/frame_grabber.h"
#include "acq/module/acq_module.h"

class cc_UnknownFrameGrabber : public cc_FrameGrabber {
public:
    // Throws ccUnknownFG::MissingFunctionality when the board object does
    // not answer 23.
    cc_UnknownFrameGrabber(const ccAcqModulePtrh& module, vexmod::ccIUnknown* boardObject);
    ~cc_UnknownFrameGrabber() override;

    int32_t numCameraPorts() override;
    int32_t numCameraPorts(const vexmod::cc_VidFmtRecord& format) override;
    // A cc_UnknownAcqFifo over a new FIFO object of the module.
    cc_AcqFifo* newAcqFifo(const vexmod::cc_VidFmtRecord& format, int32_t pixelKind) override;
    using cc_FrameGrabber::newAcqFifo;
    bool isSupported(const vexmod::cc_VidFmtRecord& format, int32_t pixelKind) override;
    bool boardFormatFlag() override;
    int32_t boardKind() override;
    void disconnect(bool on) override;
    std::u16string uniqueId() override;

    vexmod::ccIModFrameGrabber* frameGrabberInterface() const noexcept { return fg_.get(); }
    vexmod::ccIModFeatureLists* featureLists() const noexcept { return lists_.get(); }
    const ccAcqModulePtrh& module() const noexcept { return module_; }

private:
    ccAcqModulePtrh module_;
    ccModRef<vexmod::ccIModFrameGrabber> fg_;
    ccModRef<vexmod::ccIModBoardIdentity> identity_;
    ccModRef<vexmod::ccIModFeatureLists> lists_;
};
