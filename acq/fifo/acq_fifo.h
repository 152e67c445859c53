#pragma once
// ccAcqFifo: the queue through which a client acquires images from one
// camera port of one board in one video format. The client starts
// acquisitions with tickets of its choosing, the trigger model decides when
// each image is taken, and the client completes acquisitions in order,
// receiving each image over the module's memory without a copy. The front
// is a rep held by handles; it owns its implementation (cc_AcqFifo) and
// forwards every operation to it. The typed variants deliver one pel buffer
// type each; ccStdAcqFifo delivers acquired images of any pixel format.
#include <memory>
#include <mutex>
#include <vector>

#include "acq/fifo/acq_fifo_impl.h"
#include "acq/fifo/trigger_prop.h"
#include "acq/hyper/prop/acq_props.h"
#include "std/handle/ptr_handle.h"

class ccFrameGrabber;
class ccStdVideoFormat;

class ccAcqFifo : public virtual ccRepBase, public ccAcqFifoTypes, public ccAcqFifoDefs {
public:
    ~ccAcqFifo() override;
    ccAcqFifo(const ccAcqFifo&) = delete;
    ccAcqFifo& operator=(const ccAcqFifo&) = delete;

    // The acquired image of the next completion (an empty image when the
    // module delivered none).
    virtual ccAcqImagePtrh completeAcq(CompleteArgs& args);
    const ccStdVideoFormat* videoFormat() const noexcept { return format_; }
    ccFrameGrabber* frameGrabber() const noexcept { return grabber_; }
    // The library pixel format code the FIFO delivers.
    virtual int32_t pixelFormat() const = 0;

    bool start(int32_t ticket) { return impl_->start(ticket); }
    bool readyToPrepare(const void* portSpec) { return impl_->readyToPrepare(portSpec); }
    bool prepare(double seconds);
    bool prepare(std::u16string* message, double seconds);
    void flush() { impl_->flush(); }
    int32_t pendingAcqs() { return impl_->pendingAcqs(); }
    int32_t completedAcqs() { return impl_->completedAcqs(); }
    bool isBusy() { return impl_->isBusy(); }

    // Callbacks run on the module's threads; a null handle removes one.
    void setCompleteCallback(const ccAcqInfoCallbackPtrh& cb);
    void setMovePartCallback(const ccAcqInfoCallbackPtrh& cb);
    void setOverrunCallback(const ccAcqInfoCallbackPtrh& cb);
    ccAcqInfoCallbackPtrh completeCallback() const;
    ccAcqInfoCallbackPtrh movePartCallback() const;
    ccAcqInfoCallbackPtrh overrunCallback() const;

    // The module's limits and default for a setting code, or null when it
    // publishes none. The list is read once, on first use.
    const cc_SettingInfo* settingInfo(int32_t code);

    // The trigger property: model, enable, polarity and master (the trigger
    // member of the property set).
    ccTriggerProp& trigger() noexcept { return props_; }
    // The property set, bound to the implementation since construction.
    ccAnalogAcqProps& props() noexcept { return props_; }
    // Which property groups the FIFO offers, giving this FIFO's members.
    ccAcqPropertyQuery* propertyQuery();

    // The implementation (never null).
    cc_AcqFifo& impl() const noexcept { return *impl_; }

protected:
    // Takes the implementation (ccAcqFifo::CouldNotCreate when null).
    ccAcqFifo(std::unique_ptr<cc_AcqFifo> impl, const ccStdVideoFormat* format, ccFrameGrabber* grabber);

private:
    std::unique_ptr<cc_AcqFifo> impl_;
    const ccStdVideoFormat* format_;
    ccFrameGrabber* grabber_;
    ccAnalogAcqProps props_;
    mutable ccCriticalSection callbacksLock_;
    ccAcqInfoCallbackPtrh complete_, movePart_, overrun_;
    std::once_flag infoOnce_;
    std::vector<cc_SettingInfo> info_;
};
using ccAcqFifoPtrh = ccPtrHandle<ccAcqFifo>;

// The FIFO variant a typed front asks the frame grabber for.
enum class ce_AcqFifoVariant { grey, rgb16, rgb32, threePlane };

class ccGreyAcqFifo : public ccAcqFifo {
public:
    ccPelBuffer<unsigned char> completeBuffer(CompleteArgs& args) { return impl().completeGrey8(args); }
    int32_t pixelFormat() const override { return ccPixelFormat::grey8; }

protected:
    using ccAcqFifo::ccAcqFifo;
};

class ccRGB16AcqFifo : public ccAcqFifo {
public:
    ccPelBuffer<ccPackedRGB16Pel> completeBuffer(CompleteArgs& args) { return impl().completeRGB16(args); }
    int32_t pixelFormat() const override { return ccPixelFormat::packedRGB16; }

protected:
    using ccAcqFifo::ccAcqFifo;
};

class ccRGB32AcqFifo : public ccAcqFifo {
public:
    ccPelBuffer<ccPackedRGB32Pel> completeBuffer(CompleteArgs& args) { return impl().completeRGB32(args); }
    int32_t pixelFormat() const override { return ccPixelFormat::packedRGB32; }

protected:
    using ccAcqFifo::ccAcqFifo;
};

class cc3PlaneAcqFifo : public ccAcqFifo {
public:
    cc3PlanePelBuffer completeBuffer(CompleteArgs& args) { return impl().complete3Plane(args); }
    int32_t pixelFormat() const override { return ccPixelFormat::planar; }

protected:
    using ccAcqFifo::ccAcqFifo;
};

// The typed FIFOs a video format creates: each asks the frame grabber for an
// implementation of its variant (ccAcqFifo::CouldNotCreate when the frame
// grabber has none).
#define VEX_STD_TYPED_FIFO(Std, Base)                                              \
    class Std final : public Base {                                                \
    public:                                                                        \
        Std(const ccStdVideoFormat& format, ccFrameGrabber& grabber);              \
    }
VEX_STD_TYPED_FIFO(ccStdGreyAcqFifo, ccGreyAcqFifo);
VEX_STD_TYPED_FIFO(ccStdRGB16AcqFifo, ccRGB16AcqFifo);
VEX_STD_TYPED_FIFO(ccStdRGB32AcqFifo, ccRGB32AcqFifo);
VEX_STD_TYPED_FIFO(ccStd3PlaneAcqFifo, cc3PlaneAcqFifo);
#undef VEX_STD_TYPED_FIFO

// A FIFO for any other pixel format code: acquired images only.
class ccStdAcqFifo final : public ccAcqFifo {
public:
    ccStdAcqFifo(std::unique_ptr<cc_AcqFifo> impl, const ccStdVideoFormat& format, ccFrameGrabber& grabber,
                 int32_t pixelFormat);
    // Always empty: this FIFO delivers acquired images.
    ccPelBuffer<unsigned char> completeBuffer(CompleteArgs&) { return {}; }
    int32_t pixelFormat() const override { return code_; }

private:
    int32_t code_;
};
