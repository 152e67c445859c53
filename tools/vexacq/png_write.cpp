// PNG encoding through libpng into memory, then one atomic file write.
#include "tools/vexacq/png_write.h"

#include <png.h>

#include <csetjmp>
#include <stdexcept>

#include "platform/fs/write.h"
#include "tools/vexacq/tool.h"

namespace vexacq {

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

void noFlush(png_structp) {}

// libpng reports errors by a long jump back into encodeRows; the message is
// kept for the exception thrown there.
void onError(png_structp png, png_const_charp message) {
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    if (text != nullptr) text->assign(message ? message : "PNG encoder failure");
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// Only plain data lives in this frame across the jump; the caller owns every
// object with a destructor.
bool encodeRows(std::string* out, std::string* error, int32_t width, int32_t height, PngKind kind,
                const PngRowSource* row, int level, int32_t significantBits) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, onError, onWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, appendBytes, noFlush);
    png_set_compression_level(png, level);
    const int colorType = kind == PngKind::rgb8 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
    const int depth = kind == PngKind::grey16 ? 16 : 8;
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth, colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Data of fewer bits in 16-bit samples: sBIT tells the depth, and the
    // values are shifted up to the sample's scale while they are written.
    png_color_8 sig {};
    const bool shifted = depth == 16 && significantBits > 0 && significantBits < 16;
    if (shifted) {
        sig.gray = static_cast<png_byte>(significantBits);
        png_set_sBIT(png, info, &sig);
    }
    png_write_info(png, info);
    if (shifted) png_set_shift(png, &sig);
    // PNG stores 16-bit samples big-endian.
    if (depth == 16) {
        const uint16_t probe = 1;
        if (*reinterpret_cast<const uint8_t*>(&probe) == 1) png_set_swap(png);
    }
    for (int32_t y = 0; y < height; ++y) png_write_row(png, (*row)(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

int32_t pngBytesPerPel(PngKind kind) noexcept {
    switch (kind) {
    case PngKind::grey8: return 1;
    case PngKind::grey16: return 2;
    case PngKind::rgb8: return 3;
    }
    return 1;
}

std::string encodePng(int32_t width, int32_t height, PngKind kind, const PngRowSource& row, int level,
                      int32_t significantBits) {
    if (width <= 0 || height <= 0) throw std::runtime_error("cannot encode an empty image");
    std::string out;
    // Room for the raw pels: the compressed file rarely needs more, so the
    // buffer is not grown row by row.
    out.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(pngBytesPerPel(kind)) + 1024);
    std::string error;
    if (!encodeRows(&out, &error, width, height, kind, &row, level, significantBits))
        throw std::runtime_error(error.empty() ? std::string("PNG encoder failure") : "PNG encoder: " + error);
    return out;
}

void writePng(const std::u16string& path, int32_t width, int32_t height, PngKind kind, const PngRowSource& row,
              int level, int32_t significantBits) {
    const std::string bytes = encodePng(width, height, kind, row, level, significantBits);
    std::string error;
    if (!plat::writeFileAtomic(path, bytes.data(), bytes.size(), &error)) throw DeviceError(error);
}

} // namespace vexacq
