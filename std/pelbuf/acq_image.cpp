/*
 * Wraps one acquisition's raw buffer in an implementation picked by the constructor overload: byte
 * buffers with a pixel format code, 16- or 32-bit packed RGB, or three planes. Each implementation
 * gives back its raw buffer where the requested layout matches it, and otherwise converts row by
 * row through the cvt kernels into a new buffer aligned to 32 that keeps the raw window's offset.
 * Conversions an implementation does not provide fall back to the base defaults: 16-bit grey is
 * asGrey8 widened, and packed RGB is asPlanar packed. An unbound raw buffer gives unbound results,
 * and Bayer 16-bit and unsupported requests throw NotSupported. The width rules convert raw row
 * bytes into pels and check that a row holds whole groups.
 */
#include "std/pelbuf/acq_image.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "std/pelbuf/convert/bayer.h"
#include "std/pelbuf/convert/kernels.h"

namespace {

using namespace ccPixelFormat;

// Every converted buffer gets this alignment.
constexpr int32_t kConvertAlignment = 32;

// The converted buffer carries the source's offset, so its window sits at the same coordinates as
// the source window.
template <class T>
ccPelBuffer<T> newBuffer(int32_t width, int32_t height, int32_t offsetX, int32_t offsetY) {
    ccPelBuffer<T> b(width, height, kConvertAlignment);
    b.setOffset(offsetX, offsetY);
    return b;
}

// Same as newBuffer, for three planes of one width, height and offset.
cc3PlanePelBuffer newPlanes(int32_t width, int32_t height, int32_t offsetX, int32_t offsetY) {
    cc3PlanePelBuffer b(width, height, kConvertAlignment);
    b.setOffset(offsetX, offsetY);
    return b;
}

// Row y (0-based within the window) of a buffer's window.
template <class T>
const T* windowRow(const ccPelBuffer<T>& b, int32_t y) {
    // y counts from the window's top; the buffer's y offset turns it into the row index that
    // rowPointer takes.
    return b.rowPointer(b.offsetY() + y);
}
template <class T>
T* windowRow(ccPelBuffer<T>& b, int32_t y) {
    return b.rowPointer(b.offsetY() + y);
}

// Copies each grey row unchanged into all three planes, so every pel has r = g = b; a row copies
// width bytes.
cc3PlanePelBuffer planesFromGrey(const ccPelBuffer<unsigned char>& grey) {
    cc3PlanePelBuffer out = newPlanes(grey.width(), grey.height(), grey.offsetX(), grey.offsetY());
    for (int32_t y = 0; y < grey.height(); ++y)
        for (int i = 0; i < 3; ++i)
            std::memcpy(out.rowPointer(i, out.offsetY() + y), windowRow(grey, y), static_cast<size_t>(grey.width()));
    return out;
}

// Weighted grey of the three planes, row by row; the planes' client transform is copied to the
// grey buffer.
ccPelBuffer<unsigned char> greyFromPlanes(const cc3PlanePelBuffer& planes) {
    auto out = newBuffer<unsigned char>(planes.width(), planes.height(), planes.offsetX(), planes.offsetY());
    for (int32_t y = 0; y < planes.height(); ++y) {
        const int32_t iy = planes.offsetY() + y;
        cvt::planesToGrey8(planes.rowPointer(0, iy), planes.rowPointer(1, iy), planes.rowPointer(2, iy),
                           windowRow(out, y), static_cast<size_t>(planes.width()));
    }
    out.setClientTransform(planes.clientTransform().xform());
    return out;
}

// Pack is a row kernel taking the three plane rows, a destination row and a pel count, as
// planesToRgb16 and planesToRgb32 do.
template <class T, class Pack>
ccPelBuffer<T> packPlanes(const cc3PlanePelBuffer& planes, Pack pack) {
    auto out = newBuffer<T>(planes.width(), planes.height(), planes.offsetX(), planes.offsetY());
    for (int32_t y = 0; y < planes.height(); ++y) {
        const int32_t iy = planes.offsetY() + y;
        pack(planes.rowPointer(0, iy), planes.rowPointer(1, iy), planes.rowPointer(2, iy), windowRow(out, y),
             static_cast<size_t>(planes.width()));
    }
    return out;
}

// The values are not scaled: 8-bit 200 becomes 16-bit 200.
ccPelBuffer<unsigned short> widen(const ccPelBuffer<unsigned char>& grey) {
    auto out = newBuffer<unsigned short>(grey.width(), grey.height(), grey.offsetX(), grey.offsetY());
    for (int32_t y = 0; y < grey.height(); ++y)
        cvt::grey8ToGrey16(windowRow(grey, y), windowRow(out, y), static_cast<size_t>(grey.width()));
    return out;
}

// Thrown with an empty text for Bayer 16-bit and for codes that have no conversion.
[[noreturn]] void notSupported() { throw ccAcqImageDefs::NotSupported(u""); }

// --- Byte images (codes 1, 2, 5..11, 13..19) ------------------------------------

class cc_ByteAcqImage : public cc_AcqImage {
public:
    // The width is checked only on a bound buffer and in raw bytes: a UYV row of 640 bytes fails
    // because 640 % 3 is 1.
    cc_ByteAcqImage(const ccPelBuffer<unsigned char>& raw, int32_t code) : cc_AcqImage(code), raw_(raw) {
        if (raw_.isBound() && !cfAcqImageWidthOk(code, raw_.width()))
            throw ccAcqImageDefs::NotSupported(u"Invalid Image Width");
    }
    const cc_PelBuffer& rawBuffer() const override { return raw_; }

