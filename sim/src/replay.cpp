/*
 * Loads the frames of a camera replay and writes one frame into an image. loadReplay turns a
 * single folder argument into its .png and .raw files sorted by path, decodes each with readPng or
 * readRaw, rejects any frame whose size differs from the format's, and hands the finished sequence
 * out as a shared const object. fillReplay copies a frame either as whole 16-bit grey samples or
 * otherwise as 8-bit red-green-blue values through encodeRgb, which writes the layout's pixel
 * kind.
 */
#include "sim/src/replay.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "sim/src/core.h"
#include "sim/src/image_encode.h"

namespace vexsim {

namespace {

// Case-insensitive suffix test that lowers only the characters of s, so tail must be lowercase:
// "A.PNG" matches ".png".
bool endsWith(const std::string& s, const char* tail) {
    const size_t n = std::char_traits<char>::length(tail);
    if (s.size() < n) return false;
    return std::equal(s.end() - static_cast<std::ptrdiff_t>(n), s.end(), tail,
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

std::string readRaw(const ReplayDef& d, const std::string& path, DecodedImage* out) {
    // rawKind keeps its default of -1 until replay_raw is given.
    if (d.rawKind < 0) return path + ": a raw file needs replay_raw = WIDTH, HEIGHT, KIND";
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot open " + path;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out->width = d.rawWidth;
    out->height = d.rawHeight;
    // Kind 7 reads as three channels and kind 9 as 16-bit samples; any other kind reads as 8-bit
    // grey.
    out->channels = d.rawKind == 7 ? 3 : 1;
    out->bits = d.rawKind == 9 ? 16 : 8;
    const size_t samples = static_cast<size_t>(d.rawWidth) * static_cast<size_t>(d.rawHeight) * out->channels;
    const size_t want = samples * (out->bits / 8);
    // The size must match exactly: 640 x 480 of kind 9 needs 640 * 480 * 2 = 614400 bytes.
    if (bytes.size() != want)
        return strf("%s: %zu bytes, a %d x %d raw file of kind %d holds %zu", path.c_str(), bytes.size(), d.rawWidth,
                    d.rawHeight, d.rawKind, want);
    out->samples.resize(samples);
    for (size_t i = 0; i < samples; ++i)
        out->samples[i] = out->bits == 16 ? static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8) : bytes[i];
    return {};
}

} // namespace

std::string loadReplay(const ReplayDef& def, int32_t width, int32_t height, std::shared_ptr<const ReplaySequence>* out) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code ec;
    // Only a single argument that names a folder is listed; several arguments are all taken as
    // files.
    if (def.files.size() == 1 && fs::is_directory(def.files[0], ec)) {
        for (const auto& e : fs::directory_iterator(def.files[0], ec)) {
            const std::string p = e.path().string();
            if (e.is_regular_file(ec) && (endsWith(p, ".png") || endsWith(p, ".raw"))) files.push_back(p);
        }
        // ec collects errors from opening the folder or testing an entry; any failed step ends the
        // load.
        if (ec) return "replay: cannot list " + def.files[0] + ": " + ec.message();
        // Byte order of the full path, so "f10.png" sorts before "f2.png".
        std::sort(files.begin(), files.end());
        if (files.empty()) return "replay: no .png or .raw file in " + def.files[0];
    } else {
        files = def.files;
    }
    auto seq = std::make_shared<ReplaySequence>();
    seq->loop = def.loop;
    for (const std::string& f : files) {
        DecodedImage img;
        const std::string err = endsWith(f, ".raw") ? readRaw(def, f, &img) : readPng(f, &img);
        // The first failing file ends the load, and *out is left untouched.
        if (!err.empty()) return "replay: " + err;
        if (img.width != width || img.height != height)
            return strf("replay: %s is %d x %d, the format delivers %d x %d", f.c_str(), img.width, img.height, width,
                        height);
        seq->frames.push_back(std::move(img));
        seq->names.push_back(f);
    }
    *out = std::move(seq);
    return {};
}

void fillReplay(const ImageLayout& l, uint8_t* const* planes, int32_t pitchBytes, const DecodedImage& f,
                bool greyCamera, const uint8_t* tone) {
    // Grey pixel kinds stored in 16-bit containers.
    const bool grey16 = l.kind == 9 || l.kind == 12 || l.kind == 13 || l.kind == 14 || l.kind == 16;
    // Only 16-bit grey frames into these kinds are copied whole; 8-bit or colour frames go through
    // encodeRgb.
    if (f.bits == 16 && f.channels == 1 && grey16) {
        // Whole samples into 16-bit grey containers.
        const int shift = l.kind == 12 ? 6 : l.kind == 13 ? 4 : l.kind == 16 ? 2 : 0;
        // Both bounds are checked, so a layout taller than the frame leaves its extra rows
        // untouched.
        for (int32_t y = 0; y < l.height && y < f.height; ++y) {
            uint8_t* row = planes[0] + static_cast<size_t>(y) * static_cast<size_t>(pitchBytes);
            const uint16_t* src = f.samples.data() + static_cast<size_t>(y) * static_cast<size_t>(f.width);
            for (int32_t x = 0; x < f.width; ++x)
                encode::put16(row + 2 * x, static_cast<uint16_t>(src[x] >> shift), l.kind == 14);
        }
        return;
    }
    // 16-bit samples keep their high byte: 0x1234 >> 8 gives 0x12.
    const int down = f.bits == 16 ? 8 : 0;
    encodeRgb(l, planes, pitchBytes, greyCamera, [&](int32_t x, int32_t y, int32_t w, int32_t h, uint8_t rgb[3]) {
        // Pels outside the frame, or any call for a size other than the frame's, come out black.
        if (x >= f.width || y >= f.height || w != f.width || h != f.height) {
            rgb[0] = rgb[1] = rgb[2] = 0;
            return;
        }
        const uint16_t* s = f.samples.data() + (static_cast<size_t>(y) * static_cast<size_t>(f.width) + x) * f.channels;
        for (int c = 0; c < 3; ++c) {
            const uint8_t v = static_cast<uint8_t>(s[f.channels == 3 ? c : 0] >> down);
            // tone is indexed by the 8-bit value, so it needs 256 entries.
            rgb[c] = tone != nullptr ? tone[v] : v;
        }
    });
}

} // namespace vexsim
