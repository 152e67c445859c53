/*
 * Turns a module pixel kind and size into a layout: bytes per row, the width and row length to
 * report, the plane count and the pool request. It then fills image memory by that layout with a
 * byte-ramp pattern, a stamp of frame identifiers, or an RGB scene or test pattern encoded through
 * encodeRgb with an optional tone table. Every filler relies on rowBytes, height and kind from a
 * successful imageLayout.
 */
#include "sim/src/image.h"

#include <cstring>

#include "sim/src/image_encode.h"
#include "sim/src/test_patterns.h"

namespace vexsim {

// Returns false and leaves *out untouched for non-positive sizes, unknown kinds, or widths a
// packed kind cannot group; kind 5 at width 640 gives 960 row bytes, while width 642 fails.
bool imageLayout(int32_t kind, int32_t w, int32_t h, ImageLayout* out) {
    if (w <= 0 || h <= 0) return false;
    ImageLayout l;
    l.kind = kind;
    l.height = h;
    switch (kind) {
    case 0: // grey 8
    case 4: // Bayer 8
        l.rowBytes = w;
        break;
    case 9:  // grey 16
    case 12: // 10 bits in 16
    case 13: // 12 bits in 16
    case 14: // 16 bits big-endian
    case 16: // 14 bits in 16
        l.rowBytes = 2 * w;
        // These kinds keep unitBytes true, so the reported width is rowBytes, twice the pel count.
        l.bytesPerUnit = 1;
        break;
    case 3: // UYVY: U Y V Y per two pels
        if (w % 2 != 0) return false;
        l.rowBytes = 2 * w;
        break;
    case 5: // UYYVYY per four pels
        if (w % 4 != 0) return false;
        l.rowBytes = w * 3 / 2;
        break;
    case 6:  // UYV
    case 7:  // RGB24
    case 15: // BGR24
        l.rowBytes = 3 * w;
        break;
    case 8: // packed RGB16: reported in pels
        l.rowBytes = 2 * w;
        l.unitBytes = false;
        l.bytesPerUnit = 2;
        l.poolKind = 8;
        break;
    case 1: // packed RGB32: reported in pels
        l.rowBytes = 4 * w;
        l.unitBytes = false;
        l.bytesPerUnit = 4;
        l.poolKind = 1;
        break;
    case 2: // three planes R, G, B
        l.rowBytes = w;
        l.storage = 3;
        l.planes = 3;
        l.unitBytes = false;
        l.poolKind = 2;
        break;
    case 17: // two pels in three bytes (10 or 12 bits): reported in pels
    case 18:
        if (w % 2 != 0) return false;
        l.rowBytes = w * 3 / 2;
        l.unitBytes = false;
        // bytesPerUnit 0 marks packed pairs, which rowLengthFor converts from bytes to pels as two
        // thirds.
        l.bytesPerUnit = 0;
        break;
    default:
        return false;
    }
    // Grey 16 at 100 pels reports a width of 200; the pel-unit kinds report w.
    l.width = l.unitBytes ? l.rowBytes : w;
    if (l.poolKind == 8 || l.poolKind == 1) {
        l.poolWidth = w;
        l.poolHeight = h;
    } else if (l.poolKind == 2) {
        l.poolWidth = w;
        // The three planes share one pool request stacked vertically, hence height 3h.
        l.poolHeight = 3 * h;
    } else {
        l.poolWidth = l.rowBytes;
        l.poolHeight = h;
    }
    *out = l;
    return true;
}

int32_t rowLengthFor(const ImageLayout& l, int32_t rowBytes) {
    if (l.unitBytes || l.planes == 3) return rowBytes;
    // A pitch of 960 bytes gives 640 pels.
    if (l.bytesPerUnit == 0) return rowBytes * 2 / 3; // packed pairs: pels
    return rowBytes / l.bytesPerUnit;
}

uint8_t patternByte(int32_t ticket, int32_t planeIndex, int32_t x, int32_t y) {
    // The uint8_t cast wraps the sum modulo 256; neighbouring bytes of a row differ by one, which
    // is what lets fillPattern copy whole rows from the ramp.
    return static_cast<uint8_t>(static_cast<uint32_t>(ticket) * 7u + static_cast<uint32_t>(planeIndex) * 85u +
                                static_cast<uint32_t>(x) + static_cast<uint32_t>(y) * 3u);
}

std::vector<uint8_t> patternRamp(int32_t rowBytes) {
    // The 256 extra bytes let a row start at any value 0..255 and still copy rowBytes bytes inside
    // the vector.
    std::vector<uint8_t> ramp(static_cast<size_t>(rowBytes) + 256);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i);
    return ramp;
}