    // Grey 8-bit hands back the raw buffer itself without a copy. Every other code fills a new
    // buffer sized in pels, one kernel call per row; Bayer 8-bit is demosaiced after the loop.
    ccPelBuffer<unsigned char> asGrey8() const override {
        if (!raw_.isBound()) return {};
        const int32_t code = acquiredFormat();
        if (code == grey8) return raw_;
        if (code == bayer16) notSupported();
        auto out = target<unsigned char>();
        const auto n = static_cast<size_t>(out.width());
        for (int32_t y = 0; y < out.height(); ++y) {
            const uint8_t* src = windowRow(raw_, y);
            uint8_t* dst = windowRow(out, y);
            switch (code) {
            // The shift keeps the top 8 of the code's significant bits: a 16-bit value loses 8
            // bits, and a 12-bit 4095 becomes 4095 >> 4 = 255.
            case grey16: cvt::grey16ToGrey8(src, dst, n, 8); break;
            case grey10: cvt::grey16ToGrey8(src, dst, n, 2); break;
            case grey12: cvt::grey16ToGrey8(src, dst, n, 4); break;
            case grey14: cvt::grey16ToGrey8(src, dst, n, 6); break;
            // In big-endian order the first byte of each word is the high byte, and it becomes the
            // grey.
            case grey16BigEndian: cvt::grey16BeToGrey8(src, dst, n); break;
            // Packed pels are found by their linear index from the root's first pel, not by row
            // pointer.
            case grey10Packed:
            case grey12Packed: cvt::packedToGrey8(packedBase(), packedIndex(y), dst, n); break;
            case uyyvyy: cvt::yuvToGrey8(src, dst, n, cvt::Yuv::uyyvyy); break;
            case uyvy: cvt::yuvToGrey8(src, dst, n, cvt::Yuv::uyvy); break;
            case uyv: cvt::yuvToGrey8(src, dst, n, cvt::Yuv::uyv); break;
            case rgb48: cvt::rgb48ToGrey8(src, dst, n); break;
            // The planes' weighted grey, without making the planes.
            case rgb24: cvt::triplesToGrey8(src, dst, n, false); break;
            case bgr24: cvt::triplesToGrey8(src, dst, n, true); break;
            case bayer8: break; // whole image below
            default: notSupported();
            }
        }
        // Demosaicing reads the rows above and below each row, so it runs over the whole image and
        // not per row.
        if (code == bayer8) cvt::bayer8ToGrey(raw_, out);
        return out;
    }

