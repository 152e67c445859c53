#pragma once
// Encoding of a generated colour image in a FIFO's pixel kind: a source
// gives red, green and blue per pel; Bayer becomes an RGGB mosaic, YUV kinds
// take BT.601 in video range, 10/12/14-bit containers are scaled, two-pel packs get
// zero low bits. A grey camera (greyCamera) gives the luminance in every
// kind, so its colour layouts hold equal red, green and blue.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "sim/src/image.h"

namespace vexsim {

namespace encode {

inline uint8_t luma(const uint8_t rgb[3]) { return static_cast<uint8_t>((77 * rgb[0] + 150 * rgb[1] + 29 * rgb[2]) >> 8); }

inline uint8_t clampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// BT.601 in video range, as cameras deliver YUV and as the library reads it
// back: Y = 16 + 219/255 of the luma, U and V = 128 + 224/255 of the colour
// differences (scaled to +-0.5), each rounded.
inline void toYuv(const uint8_t rgb[3], uint8_t* y, uint8_t* u, uint8_t* v) {
    const double r = rgb[0], g = rgb[1], b = rgb[2];
    const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
    const double cb = -0.168736 * r - 0.331264 * g + 0.5 * b;
    const double cr = 0.5 * r - 0.418688 * g - 0.081312 * b;
    auto code = [](double value) { return clampByte(static_cast<int>(std::lround(value))); };
    *y = code(16 + luma * 219.0 / 255.0);
    *u = code(128 + cb * 224.0 / 255.0);
    *v = code(128 + cr * 224.0 / 255.0);
}

inline void put16(uint8_t* p, uint16_t v, bool bigEndian) {
    p[bigEndian ? 1 : 0] = static_cast<uint8_t>(v);
    p[bigEndian ? 0 : 1] = static_cast<uint8_t>(v >> 8);
}

} // namespace encode

// The pels of a row of an image of this layout (0 for kinds not generated).
int32_t layoutPels(const ImageLayout& l);

// source(x, y, width, height, rgb) for every pel; planes[p] has rows of
// pitchBytes.
template <class Source>
void encodeRgb(const ImageLayout& l, uint8_t* const* planes, int32_t pitchBytes, bool greyCamera, Source&& source) {
    using namespace encode;
    const int32_t w = layoutPels(l);
    if (w == 0) return;
    const int32_t h = l.height;
    uint8_t rgb[3];
    auto pel = [&](int32_t x, int32_t y) {
        source(x, y, w, h, rgb);
        if (greyCamera) rgb[0] = rgb[1] = rgb[2] = luma(rgb);
    };
    for (int32_t y = 0; y < h; ++y) {
        const size_t off = static_cast<size_t>(y) * static_cast<size_t>(pitchBytes);
        uint8_t* row = planes[0] + off;
        for (int32_t x = 0; x < w; ++x) {
            pel(x, y);
            const uint8_t g = luma(rgb);
            switch (l.kind) {
            case 0: row[x] = g; break;
            case 4: row[x] = rgb[(y & 1) == 0 ? ((x & 1) == 0 ? 0 : 1) : ((x & 1) == 0 ? 1 : 2)]; break; // RGGB
            case 9: put16(row + 2 * x, static_cast<uint16_t>(g * 257), false); break;
            case 12: put16(row + 2 * x, static_cast<uint16_t>(g << 2), false); break;
            case 13: put16(row + 2 * x, static_cast<uint16_t>(g << 4), false); break;
            case 16: put16(row + 2 * x, static_cast<uint16_t>(g << 6), false); break;
            case 14: put16(row + 2 * x, static_cast<uint16_t>(g * 257), true); break;
            case 1:
                row[4 * x] = rgb[2];
                row[4 * x + 1] = rgb[1];
                row[4 * x + 2] = rgb[0];
                row[4 * x + 3] = 255;
                break;
            case 8:
                put16(row + 2 * x, static_cast<uint16_t>((rgb[0] >> 3) << 11 | (rgb[1] >> 2) << 5 | rgb[2] >> 3), false);
                break;
            case 2:
                for (int p = 0; p < 3; ++p) planes[p][off + static_cast<size_t>(x)] = rgb[p];
                break;
            case 7:
            case 15:
                for (int c = 0; c < 3; ++c) row[3 * x + c] = rgb[l.kind == 7 ? c : 2 - c];
                break;
            case 6: toYuv(rgb, &row[3 * x + 1], &row[3 * x], &row[3 * x + 2]); break;
            case 3: {
                // U Y V Y per two pels: the pair's chroma from its first pel.
                uint8_t yy, u, v;
                toYuv(rgb, &yy, &u, &v);
                row[2 * x + 1] = yy;
                if ((x & 1) == 0) {
                    row[2 * x] = u;
                    row[2 * x + 2] = v;
                }
                break;
            }
            case 5: {
                // U Y Y V Y Y per four pels.
                uint8_t yy, u, v;
                toYuv(rgb, &yy, &u, &v);
                uint8_t* group = row + (x / 4) * 6;
                static constexpr int kY[4] = {1, 2, 4, 5};
                group[kY[x % 4]] = yy;
                if (x % 4 == 0) {
                    group[0] = u;
                    group[3] = v;
                }
                break;
            }
            case 17:
            case 18: {
                // Two pels in three bytes: the high bits of each, the low
                // bits (zero here) in the middle byte.
                uint8_t* pair = row + (x / 2) * 3;
                pair[(x & 1) == 0 ? 0 : 2] = g;
                pair[1] = 0;
                break;
            }
            default: break;
            }
        }
    }
}

} // namespace vexsim
