#pragma once
// Image layouts per module pixel kind and the synthesis of acquired images:
// how many bytes a row takes, what width and row length the image object
// reports (bytes for byte-packed layouts, pels otherwise), which storage kind
// it uses, what it asks of the library's pool, and the deterministic pattern
// and stamp written into the memory.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexsim {

struct ImageLayout {
    int32_t kind = 0;        // module pixel kind
    int32_t storage = 1;     // 1 data object over plane 0; 3 three planes
    int32_t planes = 1;
    int32_t width = 0;       // reported width (op 7): bytes or pels, see unitBytes
    int32_t height = 0;
    int32_t rowBytes = 0;    // bytes of one row of one plane
    bool unitBytes = true;   // width and row length count bytes
    int32_t bytesPerUnit = 1; // bytes per reported width unit (0 for packed pairs)
    // The pool request: kind, width, height (a single request; three planes
    // share one request of height 3H).
    int32_t poolKind = 0, poolWidth = 0, poolHeight = 0;
    size_t planeBytes() const { return static_cast<size_t>(rowBytes) * static_cast<size_t>(height); }
    size_t totalBytes() const { return planeBytes() * static_cast<size_t>(planes); }
};

// The layout of a W x H image of a kind; false for kinds the module cannot
// synthesise (10, 11 and unknown kinds) or sizes a kind does not allow.
bool imageLayout(int32_t kind, int32_t width, int32_t height, ImageLayout* out);

// The row length to report for a pool image of pitch `pitchPels` in the
// pool's own pel unit (op 5 counts the same unit as the width).
int32_t rowLengthFor(const ImageLayout& l, int32_t rowBytes);

// The bytes 0, 1, ..., 255, 0, 1, ... over rowBytes + 256 bytes: each row of
// the pattern is a copy from it at the row's first value.
std::vector<uint8_t> patternRamp(int32_t rowBytes);

// Writes the pattern of a ticket into a plane (rows of `pitch` bytes); ramp
// is patternRamp(l.rowBytes).
void fillPattern(const ImageLayout& l, uint8_t* plane, int32_t pitchBytes, int32_t planeIndex, int32_t ticket,
                 const uint8_t* ramp);
// The byte the pattern puts at (x, y) of a plane (x counts bytes).
uint8_t patternByte(int32_t ticket, int32_t planeIndex, int32_t x, int32_t y);
// Writes a camera-like scene ([fifo] fill = scene) into the planes of an
// image: colour bars over the upper two thirds, a grey ramp below, and a
// bright square that moves with the ticket, encoded in the layout's pixel
// kind (Bayer as an RGGB mosaic, YUV kinds in BT.601 video range). A grey
// camera (greyCamera) gives the luminance of the scene in every kind, so
// its colour layouts hold equal red, green and blue. planes[p] has rows of
// pitchBytes. tone (256 entries, or null) maps each component first.
void fillScene(const ImageLayout& l, uint8_t* const* planes, int32_t pitchBytes, int32_t ticket, bool greyCamera,
               const uint8_t* tone = nullptr);
// Writes test pattern `pattern` (1..kTestPatterns of test_patterns.h) the same way.
void fillTestPattern(const ImageLayout& l, uint8_t* const* planes, int32_t pitchBytes, int32_t pattern, int32_t ticket,
                     bool greyCamera, const uint8_t* tone = nullptr);
// The scene's red, green, blue at pel (x, y) of a W x H image for a ticket.
void scenePel(int32_t x, int32_t y, int32_t width, int32_t height, int32_t ticket, uint8_t rgb[3]);

// Writes the stamp: little-endian int32 ticket, trigger number, board, port
// at the start of row 0 of plane 0 (as much of it as fits).
void writeStamp(uint8_t* plane0, size_t bytes, int32_t ticket, int32_t trigger, int32_t board, int32_t port);

} // namespace vexsim
