#pragma once
// PNG encoding of the tool's images: 8-bit grey, 16-bit grey and 8-bit RGB,
// rows handed over one at a time so an acquired image is encoded straight
// from the memory it was delivered in. Files are written whole or not at all
// (a temporary file renamed over the target).
#include <cstdint>
#include <functional>
#include <string>

namespace vexacq {

enum class PngKind { grey8, grey16, rgb8 };

// Bytes per pel of a kind's rows (1, 2, 3).
int32_t pngBytesPerPel(PngKind kind) noexcept;

// Answers row y in the kind's layout: grey16 rows hold native-order 16-bit
// values, rgb8 rows red, green, blue bytes.
using PngRowSource = std::function<const uint8_t*(int32_t y)>;

// The encoded file. level: zlib compression 0 (none) .. 9 (smallest).
// significantBits (grey16 only): how many low bits of each value the data
// uses (8, 10, 12, ...); below 16 the file carries an sBIT chunk with it and
// the values are stored shifted up to the 16-bit scale, as PNG wants, so a
// viewer shows them at their brightness and a reader that honours sBIT gets
// the values back. 0 or 16: the values as they are.
// Throws std::runtime_error when the encoder fails.
std::string encodePng(int32_t width, int32_t height, PngKind kind, const PngRowSource& row, int level = 1,
                      int32_t significantBits = 0);

// Encodes and writes path atomically; DeviceError naming the file when it
// cannot be written.
void writePng(const std::u16string& path, int32_t width, int32_t height, PngKind kind, const PngRowSource& row,
              int level = 1, int32_t significantBits = 0);

} // namespace vexacq