    // Codes with more than 8 significant bits keep their full values; every other code, grey 8-bit
    // included, widens its 8-bit grey.
    ccPelBuffer<unsigned short> asGrey16() const override {
        if (!raw_.isBound()) return {};
        const int32_t code = acquiredFormat();
        if (code == bayer16) notSupported();
        if (code != grey16 && code != grey10 && code != grey12 && code != grey14 && code != grey16BigEndian &&
            code != grey10Packed && code != grey12Packed && code != rgb48)
            return widen(asGrey8());
        auto out = target<unsigned short>();
        const auto n = static_cast<size_t>(out.width());
        for (int32_t y = 0; y < out.height(); ++y) {
            const uint8_t* src = windowRow(raw_, y);
            uint16_t* dst = windowRow(out, y);
            switch (code) {
            case grey16BigEndian: cvt::grey16BeToGrey16(src, dst, n); break;
            // 10-bit packed: the high byte of the pel shifted left by 2, plus the two low bits
            // from the shared middle byte, up to 1023.
            case grey10Packed: cvt::packedToGrey16(packedBase(), packedIndex(y), dst, n, 10); break;
            case grey12Packed: cvt::packedToGrey16(packedBase(), packedIndex(y), dst, n, 12); break;
            // Weighted grey of the three 16-bit channels, capped at 65535.
            case rgb48: cvt::rgb48ToGrey16(src, dst, n); break;
            default: cvt::grey16ToGrey16(src, dst, n); break; // 2, 13, 14, 17: the values, not scaled
            }
        }
        return out;
    }

    // Grey 8-bit is copied into planes, and the other grey and packed codes go through their 8-bit
    // grey. Colour codes are converted directly, with the plane width in pels.
    cc3PlanePelBuffer asPlanar() const override {
        if (!raw_.isBound()) return {};
        const int32_t code = acquiredFormat();
        if (code == bayer16) notSupported();
        if (code == grey8) return planesFromGrey(raw_);
        if (code != bayer8 && code != uyyvyy && code != uyvy && code != uyv && code != rgb24 && code != bgr24 &&
            code != rgb48)
            return planesFromGrey(asGrey8());
        // The raw width is in bytes: an RGB 24-bit row of 1920 bytes gives 640 pels.
        const int32_t w = cfAcqImagePels(code, raw_.width()), h = raw_.height();
        cc3PlanePelBuffer out = newPlanes(w, h, offsetX(), raw_.offsetY());
        // Demosaiced as a whole image because each row needs its neighbours.
        if (code == bayer8) {
            cvt::bayer8ToPlanes(raw_, out);
            return out;
        }
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* src = windowRow(raw_, y);
            const int32_t iy = out.offsetY() + y;
            uint8_t *r = out.rowPointer(0, iy), *g = out.rowPointer(1, iy), *b = out.rowPointer(2, iy);
            const auto n = static_cast<size_t>(w);
            switch (code) {
            case uyyvyy: cvt::yuvToPlanes(src, r, g, b, n, cvt::Yuv::uyyvyy); break;
            case uyvy: cvt::yuvToPlanes(src, r, g, b, n, cvt::Yuv::uyvy); break;
            case uyv: cvt::yuvToPlanes(src, r, g, b, n, cvt::Yuv::uyv); break;
            case rgb24: cvt::triplesToPlanes(src, r, g, b, n, false); break;
            case bgr24: cvt::triplesToPlanes(src, r, g, b, n, true); break;
            // The checks above leave only RGB 48-bit for this case.
            default: cvt::rgb48ToPlanes(src, r, g, b, n); break;
            }
        }
        return out;
    }

private:
    // The offset of converted buffers: the raw offset, x halved for UYVY.
    int32_t offsetX() const { return acquiredFormat() == uyvy ? raw_.offsetX() / 2 : raw_.offsetX(); }
    template <class T>
    ccPelBuffer<T> target() const {
        // Sized in pels by cfAcqImagePels, with the raw height and the converted offset.
        return newBuffer<T>(cfAcqImagePels(acquiredFormat(), raw_.width()), raw_.height(), offsetX(), raw_.offsetY());
    }
    // Packed 10/12-bit: pels are addressed by linear index over the root.
    const uint8_t* packedBase() const { return raw_.typedRoot().pelAddress(); }
    // (top + y) * pitch + left: window top 2, left 4, pitch 100 and y = 1 give pel index 304.
    size_t packedIndex(int32_t y) const {
        return static_cast<size_t>(raw_.window().top() + y) * static_cast<size_t>(raw_.pitch()) +
               static_cast<size_t>(raw_.window().left());
    }

    // Held by value; asGrey8 returns it directly for grey 8-bit.
    ccPelBuffer<unsigned char> raw_;
};

// --- Packed colour and planes -------------------------------------------------------

