#pragma once
// Acquired images: the delivered pels of one acquisition in the layout the
// camera and board produced, named by a pixel format code (1..19). The raw
// buffer wraps the delivered memory without copying; the client asks for
// the pel buffer type it wants and gets the raw buffer itself when the
// layout matches, else a conversion into a new root (alignment 32).
#include <cstdint>
#include <memory>

#include "std/except/acq_errors.h"
#include "std/pelbuf/frame_blocks.h"
#include "std/pelbuf/pel_buffer.h"

namespace ccPixelFormat {
constexpr int32_t grey8 = 1, grey16 = 2, packedRGB16 = 3, packedRGB32 = 4, bayer8 = 5, bayer16 = 6, uyyvyy = 7,
                  uyvy = 8, uyv = 9, rgb24 = 10, rgb48 = 11, planar = 12, grey10 = 13, grey12 = 14, bgr24 = 15,
                  grey16BigEndian = 16, grey14 = 17, grey10Packed = 18, grey12Packed = 19;
}

// One acquired image's implementation; owned by its ccAcqImage. Both come
// from a FIFO's frame blocks when made during its completion.
class cc_AcqImage : public ccFrameAllocated {
public:
    virtual ~cc_AcqImage() = default;
    // True for an unbound image, the own code, and (not for Bayer 16-bit)
    // codes 1, 2, 3, 4 and 12.
    virtual bool canConvertTo(int32_t code) const;
    bool isBound() const { return rawBuffer().isBound(); }
    int32_t width() const { return rawBuffer().width(); }
    int32_t height() const { return rawBuffer().height(); }
    int32_t alignment() const { return isBound() ? rawBuffer().root().alignment() : 0; }
    int32_t pitch() const { return isBound() ? rawBuffer().root().pitch() : 0; }
    int32_t acquiredFormat() const noexcept { return code_; }
    bool isRemote() const noexcept { return false; }

    virtual ccPelBuffer<unsigned char> asGrey8() const = 0;
    virtual cc3PlanePelBuffer asPlanar() const = 0;
    // Default: asGrey8 widened.
    virtual ccPelBuffer<unsigned short> asGrey16() const;
    // Defaults: asPlanar, then the three-plane packing.
    virtual ccPelBuffer<ccPackedRGB16Pel> asPackedRGB16() const;
    virtual ccPelBuffer<ccPackedRGB32Pel> asPackedRGB32() const;
    virtual const cc_PelBuffer& rawBuffer() const = 0;

protected:
    explicit cc_AcqImage(int32_t code) : code_(code) {}

private:
    int32_t code_;
};

class ccAcqImage : public virtual ccRepBase, public ccAcqImageDefs, public ccFrameAllocated {
public:
    // A byte buffer and a code of 1, 2, 5..11 or 13..19 (any other:
    // ccAcqImage::NotSupported with an empty text). A raw window that breaks
    // the code's width rule: ccAcqImage::NotSupported "Invalid Image Width".
    ccAcqImage(const ccPelBuffer<unsigned char>& raw, int32_t code);
    explicit ccAcqImage(const ccPelBuffer<ccPackedRGB16Pel>& raw);
    explicit ccAcqImage(const ccPelBuffer<ccPackedRGB32Pel>& raw);
    explicit ccAcqImage(const cc3PlanePelBuffer& raw);
    // No implementation: every conversion gives an unbound buffer.
    ccAcqImage();
    ~ccAcqImage() override;

    bool canConvertTo(int32_t code) const { return impl_ ? impl_->canConvertTo(code) : false; }
    bool isBound() const { return impl_ && impl_->isBound(); }
    int32_t width() const { return impl_ ? impl_->width() : 0; }
    int32_t height() const { return impl_ ? impl_->height() : 0; }
    int32_t acquiredFormat() const { return impl_ ? impl_->acquiredFormat() : 0; }
    ccPelBuffer<unsigned char> asGrey8() const;
    ccPelBuffer<unsigned short> asGrey16() const;
    ccPelBuffer<ccPackedRGB16Pel> asPackedRGB16() const;
    ccPelBuffer<ccPackedRGB32Pel> asPackedRGB32() const;
    cc3PlanePelBuffer asPlanar() const;
    // The raw buffer; null without implementation.
    const cc_PelBuffer* rawBuffer() const { return impl_ ? &impl_->rawBuffer() : nullptr; }

private:
    std::unique_ptr<cc_AcqImage> impl_;
};

using ccAcqImagePtrh = ccPtrHandle<ccAcqImage>;

// The pels (not bytes) that a raw row of rawWidth bytes holds for a byte
// code, and whether rawWidth keeps the code's width rule.
int32_t cfAcqImagePels(int32_t code, int32_t rawWidth);
bool cfAcqImageWidthOk(int32_t code, int32_t rawWidth);
