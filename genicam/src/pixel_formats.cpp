/*
 * Looks up camera pixel formats in a fixed table, by PFNC value or by GenICam name, and turns a
 * format and a size into the geometry the library is told about. Both lookups scan the table in
 * order and return a pointer into the constant table, or null.
 */
#include "genicam/src/pixel_formats.h"

#include <arv.h>

#include <iterator>

namespace vexgc {

namespace {
// Module pixel kinds: 0 grey 8, 4 Bayer 8, 9 grey 16, 12 10 bits in 16,
// 13 12 bits in 16, 7 RGB24, 15 BGR24, 1 packed RGB32 (B, G, R, A in memory),
// 3 UYVY.
constexpr PixelFormatInfo kFormats[] = {
    {ARV_PIXEL_FORMAT_MONO_8, "Mono8", 0, 1, 8},
    {ARV_PIXEL_FORMAT_MONO_10, "Mono10", 12, 2, 16},
    {ARV_PIXEL_FORMAT_MONO_12, "Mono12", 13, 2, 16},
    {ARV_PIXEL_FORMAT_MONO_16, "Mono16", 9, 2, 16},
    {ARV_PIXEL_FORMAT_RGB_8_PACKED, "RGB8", 7, 3, 24},
    {ARV_PIXEL_FORMAT_BGR_8_PACKED, "BGR8", 15, 3, 24},
    {ARV_PIXEL_FORMAT_BGRA_8_PACKED, "BGRa8", 1, 4, 32},
    {ARV_PIXEL_FORMAT_BAYER_GR_8, "BayerGR8", 4, 1, 8},
    {ARV_PIXEL_FORMAT_BAYER_RG_8, "BayerRG8", 4, 1, 8},
    {ARV_PIXEL_FORMAT_BAYER_GB_8, "BayerGB8", 4, 1, 8},
    {ARV_PIXEL_FORMAT_BAYER_BG_8, "BayerBG8", 4, 1, 8},
    {ARV_PIXEL_FORMAT_YUV_422_PACKED, "YUV422Packed", 3, 2, 16}, // also PFNC YUV422_8_UYVY
};
} // namespace

const PixelFormatInfo* pixelFormat(uint32_t arv) {
    for (const PixelFormatInfo& f : kFormats)
        if (f.arv == arv) return &f;
    return nullptr;
}

// The comparison is exact and case-sensitive, so "mono8" finds nothing.
const PixelFormatInfo* pixelFormatByName(const std::string& name) {
    for (const PixelFormatInfo& f : kFormats)
        if (name == f.name) return &f;
    return nullptr;
}

// Only kind 1 (BGRa8 in the table) counts widths in pels, and every other format counts bytes. A
// Mono16 image 640 wide gives rowBytes 1280, a reported and pool width of 1280, and pool kind 0. A
// BGRa8 image 640 wide gives rowBytes 2560, but a reported and pool width of 640 and pool kind 1.
ImageGeometry imageGeometry(const PixelFormatInfo& f, int32_t width, int32_t height) {
    ImageGeometry g;
    g.width = width;
    g.height = height;
    g.rowBytes = width * f.bytesPerPel;
    const bool packedColour = f.kind == 1;
    g.reportedWidth = packedColour ? width : g.rowBytes;
    g.poolKind = packedColour ? 1 : 0;
    g.poolWidth = packedColour ? width : g.rowBytes;
    return g;
}

} // namespace vexgc
