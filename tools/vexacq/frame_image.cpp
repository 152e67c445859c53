// Acquired images as PNG rows, and the contact sheet.
#include "tools/vexacq/frame_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "tools/vexacq/tool.h"

namespace vexacq {

namespace {

// Row y of a buffer's window.
template <class T>
const T* windowRow(const ccPelBuffer<T>& b, int32_t y) {
    // Turns acquired images into PNG rows and builds the contact sheet of small tiles. A
    // FrameImage comes either from a library image in one of the codes its switch accepts, or from
    // one or three plane views. The constructor fixes code_, the size, the kind and, for colour, a
    // scratch row of width x 3 bytes. row(y) dispatches on code_: grey rows point into the image
    // memory, while colour rows are rebuilt into scratch_ and overwritten by the next call.
    // ContactSheet::add samples a frame through row() into a tile, and width, height and write lay
    // the tiles out in a near-square grid.
    return b.firstPel() + static_cast<ptrdiff_t>(y) * b.pitch();
}

// The gap is left black between cells, both across and down.
constexpr int32_t kGap = 2; // pels between tiles

// One row of three planes as RGB triples in out; answers out.
const uint8_t* interleave(const uint8_t* r, const uint8_t* g, const uint8_t* b, int32_t width, uint8_t* out) {
    // Writes width x 3 bytes into out, red first. It returns out so that callers can return the
    // row directly.
    uint8_t* d = out;
    for (int32_t x = 0; x < width; ++x, d += 3) {
        d[0] = r[x];
        d[1] = g[x];
        d[2] = b[x];
    }
    return out;
}

// Packed RGB16 fields widened to bytes, so that full scale stays full scale.
void widen565(uint32_t r, uint32_t g, uint32_t b, uint8_t* d) {
    // The top bits are copied into the emptied low bits, so 0 stays 0 and each field's maximum
    // maps to 255. Red 31 gives 248 | 7 = 255, and green 63 gives 252 | 3 = 255.
    d[0] = static_cast<uint8_t>((r << 3) | (r >> 2));
    d[1] = static_cast<uint8_t>((g << 2) | (g >> 4));
    d[2] = static_cast<uint8_t>((b << 3) | (b >> 2));
}

} // namespace

// Only the listed codes answer more than 8. Any other code falls back to 8, so the contact sheet
// scales its values as 8-bit data.
int32_t grey16BitsOf(int32_t acquiredCode) noexcept {
    switch (acquiredCode) {
    case ccPixelFormat::grey16:
    case ccPixelFormat::grey16BigEndian:
    case ccPixelFormat::rgb48: return 16;
    case ccPixelFormat::grey14: return 14;
    case ccPixelFormat::grey12:
    case ccPixelFormat::grey12Packed: return 12;
    case ccPixelFormat::grey10:
    case ccPixelFormat::grey10Packed: return 10;
    default: return 8;
    }
}

// Each case keeps the matching buffer view and points raw_ at its first pel. kind_ stays grey8
// unless a case sets it, so the grey8 case needs no assignment.
FrameImage::FrameImage(const ccAcqImage& image, int32_t pixelCode) : code_(pixelCode) {
    if (!image.isBound()) throw DeviceError("the board delivered no image");
    switch (code_) {
    case ccPixelFormat::grey8:
        grey8_ = image.asGrey8();
        width_ = grey8_.width();
        height_ = grey8_.height();
        raw_ = grey8_.firstPel();
        break;
    case ccPixelFormat::grey16:
        grey16_ = image.asGrey16();
        width_ = grey16_.width();
        height_ = grey16_.height();
        kind_ = PngKind::grey16;
        // The depth comes from the code the board acquired in, not the FIFO's code, so 12-bit data
        // delivered as 16-bit values keeps 12.
        greyBits_ = grey16BitsOf(image.acquiredFormat());
        raw_ = reinterpret_cast<const uint8_t*>(grey16_.firstPel());
        break;
    case ccPixelFormat::packedRGB16:
        rgb16_ = image.asPackedRGB16();
        width_ = rgb16_.width();
        height_ = rgb16_.height();
        kind_ = PngKind::rgb8;
        raw_ = reinterpret_cast<const uint8_t*>(rgb16_.firstPel());
        break;
    case ccPixelFormat::packedRGB32:
        rgb32_ = image.asPackedRGB32();
        width_ = rgb32_.width();
        height_ = rgb32_.height();
        kind_ = PngKind::rgb8;
        raw_ = reinterpret_cast<const uint8_t*>(rgb32_.firstPel());
        break;
    case ccPixelFormat::planar: {
        const cc3PlanePelBuffer planar = image.asPlanar();
        for (int i = 0; i < 3; ++i) planes_[i] = planar.plane(i);
        width_ = planes_[0].width();
        height_ = planes_[0].height();
        kind_ = PngKind::rgb8;
        raw_ = planes_[0].firstPel();
        break;
    }
    default: throw DeviceError("pixel format " + std::to_string(code_) + " cannot be written as PNG");
    }
    // Checked after the switch, so every accepted code gets the same empty-image error.
    if (width_ <= 0 || height_ <= 0 || raw_ == nullptr) throw DeviceError("the board delivered an empty image");
    // One reusable row of red, green and blue bytes for colour kinds. Grey kinds read in place and
    // leave it empty.
    if (kind_ == PngKind::rgb8) scratch_.resize(static_cast<size_t>(width_) * 3);
}

namespace {
// Codes of frames read through plane views (outside the library's codes).
constexpr int32_t kViewGrey = -1;
// These are negative, so they cannot collide with the cases for the library's positive pixel codes
// in row().
constexpr int32_t kViewPlanar = -3;
constexpr int32_t kViewPlanarRGB16 = -4;
} // namespace

FrameImage::FrameImage(const Plane* planes, int32_t planeCount, int32_t greyBits, bool packedRGB16)
    : code_(planeCount == 3 ? (packedRGB16 ? kViewPlanarRGB16 : kViewPlanar) : kViewGrey) {
    if (planeCount != 1 && planeCount != 3) throw DeviceError("an image of " + std::to_string(planeCount) + " planes cannot be written as PNG");
    const Plane& first = planes[0];
    for (int32_t i = 0; i < planeCount; ++i) {
        const Plane& p = planes[i];
        // For three planes, each element must be 1 byte. For one plane the first test always
        // holds, so only 1 or 2 bytes pass. Every plane must also match the first one's size and
        // have a pitch of at least width x elementBytes bytes.
        const bool sized = p.elementBytes == (planeCount == 3 ? 1 : p.elementBytes) &&
                           (p.elementBytes == 1 || p.elementBytes == 2);
        if (p.address == nullptr || p.width <= 0 || p.height <= 0 || !sized || p.width != first.width ||
            p.height != first.height || p.pitch < p.width * p.elementBytes)
            throw DeviceError("the board delivered an empty or malformed image");
        views_[i] = p;
    }
    width_ = first.width;
    height_ = first.height;
    raw_ = first.address;
    // A single 2-byte plane gives grey16, a single 1-byte plane gives grey8, and three planes give
    // rgb8.
    kind_ = planeCount == 3 ? PngKind::rgb8 : first.elementBytes == 2 ? PngKind::grey16 : PngKind::grey8;
    // greyBits is kept only for grey16. A value of 0 is read by the sheet as 16.
    if (kind_ == PngKind::grey16) greyBits_ = greyBits;
    if (kind_ == PngKind::rgb8) scratch_.resize(static_cast<size_t>(width_) * 3);
}

const uint8_t* FrameImage::row(int32_t y) {
    switch (code_) {
    // View pitches are in bytes, since they are added to a byte pointer.
    case kViewGrey: return views_[0].address + static_cast<ptrdiff_t>(y) * views_[0].pitch;
    case kViewPlanar:
    case kViewPlanarRGB16: {
        auto plane = [&](int i) { return views_[i].address + static_cast<ptrdiff_t>(y) * views_[i].pitch; };
        uint8_t* d = scratch_.data();
        interleave(plane(0), plane(1), plane(2), width_, d);
        if (code_ == kViewPlanarRGB16)
            for (int32_t x = 0; x < width_; ++x, d += 3) widen565(d[0] >> 3, d[1] >> 2, d[2] >> 3, d);
        return scratch_.data();
    }
    case ccPixelFormat::grey8: return windowRow(grey8_, y);
    case ccPixelFormat::grey16: return reinterpret_cast<const uint8_t*>(windowRow(grey16_, y));
    case ccPixelFormat::packedRGB16: {
        // windowRow adds pitch to a typed pointer, so here pitch counts pels, not bytes.
        const ccPackedRGB16Pel* src = windowRow(rgb16_, y);
        uint8_t* d = scratch_.data();
        for (int32_t x = 0; x < width_; ++x, d += 3) {
            // Red sits in bits 11-15, green in bits 5-10 and blue in bits 0-4.
            const uint32_t v = src[x].value;
            widen565((v >> 11) & 0x1F, (v >> 5) & 0x3F, v & 0x1F, d);
        }
        return scratch_.data();
    }
    case ccPixelFormat::packedRGB32: {
        const ccPackedRGB32Pel* src = windowRow(rgb32_, y);
        uint8_t* d = scratch_.data();
        for (int32_t x = 0; x < width_; ++x, d += 3) {
            // Red comes from bits 16-23, green from 8-15 and blue from 0-7. The top byte is
            // dropped.
            const uint32_t v = src[x].value;
            d[0] = static_cast<uint8_t>(v >> 16);
            d[1] = static_cast<uint8_t>(v >> 8);
            d[2] = static_cast<uint8_t>(v);
        }
        return scratch_.data();
    }
    case ccPixelFormat::planar: {
        return interleave(windowRow(planes_[0], y), windowRow(planes_[1], y), windowRow(planes_[2], y), width_,
                          scratch_.data());
    }
    // Not reached for frames the constructors accept, since they throw on any other code.
    default: return nullptr;
    }
}

namespace {

// Digits 0-9 of a 3 x 5 font, one row per 3 bits (top row first).
constexpr uint16_t kDigits[10] = {0x7B6F, 0x2C97, 0x73E7, 0x73CF, 0x5BC9, 0x79CF, 0x79EF, 0x7249, 0x7BEF, 0x7BCF};
constexpr int32_t kScale = 2;  // font pels per font dot
constexpr int32_t kMargin = 1; // box pels around the digits

// Bit 14 is the top-left dot, and bits run left to right, row after row, so row 4, column 2 reads
// bit 0.
bool digitDot(int digit, int32_t col, int32_t row) { return (kDigits[digit] >> (14 - (row * 3 + col))) & 1; }

// The number drawn into a tile's top left corner (clipped to the tile).
void drawLabel(std::vector<uint8_t>& pels, int32_t width, int32_t height, int32_t channels, int32_t number) {
    const std::string text = std::to_string(number);
    const int32_t digitWidth = 3 * kScale, gap = kScale;
    // For "12", the box is 2 + 2 x 8 - 2 = 16 pels wide. boxHeight is 2 + 10 = 12 pels.
    const int32_t boxWidth = 2 * kMargin + static_cast<int32_t>(text.size()) * (digitWidth + gap) - gap;
    const int32_t boxHeight = 2 * kMargin + 5 * kScale;
    // Every pel of the box is written, not just the digits, so the digits sit on black. Both loops
    // stop at the tile's edges.
    for (int32_t y = 0; y < std::min(boxHeight, height); ++y) {
        for (int32_t x = 0; x < std::min(boxWidth, width); ++x) {
            uint8_t v = 0;
            const int32_t tx = x - kMargin, ty = y - kMargin;
            if (tx >= 0 && ty >= 0 && ty < 5 * kScale) {
                // tx is split into cells of 8 pels: 6 pels of digit, then 2 pels of gap that stay
                // black.
                const int32_t cell = tx / (digitWidth + gap), inCell = tx % (digitWidth + gap);
                if (cell < static_cast<int32_t>(text.size()) && inCell < digitWidth &&
                    digitDot(text[static_cast<size_t>(cell)] - '0', inCell / kScale, ty / kScale))
                    v = 255;
            }
            // Every channel gets the same value, so the label is white on black on grey and colour
            // sheets alike.
            std::memset(&pels[(static_cast<size_t>(y) * width + x) * channels], v, static_cast<size_t>(channels));
        }
    }
}

} // namespace

void ContactSheet::add(FrameImage& frame, int32_t number) {
    if (full()) return;
    // The first frame fixes the sheet's kind, and later frames are converted to it.
    if (tiles_.empty()) colour_ = frame.kind() == PngKind::rgb8;
    Tile t;
    t.width = std::min(frame.width(), tileWidth_);
    // The height keeps the aspect ratio using 64-bit arithmetic and is at least 1. A 640 x 480
    // frame with tileWidth 160 gives a 160 x 120 tile. Frames narrower than tileWidth keep their
    // own width.
    t.height = std::max<int32_t>(1, static_cast<int32_t>(static_cast<int64_t>(frame.height()) * t.width / frame.width()));
    const int32_t channels = colour_ ? 3 : 1;
    t.pels.resize(static_cast<size_t>(t.width) * t.height * channels);
    uint8_t* d = t.pels.data();
    for (int32_t ty = 0; ty < t.height; ++ty) {
        // Nearest-pel sampling: in that example, tile row ty reads frame row 4 x ty. row() is
        // called once per tile row, before the next call can overwrite scratch_.
        const int32_t sy = static_cast<int32_t>(static_cast<int64_t>(ty) * frame.height() / t.height);
        const uint8_t* src = frame.row(sy);
        for (int32_t tx = 0; tx < t.width; ++tx) {
            const int32_t sx = static_cast<int32_t>(static_cast<int64_t>(tx) * frame.width() / t.width);
            uint8_t grey = 0;
            const uint8_t* rgb = nullptr;
            switch (frame.kind()) {
            case PngKind::grey8: grey = src[sx]; break;
            case PngKind::grey16: {
                // Scaled by the bits the values use, so 8-, 10- and 12-bit
                // data are not near black on the sheet.
                uint16_t v;
                // memcpy reads the 16-bit value without assuming the row is 2-byte aligned.
                std::memcpy(&v, src + 2 * sx, 2);
                const int32_t bits = frame.greyBits() >= 8 && frame.greyBits() <= 16 ? frame.greyBits() : 16;
                // A 12-bit value of 4095 shifts right by 4 to 255. Values above the stated depth
                // are clamped to 255.
                grey = static_cast<uint8_t>(std::min<uint32_t>(255u, static_cast<uint32_t>(v) >> (bits - 8)));
                break;
            }
            case PngKind::rgb8: rgb = src + 3 * sx; break;
            }
            if (colour_) {
                for (int c = 0; c < 3; ++c) *d++ = rgb ? rgb[c] : grey;
            } else {
                // A colour frame on a grey sheet: its luminance.
                *d++ = rgb ? static_cast<uint8_t>((77 * rgb[0] + 150 * rgb[1] + 29 * rgb[2]) >> 8) : grey;
            }
        }
    }
    drawLabel(t.pels, t.width, t.height, channels, number);
    // Cells are sized by the largest tile so far. Smaller tiles leave black space in their cells
    // when the sheet is written.
    cellWidth_ = std::max(cellWidth_, t.width);
    cellHeight_ = std::max(cellHeight_, t.height);
    tiles_.push_back(std::move(t));
}

int32_t ContactSheet::columns() const noexcept {
    const auto n = static_cast<int32_t>(tiles_.size());
    int32_t cols = 1;
    while (cols * cols < n) ++cols;
    return cols;
}

int32_t ContactSheet::width() const noexcept {
    if (tiles_.empty()) return 0;
    const int32_t cols = std::min<int32_t>(columns(), static_cast<int32_t>(tiles_.size()));
    // Gaps fall only between columns: 3 columns of 160 give 3 x 160 + 2 x 2 = 484 pels.
    return cols * cellWidth_ + (cols - 1) * kGap;
}

int32_t ContactSheet::height() const noexcept {
    if (tiles_.empty()) return 0;
    const int32_t cols = columns();
    // Rounded up, so 5 tiles in 3 columns need 2 rows.
    const int32_t rows = (static_cast<int32_t>(tiles_.size()) + cols - 1) / cols;
    return rows * cellHeight_ + (rows - 1) * kGap;
}

void ContactSheet::write(const std::u16string& path) const {
    if (tiles_.empty()) return;
    const int32_t w = width(), h = height(), cols = columns();
    const int32_t channels = colour_ ? 3 : 1;
    // Zero-filled, so gaps and unused cell space come out black.
    std::vector<uint8_t> sheet(static_cast<size_t>(w) * h * channels, 0);
    for (size_t i = 0; i < tiles_.size(); ++i) {
        const Tile& t = tiles_[i];
        // Tiles fill the grid row by row: with 3 columns, tile index 4 sits in row 1, column 1.
        const int32_t x0 = static_cast<int32_t>(i) % cols * (cellWidth_ + kGap);
        const int32_t y0 = static_cast<int32_t>(i) / cols * (cellHeight_ + kGap);
        for (int32_t y = 0; y < t.height; ++y)
            std::memcpy(&sheet[(static_cast<size_t>(y0 + y) * w + x0) * channels],
                        &t.pels[static_cast<size_t>(y) * t.width * channels], static_cast<size_t>(t.width) * channels);
    }
    const size_t stride = static_cast<size_t>(w) * channels;
    // The whole sheet is built in memory first, so writePng's row callback just points into it.
    writePng(path, w, h, colour_ ? PngKind::rgb8 : PngKind::grey8,
             [&](int32_t y) { return sheet.data() + static_cast<size_t>(y) * stride; }, 6);
}

} // namespace vexacq
