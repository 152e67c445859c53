/*
 * Decodes PNG bytes held in memory into plain rows using libpng, and reads back the other things
 * grab leaves behind. libpng reads through a callback over a Reader cursor. Any libpng error
 * long-jumps back into decodePng, which frees both libpng structs and returns false. decodeFile
 * wraps decodePng with non-fatal test assertions. stampOf copies the leading bytes of a row into a
 * Stamp, and filesIn lists a folder's names in a stable order.
 */
#include "tests/tools/support/frames.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <filesystem>

#include "tests/support/temp_env.h"

namespace toolrig {

namespace {

// Cursor over bytes the caller owns. They must stay alive until png_read_png returns.
struct Reader {
    const std::string* bytes;
    size_t pos = 0;
};

// A read past the end calls png_error, which long-jumps to the setjmp in decodePng. Truncated
// input therefore yields false instead of reading out of range.
void readBytes(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    if (r->pos + n > r->bytes->size()) png_error(png, "truncated");
    std::memcpy(out, r->bytes->data() + r->pos, n);
    r->pos += n;
}

} // namespace

// Plain data only across the jump.
bool decodePng(const std::string& bytes, Png* out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // setjmp returns nonzero only when libpng jumps back after an error. The structs are then
    // destroyed here, because nothing after the jump runs.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    Reader reader{&bytes};
    png_set_read_fn(png, &reader, readBytes);
    // Values stored shifted up under an sBIT chunk come back as written.
    png_read_png(png, info, PNG_TRANSFORM_SWAP_ENDIAN | PNG_TRANSFORM_SHIFT, nullptr);
    png_color_8p sig = nullptr;
    out->significantBits = png_get_sBIT(png, info, &sig) != 0 && sig != nullptr ? sig->gray : 0;
    out->width = static_cast<int32_t>(png_get_image_width(png, info));
    out->height = static_cast<int32_t>(png_get_image_height(png, info));
    out->depth = png_get_bit_depth(png, info);
    out->channels = png_get_channels(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    png_bytepp rows = png_get_rows(png, info);
    out->rows.resize(static_cast<size_t>(out->height));
    for (int32_t y = 0; y < out->height; ++y) out->rows[static_cast<size_t>(y)].assign(rows[y], rows[y] + rowBytes);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

Png decodeFile(const std::string& path) {
    const std::string bytes = vextest::readFile(path);
    Png png;
    EXPECT_FALSE(bytes.empty()) << path;
    // The && skips decoding when the file is empty or missing, so both expectations fail and a
    // zeroed Png comes back.
    EXPECT_TRUE(!bytes.empty() && decodePng(bytes, &png)) << "not a valid PNG: " << path;
    return png;
}

Stamp stampOf(const uint8_t* bytes) {
    Stamp s;
    // memcpy avoids an unaligned read from a byte buffer. The fields are copied without any byte
    // swapping.
    std::memcpy(&s, bytes, sizeof s);
    return s;
}

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // directory_iterator gives no order, so sorting makes comparisons with expected name lists
    // repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace toolrig
