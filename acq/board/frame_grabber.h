#pragma once
// ccFrameGrabber: the face of a board through which video formats are
// tested (and FIFOs created). Its implementation, cc_FrameGrabber, is made on
// first use by createImpl(); the module-backed one is cc_UnknownFrameGrabber.
#include <atomic>
#include <cstdint>
#include <string>

#include "acq/module/module_interface.h"
#include "std/except/errors.h"

class ccStdVideoFormat;
class cc_AcqFifo;
enum class ce_AcqFifoVariant;

class cc_FrameGrabber {
public:
    virtual int32_t numCameraPorts() = 0;                                        // 0
    virtual ~cc_FrameGrabber() = default;                                        // 1
    // A new FIFO implementation for the format in the module pixel kind,
    // owned by the caller. The base cannot make one: ccVideoFormat::NotSupported.
    virtual cc_AcqFifo* newAcqFifo(const vexmod::cc_VidFmtRecord& format, int32_t pixelKind); // 9
    // The same for a typed FIFO: grey asks pixel kind 0, RGB16 8, RGB32 1,
    // three-plane 2.
    cc_AcqFifo* newAcqFifo(const vexmod::cc_VidFmtRecord& format, ce_AcqFifoVariant variant); // 10
    virtual int32_t numCameraPorts(const vexmod::cc_VidFmtRecord& format) = 0;   // 11
    // Slot 17 with pixel kind -1; when true slot 11, else 0.
    virtual int32_t numCameraPortsIfSupported(const vexmod::cc_VidFmtRecord& format); // 12
    virtual void notify14() {}                                                   // 14
    virtual bool query15() const { return false; }                               // 15
    // Per-board support test of the base's isSupported for kinds 0 and -1.
    virtual bool boardSupports(const vexmod::cc_VidFmtRecord&) const { return false; } // 16
    // pixelKind -1: any kind.
    virtual bool isSupported(const vexmod::cc_VidFmtRecord& format, int32_t pixelKind) = 0; // 17
    // The board lists only video formats read from camera configuration files.
    virtual bool boardFormatFlag() = 0;                                          // 18
    // Keeps the format out of the board's list.
    virtual bool hidesFormat(const vexmod::cc_VidFmtRecord&) const { return false; } // 19
    virtual int32_t boardKind() = 0;                                             // 20
    virtual void disconnect(bool on) = 0;                                        // 21
    virtual std::u16string uniqueId() = 0;                                       // 22
    virtual void notify23() {}                                                   // 23
};

class ccFrameGrabber {
public:
    virtual bool query() const { return false; }
    virtual ~ccFrameGrabber();
    // The implementation, made on first use (boards with a deferred set-up
    // run it here).
    virtual cc_FrameGrabber* createImpl() = 0;

    // Front operations; each reaches the implementation.
    int32_t numCameraPorts();
    bool boardFormatFlag();
    void disconnect(bool on);
    std::u16string uniqueId();
    int32_t boardKind();
    bool isSupported(const vexmod::cc_VidFmtRecord& format, int32_t pixelKind);
    int32_t numCameraPortsIfSupported(const vexmod::cc_VidFmtRecord& format);
    // Format-level fronts: 0 / false when the per-board registry limits
    // exclude the format or there is no implementation. pixelFormat is a
    // library pixel code (-1: any).
    int32_t numCameraPorts(const ccStdVideoFormat& format);
    bool isSupported(const ccStdVideoFormat& format, int32_t pixelFormat);
    // Supported for 8-bit grey (code 1) or 8-bit raw (code 5).
    bool isSupportedForGrey(const ccStdVideoFormat& format);
    // The implementation (after any deferred set-up), or null.
    cc_FrameGrabber* implementation() { return impl(); }

protected:
    ccFrameGrabber() = default;
    cc_FrameGrabber* impl();
    // Takes the implementation; owned: deleted with the frame grabber.
    void setImpl(cc_FrameGrabber* impl, bool owns) {
        impl_ = impl;
        ownsImpl_ = owns;
    }
    void dropImpl();

private:
    cc_FrameGrabber* impl_ = nullptr;
    bool ownsImpl_ = false;
    std::atomic<bool> spare_{false}; // written by every impl(): several threads may ask at once
};