// Packed colour images (codes 3 and 4): one kernel per row for grey and for
// planes; the own layout is the raw buffer itself.
template <class Pel, int32_t Code>
class cc_PackedAcqImage : public cc_AcqImage {
public:
    // No width rule applies, since each packed pel is one element of the buffer.
    explicit cc_PackedAcqImage(const ccPelBuffer<Pel>& raw) : cc_AcqImage(Code), raw_(raw) {}
    const cc_PelBuffer& rawBuffer() const override { return raw_; }
    // Its own layout returns the raw buffer; the other packed layout goes through the base
    // default, which takes the planes and packs them.
    ccPelBuffer<ccPackedRGB16Pel> asPackedRGB16() const override {
        if constexpr (Code == packedRGB16) return raw_;
        else return cc_AcqImage::asPackedRGB16();
    }
    ccPelBuffer<ccPackedRGB32Pel> asPackedRGB32() const override {
        if constexpr (Code == packedRGB32) return raw_;
        else return cc_AcqImage::asPackedRGB32();
    }
    ccPelBuffer<unsigned char> asGrey8() const override {
        if (!raw_.isBound()) return {};
        // One packed pel per pel, so the grey buffer has the raw width, height and offset.
        auto out = newBuffer<unsigned char>(raw_.width(), raw_.height(), raw_.offsetX(), raw_.offsetY());
        const auto n = static_cast<size_t>(raw_.width());
        for (int32_t y = 0; y < raw_.height(); ++y) {
            if constexpr (Code == packedRGB16) cvt::rgb16ToGrey8(windowRow(raw_, y), windowRow(out, y), n);
            else cvt::rgb32ToGrey8(windowRow(raw_, y), windowRow(out, y), n, cvt::greyWeights());
        }
        return out;
    }
    cc3PlanePelBuffer asPlanar() const override {
        if (!raw_.isBound()) return {};
        // Planes have the raw width and offset, filled one row at a time.
        cc3PlanePelBuffer out = newPlanes(raw_.width(), raw_.height(), raw_.offsetX(), raw_.offsetY());
        const auto n = static_cast<size_t>(raw_.width());
        for (int32_t y = 0; y < raw_.height(); ++y) {
            const int32_t iy = out.offsetY() + y;
            uint8_t *r = out.rowPointer(0, iy), *g = out.rowPointer(1, iy), *b = out.rowPointer(2, iy);
            if constexpr (Code == packedRGB16) cvt::rgb16ToPlanes(windowRow(raw_, y), r, g, b, n);
            else cvt::rgb32ToPlanes(windowRow(raw_, y), r, g, b, n);
        }
        // The 32-bit packed form hands its client transform on to the planes.
        if constexpr (Code == packedRGB32) out.setClientTransform(raw_.clientTransform().xform());
        return out;
    }

private:
    // The packed buffer, returned as is for its own code.
    ccPelBuffer<Pel> raw_;
};

using cc_Packed16AcqImage = cc_PackedAcqImage<ccPackedRGB16Pel, packedRGB16>;
using cc_Packed32AcqImage = cc_PackedAcqImage<ccPackedRGB32Pel, packedRGB32>;

// asPlanar always returns the raw planes; 16-bit grey and both packed RGB forms come from the base
// defaults through asGrey8 and asPlanar.
class cc_3PlaneAcqImage : public cc_AcqImage {
public:
    // The code is fixed to planar.
    explicit cc_3PlaneAcqImage(const cc3PlanePelBuffer& raw) : cc_AcqImage(planar), raw_(raw) {}
    const cc_PelBuffer& rawBuffer() const override { return raw_; }
    cc3PlanePelBuffer asPlanar() const override { return raw_; }
    ccPelBuffer<unsigned char> asGrey8() const override {
        if (!raw_.isBound()) return {};
        return greyFromPlanes(raw_);
    }

private:
    // The raw planes.
    cc3PlanePelBuffer raw_;
};

} // namespace

// --- Width rules -------------------------------------------------------------------

bool cfAcqImageWidthOk(int32_t code, int32_t w) {
    // A row must hold whole groups of bytes: a 2-byte pel or a UYVY pair needs an even width,
    // UYYVYY and RGB 48-bit need a multiple of 6, and the 3-byte codes a multiple of 3. Every
    // other code accepts any width.
    switch (code) {
    case grey16: case bayer8: case uyvy: case grey10: case grey12: case grey16BigEndian: case grey14: return w % 2 == 0;
    case uyyvyy: case rgb48: return w % 6 == 0;
    case uyv: case rgb24: case bgr24: return w % 3 == 0;
    default: return true;
    }
}

