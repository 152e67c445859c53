#pragma once
// One acquired image seen as PNG rows: 8-bit and 16-bit grey rows are read
// in place from the delivered memory, colour layouts are turned into red,
// green, blue bytes one row at a time. Also the contact sheet: small tiles
// of the first frames in a grid.
#include <cstdint>
#include <string>
#include <vector>

#include "std/pelbuf/acq_image.h"
#include "tools/vexacq/png_write.h"

namespace vexacq {

// The bits the library's 16-bit grey values of an image acquired in code
// use: 16-bit sources 16, 10/12/14-bit ones their depth, anything else
// (widened 8-bit grey) 8.
int32_t grey16BitsOf(int32_t acquiredCode) noexcept;

class FrameImage {
public:
    // The image in the FIFO's pixel code (1, 2, 3, 4 or 12); the image must
    // stay alive while the frame is used. DeviceError for an unbound image.
    FrameImage(const ccAcqImage& image, int32_t pixelCode);
    // An image seen through plane views (the automation server's images):
    // one plane of 8-bit or 16-bit grey, or three 8-bit planes of red,
    // green and blue. The views must stay valid while the frame is used;
    // nothing is copied. DeviceError for a view that is empty or does not
    // fit the others. With packedRGB16, three planes are read as the
    // library's packed RGB16 pels made from them (5, 6 and 5 bits), as the
    // library's own images in that layout are.
    struct Plane {
        const uint8_t* address = nullptr;
        int32_t width = 0, height = 0, pitch = 0, elementBytes = 0;
    };
    // greyBits: the bits a 16-bit grey plane's values use (0: unknown);
    // packedRGB16: three planes to be packed as RGB16 the way the library packs them.
    FrameImage(const Plane* planes, int32_t planeCount, int32_t greyBits = 0, bool packedRGB16 = false);

    int32_t width() const noexcept { return width_; }
    int32_t height() const noexcept { return height_; }
    PngKind kind() const noexcept { return kind_; }
    // For grey16 frames: how many low bits the values use (8 for 8-bit data
    // widened, 10, 12, 14, 16); 0 when unknown (taken as 16).
    int32_t greyBits() const noexcept { return greyBits_; }
    // Row y in the kind's layout; valid until the next call.
    const uint8_t* row(int32_t y);
    // The first bytes of row 0 as delivered (the module's stamp lives there).
    const uint8_t* rawFirstRow() const noexcept { return raw_; }

private:
    int32_t code_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    PngKind kind_ = PngKind::grey8;
    int32_t greyBits_ = 0;
    ccPelBuffer<unsigned char> grey8_;
    ccPelBuffer<unsigned short> grey16_;
    ccPelBuffer<ccPackedRGB16Pel> rgb16_;
    ccPelBuffer<ccPackedRGB32Pel> rgb32_;
    ccPelBuffer<unsigned char> planes_[3];
    const uint8_t* raw_ = nullptr;
    Plane views_[3];
    std::vector<uint8_t> scratch_;
};

// A grid of scaled-down frames, at most `capacity` tiles, at most tileWidth
// pels wide each (aspect kept, never enlarged), each labelled with its frame
// number in its top left corner (white digits on a black box). Grey frames
// make a grey sheet, colour ones a colour sheet (the kind of the first frame
// added).
class ContactSheet {
public:
    explicit ContactSheet(int32_t capacity = 16, int32_t tileWidth = 160) : capacity_(capacity), tileWidth_(tileWidth) {}
    bool full() const noexcept { return static_cast<int32_t>(tiles_.size()) >= capacity_; }
    bool empty() const noexcept { return tiles_.empty(); }
    int32_t tiles() const noexcept { return static_cast<int32_t>(tiles_.size()); }
    // Adds a tile of frame, labelled with number (ignored once full).
    void add(FrameImage& frame, int32_t number);
    // Writes the sheet as a PNG file (nothing when empty).
    void write(const std::u16string& path) const;
    // The sheet's size in pels (0 x 0 when empty).
    int32_t width() const noexcept;
    int32_t height() const noexcept;

private:
    struct Tile {
        int32_t width, height;
        std::vector<uint8_t> pels; // 1 or 3 bytes per pel
    };
    int32_t columns() const noexcept;
    int32_t capacity_;
    int32_t tileWidth_;
    bool colour_ = false;
    int32_t cellWidth_ = 0, cellHeight_ = 0;
    std::vector<Tile> tiles_;
};

} // namespace vexacq