void fillPattern(const ImageLayout& l, uint8_t* plane, int32_t pitchBytes, int32_t planeIndex, int32_t ticket,
                 const uint8_t* ramp) {
    // Containers of fewer than 16 significant bits keep their high bits clear.
    uint8_t highMask = 0xFF;
    if (l.kind == 12) highMask = 0x03;
    else if (l.kind == 13) highMask = 0x0F;
    else if (l.kind == 16) highMask = 0x3F;
    for (int32_t y = 0; y < l.height; ++y) {
        uint8_t* row = plane + static_cast<size_t>(y) * static_cast<size_t>(pitchBytes);
        // Byte x of the row becomes patternByte(ticket, planeIndex, x, y); for ticket 1, plane 0,
        // row 2 the row starts at 7 + 6 = 13.
        std::memcpy(row, ramp + patternByte(ticket, planeIndex, 0, y), static_cast<size_t>(l.rowBytes));
        if (highMask != 0xFF)
            for (int32_t x = 1; x < l.rowBytes; x += 2) row[x] &= highMask;
    }
}

void writeStamp(uint8_t* plane0, size_t bytes, int32_t ticket, int32_t trigger, int32_t board, int32_t port) {
    uint8_t stamp[16];
    const int32_t values[4] = {ticket, trigger, board, port};
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b)
            stamp[4 * i + b] = static_cast<uint8_t>(static_cast<uint32_t>(values[i]) >> (8 * b));
    // A plane shorter than 16 bytes gets only the leading bytes of the stamp.
    std::memcpy(plane0, stamp, bytes < sizeof stamp ? bytes : sizeof stamp);
}

void scenePel(int32_t x, int32_t y, int32_t width, int32_t height, int32_t ticket, uint8_t rgb[3]) {
    // The square: an eighth of the height, moving right by 16 pels a frame
    // and coming back at the left edge.
    const int32_t side = height / 8 > 0 ? height / 8 : 1;
    // span counts the positions the square's left edge can take, at least 1 so the modulo never
    // divides by zero; at 640 x 480 the side is 60, span 580, and ticket 40 puts the left edge at
    // 640 % 580 = 60.
    const int64_t span = width > side ? static_cast<int64_t>(width) - side : 1;
    const int64_t left = (static_cast<int64_t>(static_cast<uint32_t>(ticket)) * 16) % span;
    const int32_t top = height / 3 - side / 2;
    if (x >= left && x < left + side && y >= top && y < top + side) {
        rgb[0] = 255;
        rgb[1] = 160;
        rgb[2] = 0;
        return;
    }
    if (y < height * 2 / 3) {
        // White, yellow, cyan, green, magenta, red, blue, black.
        static constexpr uint8_t kBars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                                {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
        // x * 8 / width picks one of eight equal bars; pel 320 of 640 falls in bar 4, magenta.
        const int64_t bar = static_cast<int64_t>(x) * 8 / (width > 0 ? width : 1);
        for (int c = 0; c < 3; ++c) rgb[c] = kBars[bar < 8 ? bar : 7][c];
        return;
    }
    // Runs from 0 at the left edge to 255 at the right.
    const uint8_t grey = static_cast<uint8_t>(static_cast<int64_t>(x) * 255 / (width > 1 ? width - 1 : 1));
    rgb[0] = rgb[1] = rgb[2] = grey;
}

// Reverses imageLayout's bytes-per-row for each kind; kinds it does not list give 0, for which
// encodeRgb writes nothing.
int32_t layoutPels(const ImageLayout& l) {
    // Pels per row of the image (the layout counts bytes for some kinds).
    int32_t w = 0;
    switch (l.kind) {
    case 0: case 4: w = l.rowBytes; break;
    case 9: case 12: case 13: case 14: case 16: case 3: case 8: w = l.rowBytes / 2; break;
    case 5: case 17: case 18: w = l.rowBytes * 2 / 3; break;
    case 6: case 7: case 15: w = l.rowBytes / 3; break;
    case 1: w = l.rowBytes / 4; break;
    case 2: w = l.rowBytes; break;
    default: return 0;
    }
    return w;
}

void fillScene(const ImageLayout& l, uint8_t* const* planes, int32_t pitchBytes, int32_t ticket, bool greyCamera,
               const uint8_t* tone) {
    encodeRgb(l, planes, pitchBytes, greyCamera, [&](int32_t x, int32_t y, int32_t w, int32_t h, uint8_t rgb[3]) {
        scenePel(x, y, w, h, ticket, rgb);
        // The tone table maps the scene colour before encodeRgb reduces it to luminance for a grey
        // camera.
        if (tone != nullptr)
            for (int c = 0; c < 3; ++c) rgb[c] = tone[rgb[c]];
    });
}

void fillTestPattern(const ImageLayout& l, uint8_t* const* planes, int32_t pitchBytes, int32_t pattern, int32_t ticket,
                     bool greyCamera, const uint8_t* tone) {
    encodeRgb(l, planes, pitchBytes, greyCamera, [&](int32_t x, int32_t y, int32_t w, int32_t h, uint8_t rgb[3]) {
        // As in fillScene, the tone table applies before any grey conversion.
        testPatternPel(pattern, x, y, w, h, ticket, rgb);
        if (tone != nullptr)
            for (int c = 0; c < 3; ++c) rgb[c] = tone[rgb[c]];
    });
}

} // namespace vexsim
