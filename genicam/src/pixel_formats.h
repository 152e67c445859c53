#pragma once
// The camera pixel formats the module offers and how each maps to the
// library's module pixel kinds; a camera format not in the table is not
// offered.
#include <cstdint>
#include <string>

namespace vexgc {

struct PixelFormatInfo {
    uint32_t arv;      // the GenICam PFNC value
    const char* name;  // the GenICam name, used in format names
    int32_t kind;      // module pixel kind
    int32_t bytesPerPel;
    int32_t bitsPerPel;
};

// The row for a camera pixel format, or null when it is not offered.
const PixelFormatInfo* pixelFormat(uint32_t arv);
// The row by module pixel kind and GenICam name ("Mono8"), or null.
const PixelFormatInfo* pixelFormatByName(const std::string& name);

// What the library is told about an image of this format: the width and row
// length count bytes, except for packed 32-bit colour (pels); the pool
// request asks for bytes, or 32-bit pels (pool kind 1) for packed colour.
struct ImageGeometry {
    int32_t width = 0, height = 0;   // pels
    int32_t rowBytes = 0;
    int32_t reportedWidth = 0;       // op 7 and op 5 unit
    int32_t poolKind = 0, poolWidth = 0;
};
ImageGeometry imageGeometry(const PixelFormatInfo& f, int32_t width, int32_t height);

} // namespace vexgc
