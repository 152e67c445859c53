/*
 * Decodes a PNG file into DecodedImage samples through libpng, turning libpng's error callback
 * into a longjmp back into decode, which frees the read structures and leaves the message in an
 * ErrorContext. decode asks libpng to widen palettes and low-depth grey and to drop alpha, reads
 * every interlace pass into one whole-image byte buffer, then widens those bytes into 16-bit
 * samples. readPng owns the file and that buffer, so decode's frame holds nothing that needs
 * destruction when libpng jumps out, and it puts the path in front of any message.
 */
#include "sim/src/png_reader.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace vexsim {

namespace {

constexpr int kColorMaskPalette = PNG_COLOR_MASK_PALETTE, kColorMaskColor = PNG_COLOR_MASK_COLOR,
              kColorMaskAlpha = PNG_COLOR_MASK_ALPHA;

// Handed to libpng as its error pointer: the jump target plus a fixed buffer, so a message longer
// than 199 characters is cut short.
struct ErrorContext {
    std::jmp_buf jump;
    char message[200];
};

// Must not return to libpng. decode also calls it directly for its own checks, so those failures
// take the same cleanup path.
[[noreturn]] void onError(png_structp p, const char* message) {
    auto* ctx = static_cast<ErrorContext*>(png_get_error_ptr(p));
    std::snprintf(ctx->message, sizeof ctx->message, "%s", message != nullptr ? message : "libpng error");
    std::longjmp(ctx->jump, 1);
}
// Warnings are dropped; only errors end decoding.
void onWarning(png_structp, const char*) {}

// The decoding proper: no object with a destructor lives in this frame
// across the jump.
bool decode(FILE* file, ErrorContext* ctx, DecodedImage* out, std::vector<uint8_t>* row) {
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, ctx, onError, onWarning);
    if (p == nullptr) {
        std::snprintf(ctx->message, sizeof ctx->message, "libpng could not start");
        return false;
    }
    png_infop info = png_create_info_struct(p);
    // The handles are read back through volatile copies after the jump, because locals of a frame
    // that called setjmp are unreliable after longjmp unless they are volatile.
    png_structp volatile pv = p;
    png_infop volatile iv = info;
    // Every error below lands here, including a null info struct and a bad size; b is null when
    // png_create_info_struct failed.
    if (setjmp(ctx->jump) != 0) {
        png_structp a = pv;
        png_infop b = iv;
        png_destroy_read_struct(&a, b != nullptr ? &b : nullptr, nullptr);
        return false;
    }
    // Checked only after setjmp, so that the cleanup path also destroys p.
    if (info == nullptr) onError(p, "libpng could not start");
    png_init_io(p, file);
    png_read_info(p, info);
    uint32_t w = 0, h = 0;
    int depth = 0, colour = 0, interlace = 0, compression = 0, filter = 0;
    png_get_IHDR(p, info, &w, &h, &depth, &colour, &interlace, &compression, &filter);
    if (colour & kColorMaskPalette) png_set_palette_to_rgb(p);
    if (!(colour & kColorMaskColor) && depth < 8) png_set_expand_gray_1_2_4_to_8(p);
    if (colour & kColorMaskAlpha) png_set_strip_alpha(p);
    const int passes = png_set_interlace_handling(p);
    png_read_update_info(p, info);
    if (w == 0 || h == 0 || w > 65535 || h > 65535) onError(p, "image size outside 1..65535");
    out->width = static_cast<int32_t>(w);
    out->height = static_cast<int32_t>(h);
    // Palette images become red-green-blue and so count 3 channels; grey with alpha counts 1
    // because the alpha is stripped.
    out->channels = (colour & (kColorMaskColor | kColorMaskPalette)) ? 3 : 1;
    // 16-bit depth is kept; palette and grey below 8 bits have already been widened to 8.
    out->bits = depth == 16 ? 16 : 8;
    const size_t bytesPerSample = out->bits / 8;
    // For example, 640 pels of 16-bit RGB give 640 * 3 * 2 = 3840 bytes per row.
    const size_t rowBytes = static_cast<size_t>(w) * out->channels * bytesPerSample;
    out->samples.assign(static_cast<size_t>(w) * h * out->channels, 0);
    // The whole image is buffered because each interlace pass revisits every row and libpng merges
    // the pass into the bytes already there.
    row->assign(rowBytes * h, 0);
    for (int pass = 0; pass < passes; ++pass)
        for (uint32_t y = 0; y < h; ++y) png_read_row(p, row->data() + rowBytes * y, nullptr);
    for (size_t i = 0; i < out->samples.size(); ++i)
        out->samples[i] = bytesPerSample == 2 ? static_cast<uint16_t>((*row)[2 * i] << 8 | (*row)[2 * i + 1])
                                              : (*row)[i];
    png_structp a = p;
    png_infop b = info;
    png_destroy_read_struct(&a, &b, nullptr);
    return true;
}

} // namespace

std::string readPng(const std::string& path, DecodedImage* out) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return "cannot open " + path + ": " + std::strerror(errno);
    ErrorContext ctx{};
    std::vector<uint8_t> rows;
    const bool ok = decode(file, &ctx, out, &rows);
    std::fclose(file);
    if (!ok) return path + ": " + ctx.message;
    return {};
}

} // namespace vexsim