// Raw bytes to pels: 2-byte codes halve the width; UYYVYY packs 4 pels in 6 bytes, so 12 bytes
// give 8 pels; 3-byte codes divide by 3 and RGB 48-bit by 6. Any other code keeps one pel per
// byte.
int32_t cfAcqImagePels(int32_t code, int32_t w) {
    switch (code) {
    case grey16: case grey10: case grey12: case grey14: case grey16BigEndian: case uyvy: case bayer16: return w / 2;
    case uyyvyy: return w / 6 * 4;
    case uyv: case rgb24: case bgr24: return w / 3;
    case rgb48: return w / 6;
    default: return w;
    }
}

// --- Defaults -------------------------------------------------------------------------

bool cc_AcqImage::canConvertTo(int32_t code) const {
    // An unbound image and the image's own code are always accepted, before the remote and Bayer
    // 16-bit checks.
    if (!isBound() || code == code_) return true;
    if (isRemote() || code_ == bayer16) return false;
    return code == grey8 || code == grey16 || code == packedRGB16 || code == packedRGB32 || code == planar;
}

// Used by the packed and planar images: 8-bit values widened, not scaled.
ccPelBuffer<unsigned short> cc_AcqImage::asGrey16() const {
    if (!isBound()) return {};
    return widen(asGrey8());
}

// Planes from asPlanar, packed 5-6-5 row by row.
ccPelBuffer<ccPackedRGB16Pel> cc_AcqImage::asPackedRGB16() const {
    if (!isBound()) return {};
    return packPlanes<ccPackedRGB16Pel>(asPlanar(), cvt::planesToRgb16);
}

// Planes from asPlanar, packed into 32-bit pels row by row.
ccPelBuffer<ccPackedRGB32Pel> cc_AcqImage::asPackedRGB32() const {
    if (!isBound()) return {};
    return packPlanes<ccPackedRGB32Pel>(asPlanar(), cvt::planesToRgb32);
}

// --- ccAcqImage -------------------------------------------------------------------------

ccAcqImage::ccAcqImage() = default;
ccAcqImage::~ccAcqImage() = default;

// The accepted codes are 1, 2, 5 to 11 and 13 to 19; planar and packed RGB have their own
// constructors.
ccAcqImage::ccAcqImage(const ccPelBuffer<unsigned char>& raw, int32_t code) {
    const bool byteCode = code == grey8 || code == grey16 || (code >= bayer8 && code <= rgb48) || (code >= grey10 && code <= grey12Packed);
    if (!byteCode) throw ccAcqImageDefs::NotSupported(u"");
    impl_ = std::make_unique<cc_ByteAcqImage>(raw, code);
}

ccAcqImage::ccAcqImage(const ccPelBuffer<ccPackedRGB16Pel>& raw) : impl_(std::make_unique<cc_Packed16AcqImage>(raw)) {}
ccAcqImage::ccAcqImage(const ccPelBuffer<ccPackedRGB32Pel>& raw) : impl_(std::make_unique<cc_Packed32AcqImage>(raw)) {}
ccAcqImage::ccAcqImage(const cc3PlanePelBuffer& raw) : impl_(std::make_unique<cc_3PlaneAcqImage>(raw)) {}

// Without an implementation every conversion gives a default, unbound buffer.
ccPelBuffer<unsigned char> ccAcqImage::asGrey8() const { return impl_ ? impl_->asGrey8() : ccPelBuffer<unsigned char>(); }
ccPelBuffer<unsigned short> ccAcqImage::asGrey16() const {
    return impl_ ? impl_->asGrey16() : ccPelBuffer<unsigned short>();
}
ccPelBuffer<ccPackedRGB16Pel> ccAcqImage::asPackedRGB16() const {
    return impl_ ? impl_->asPackedRGB16() : ccPelBuffer<ccPackedRGB16Pel>();
}
ccPelBuffer<ccPackedRGB32Pel> ccAcqImage::asPackedRGB32() const {
    return impl_ ? impl_->asPackedRGB32() : ccPelBuffer<ccPackedRGB32Pel>();
}
cc3PlanePelBuffer ccAcqImage::asPlanar() const { return impl_ ? impl_->asPlanar() : cc3PlanePelBuffer(); }
