#include "sim/src/png_reader.h"

#include <dlfcn.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace vexsim {

namespace {

// The few entries of libpng's read API used here (its ABI, declared locally
// so that no libpng header is needed to build the module).
using png_structp = void*;
using png_infop = void*;
using ErrorFn = void (*)(png_structp, const char*);
struct Png {
    const char* (*getLibpngVer)(png_structp) = nullptr;
    png_structp (*createReadStruct)(const char*, void*, ErrorFn, ErrorFn) = nullptr;
    png_infop (*createInfoStruct)(png_structp) = nullptr;
    void (*destroyReadStruct)(png_structp*, png_infop*, png_infop*) = nullptr;
    void (*initIo)(png_structp, FILE*) = nullptr;
    void (*readInfo)(png_structp, png_infop) = nullptr;
    void (*readUpdateInfo)(png_structp, png_infop) = nullptr;
    uint32_t (*getIHDR)(png_structp, png_infop, uint32_t*, uint32_t*, int*, int*, int*, int*, int*) = nullptr;
    void (*setPaletteToRgb)(png_structp) = nullptr;
    void (*setExpandGray)(png_structp) = nullptr;
    void (*setStripAlpha)(png_structp) = nullptr;
    int (*setInterlaceHandling)(png_structp) = nullptr;
    void (*readRow)(png_structp, uint8_t*, uint8_t*) = nullptr;
    void* (*getErrorPtr)(png_structp) = nullptr;
    bool ok = false;
};

const Png& png() {
    static const Png p = [] {
        Png q;
        void* h = ::dlopen("libpng16.so.16", RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) return q;
        auto get = [h](auto& fn, const char* name) { fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(h, name)); return fn != nullptr; };
        q.ok = get(q.getLibpngVer, "png_get_libpng_ver") && get(q.createReadStruct, "png_create_read_struct") &&
               get(q.createInfoStruct, "png_create_info_struct") && get(q.destroyReadStruct, "png_destroy_read_struct") &&
               get(q.initIo, "png_init_io") && get(q.readInfo, "png_read_info") &&
               get(q.readUpdateInfo, "png_read_update_info") && get(q.getIHDR, "png_get_IHDR") &&
               get(q.setPaletteToRgb, "png_set_palette_to_rgb") && get(q.setExpandGray, "png_set_expand_gray_1_2_4_to_8") &&
               get(q.setStripAlpha, "png_set_strip_alpha") && get(q.setInterlaceHandling, "png_set_interlace_handling") &&
               get(q.readRow, "png_read_row") && get(q.getErrorPtr, "png_get_error_ptr");
        return q; // the library stays loaded while the module is
    }();
    return p;
}

constexpr int kColorMaskPalette = 1, kColorMaskColor = 2, kColorMaskAlpha = 4;

struct ErrorContext {
    std::jmp_buf jump;
    char message[200];
};

[[noreturn]] void onError(png_structp p, const char* message) {
    auto* ctx = static_cast<ErrorContext*>(png().getErrorPtr(p));
    std::snprintf(ctx->message, sizeof ctx->message, "%s", message != nullptr ? message : "libpng error");
    std::longjmp(ctx->jump, 1);
}
void onWarning(png_structp, const char*) {}

// The decoding proper: no object with a destructor lives in this frame
// across the jump.
bool decode(const Png& lib, FILE* file, ErrorContext* ctx, DecodedImage* out, std::vector<uint8_t>* row) {
    png_structp p = lib.createReadStruct(lib.getLibpngVer(nullptr), ctx, onError, onWarning);
    if (p == nullptr) {
        std::snprintf(ctx->message, sizeof ctx->message, "libpng could not start");
        return false;
    }
    png_infop info = lib.createInfoStruct(p);
    png_structp volatile pv = p;
    png_infop volatile iv = info;
    if (setjmp(ctx->jump) != 0) {
        png_structp a = pv;
        png_infop b = iv;
        lib.destroyReadStruct(&a, b != nullptr ? &b : nullptr, nullptr);
        return false;
    }
    if (info == nullptr) onError(p, "libpng could not start");
    lib.initIo(p, file);
    lib.readInfo(p, info);
    uint32_t w = 0, h = 0;
    int depth = 0, colour = 0, interlace = 0, compression = 0, filter = 0;
    lib.getIHDR(p, info, &w, &h, &depth, &colour, &interlace, &compression, &filter);
    if (colour & kColorMaskPalette) lib.setPaletteToRgb(p);
    if (!(colour & kColorMaskColor) && depth < 8) lib.setExpandGray(p);
    if (colour & kColorMaskAlpha) lib.setStripAlpha(p);
    const int passes = lib.setInterlaceHandling(p);
    lib.readUpdateInfo(p, info);
    if (w == 0 || h == 0 || w > 65535 || h > 65535) onError(p, "image size outside 1..65535");
    out->width = static_cast<int32_t>(w);
    out->height = static_cast<int32_t>(h);
    out->channels = (colour & (kColorMaskColor | kColorMaskPalette)) ? 3 : 1;
    out->bits = depth == 16 ? 16 : 8;
    const size_t bytesPerSample = out->bits / 8;
    const size_t rowBytes = static_cast<size_t>(w) * out->channels * bytesPerSample;
    out->samples.assign(static_cast<size_t>(w) * h * out->channels, 0);
    row->assign(rowBytes * h, 0);
    for (int pass = 0; pass < passes; ++pass)
        for (uint32_t y = 0; y < h; ++y) lib.readRow(p, row->data() + rowBytes * y, nullptr);
    for (size_t i = 0; i < out->samples.size(); ++i)
        out->samples[i] = bytesPerSample == 2 ? static_cast<uint16_t>((*row)[2 * i] << 8 | (*row)[2 * i + 1])
                                              : (*row)[i];
    png_structp a = p;
    png_infop b = info;
    lib.destroyReadStruct(&a, &b, nullptr);
    return true;
}

} // namespace

std::string readPng(const std::string& path, DecodedImage* out) {
    const Png& lib = png();
    if (!lib.ok) return "reading PNG files needs libpng16 (libpng16.so.16), which could not be loaded";
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return "cannot open " + path + ": " + std::strerror(errno);
    ErrorContext ctx{};
    std::vector<uint8_t> rows;
    const bool ok = decode(lib, file, &ctx, out, &rows);
    std::fclose(file);
    if (!ok) return path + ": " + ctx.message;
    return {};
}

} // namespace vexsim
