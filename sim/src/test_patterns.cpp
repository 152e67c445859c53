/*
 * Computes one pel of a numbered synthetic pattern from its position, the image size and, for the
 * moving bar, the ticket; no state is kept between calls.
 */
#include "sim/src/test_patterns.h"

#include <cmath>

namespace vexsim {

namespace {

// Maps v in 0..range-1 onto 0..255 in 64-bit arithmetic. For example, with range 320, v 160 gives
// 40800 / 319 = 127 and v 319 gives 255; a range of 0 or 1 gives 0.
uint8_t scaled(int64_t v, int64_t range) { return static_cast<uint8_t>(range > 1 ? v * 255 / (range - 1) : 0); }

void grey(uint8_t rgb[3], uint8_t g) { rgb[0] = rgb[1] = rgb[2] = g; }

} // namespace

const char* testPatternName(int32_t n) {
    static constexpr const char* kNames[kTestPatterns + 1] = {
        "configured fill", "horizontal ramp", "vertical ramp", "diagonal ramp", "checkerboard 8", "checkerboard 32",
        "vertical lines",  "horizontal lines", "colour bars",  "black",         "mid grey",       "white",
        "crosshair",       "grid 32",          "rings",        "moving bar"};
    return n >= 0 && n <= kTestPatterns ? kNames[n] : "?";
}

void testPatternPel(int32_t n, int32_t x, int32_t y, int32_t w, int32_t h, int32_t ticket, uint8_t rgb[3]) {
    // Pattern 0 and any unknown number fall to default and paint black.
    switch (n) {
    case 1: grey(rgb, scaled(x, w)); return;                                         // black left, white right
    case 2: grey(rgb, scaled(y, h)); return;                                         // black top, white bottom
    case 3: grey(rgb, static_cast<uint8_t>((x + y) & 0xFF)); return;                 // (x + y) mod 256
    case 4: grey(rgb, ((x / 8 + y / 8) & 1) != 0 ? 255 : 0); return;                // 8-pel squares, black first
    case 5: grey(rgb, ((x / 32 + y / 32) & 1) != 0 ? 255 : 0); return;              // 32-pel squares
    case 6: grey(rgb, (x & 1) != 0 ? 255 : 0); return;                               // odd columns white
    case 7: grey(rgb, (y & 1) != 0 ? 255 : 0); return;                               // odd rows white
    case 8: {                                                                        // full-height colour bars
        static constexpr uint8_t kBars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                                {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
        // Eight equal bars, e.g. with w 640, x 80 is bar 1 and x 639 is bar 7. A width of 0 or
        // less counts as 1, and the clamp below keeps any larger index on bar 7.
        const int64_t bar = static_cast<int64_t>(x) * 8 / (w > 0 ? w : 1);
        for (int c = 0; c < 3; ++c) rgb[c] = kBars[bar < 8 ? bar : 7][c];
        return;
    }
    case 9: grey(rgb, 0); return;
    case 10: grey(rgb, 128); return;
    case 11: grey(rgb, 255); return;
    case 12: grey(rgb, x == w / 2 || y == h / 2 ? 255 : 0); return;                  // white centre lines on black
    case 13: grey(rgb, x % 32 == 0 || y % 32 == 0 ? 255 : 0); return;                // white lines every 32 pels
    case 14: {                                                                       // rings about the centre
        const int64_t dx = x - w / 2, dy = y - h / 2;
        const int64_t r2 = dx * dx + dy * dy;
        // The radius is truncated; (r mod 32) * 8 ramps 0..248, giving rings 32 pels wide.
        const int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(r2)));
        grey(rgb, static_cast<uint8_t>((r % 32) * 8));
        return;
    }
    case 15: {                                                                       // a white bar 8 pels wide moving 8 pels a frame
        // Reading the ticket as unsigned keeps the offset non-negative. For example, ticket 10
        // with w 640 gives left 80, and a bar that starts near the right edge is cut off, not
        // wrapped.
        const int64_t left = (static_cast<int64_t>(static_cast<uint32_t>(ticket)) * 8) % (w > 0 ? w : 1);
        grey(rgb, x >= left && x < left + 8 ? 255 : 0);
        return;
    }
    default: grey(rgb, 0); return;
    }
}

} // namespace vexsim
