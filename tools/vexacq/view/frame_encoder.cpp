// JPEG through libjpeg-turbo, PNG through the tool's PNG writer, and the
// grey statistics of a frame.
#include "tools/vexacq/view/frame_encoder.h"

#include <turbojpeg.h>

#include <cstring>
#include <stdexcept>

#include "tools/vexacq/png_write.h"

namespace vexacq::view {

// A function-local static, created on first use; its atomics let encoders on several threads count
// without a lock.
EncodeCounters& encodeCounters() noexcept {
    static EncodeCounters counters;
    return counters;
}

int32_t valueBits(const FrameImage& frame) noexcept {
    if (frame.kind() != PngKind::grey16) return 8;
    const int32_t bits = frame.greyBits();
    // Any greyBits outside 1..16 is taken as the full 16.
    return bits > 0 && bits <= 16 ? bits : 16;
}

namespace {

// A 16-bit grey row scaled to 8 bits by its significant bits.
void narrow(const uint8_t* row, int32_t width, int32_t bits, uint8_t* out) {
    const auto* values = reinterpret_cast<const uint16_t*>(row);
    // Keeps the top eight significant bits: with 12 bits, 4095 >> 4 gives 255. A value above the
    // stated depth, such as 5000 in 12-bit data, gives 312 and is clamped to 255.
    const int shift = bits > 8 ? bits - 8 : 0;
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t v = static_cast<uint32_t>(values[x]) >> shift;
        out[x] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
}

} // namespace

JpegEncoder::JpegEncoder() : handle_(tjInitCompress()) {
    if (handle_ == nullptr) throw std::runtime_error("cannot start the JPEG compressor");
}

JpegEncoder::~JpegEncoder() {
    // out_ stays null until the first encode sizes a buffer.
    if (out_ != nullptr) tjFree(out_);
    tjDestroy(static_cast<tjhandle>(handle_));
}

std::string_view JpegEncoder::encode(FrameImage& frame, int quality) {
    const int32_t width = frame.width(), height = frame.height();
    const bool colour = frame.kind() == PngKind::rgb8;
    const int32_t channels = colour ? 3 : 1;
    const size_t rowBytes = static_cast<size_t>(width) * channels;
    // Resized on every call, but its capacity is kept, so frames of one size reuse the memory.
    pels_.resize(rowBytes * static_cast<size_t>(height));
    const int32_t bits = valueBits(frame);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* to = pels_.data() + rowBytes * static_cast<size_t>(y);
        // 16-bit grey is narrowed; 8-bit grey and RGB rows are copied as they are, width times
        // channels bytes.
        if (frame.kind() == PngKind::grey16) narrow(frame.row(y), width, bits, to);
        else std::memcpy(to, frame.row(y), rowBytes);
    }
    const int subsampling = colour ? TJSAMP_420 : TJSAMP_GRAY;
    // tjBufSize gives the worst-case size. The buffer only grows, because TJFLAG_NOREALLOC below
    // forbids the compressor to reallocate it.
    const unsigned long needed = tjBufSize(width, height, subsampling);
    if (needed > outCapacity_) {
        if (out_ != nullptr) tjFree(out_);
        out_ = tjAlloc(static_cast<int>(needed));
        if (out_ == nullptr) throw std::runtime_error("no memory for a JPEG of " + std::to_string(needed) + " bytes");
        outCapacity_ = needed;
    }
    // Passed in as the capacity; tjCompress2 writes back the number of bytes it used.
    unsigned long size = outCapacity_;
    if (tjCompress2(static_cast<tjhandle>(handle_), pels_.data(), width, static_cast<int>(rowBytes), height,
                    colour ? TJPF_RGB : TJPF_GRAY, &out_, &size, subsampling, quality,
                    TJFLAG_NOREALLOC | TJFLAG_FASTDCT) != 0)
        throw std::runtime_error(std::string("JPEG encoding failed: ") + tjGetErrorStr2(static_cast<tjhandle>(handle_)));
    // Counted only after a successful compress.
    encodeCounters().jpeg.fetch_add(1, std::memory_order_relaxed);
    // The view points into out_, so the next encode on this object, or its destruction,
    // invalidates it.
    return {reinterpret_cast<const char*>(out_), size};
}

std::string encodeFramePng(FrameImage& frame) {
    std::string png = encodePng(frame.width(), frame.height(), frame.kind(),
                                [&frame](int32_t y) { return frame.row(y); }, 1, frame.greyBits());
    encodeCounters().png.fetch_add(1, std::memory_order_relaxed);
    return png;
}

std::vector<int64_t> greyHistogram(FrameImage& frame) {
    std::vector<int64_t> bins(256, 0);
    const int32_t width = frame.width(), height = frame.height();
    const int32_t bits = valueBits(frame);
    // Same scaling as narrow, so the histogram matches the grey levels of the JPEG.
    const int shift = bits > 8 ? bits - 8 : 0;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = frame.row(y);
        switch (frame.kind()) {
        case PngKind::grey8:
            for (int32_t x = 0; x < width; ++x) ++bins[row[x]];
            break;
        case PngKind::grey16: {
            const auto* values = reinterpret_cast<const uint16_t*>(row);
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t v = static_cast<uint32_t>(values[x]) >> shift;
                ++bins[v > 255 ? 255 : v];
            }
            break;
        }
        case PngKind::rgb8:
            // Integer luma weights that sum to 256: white (255,255,255) gives 255*256 >> 8 = 255,
            // so the index stays within the 256 bins.
            for (int32_t x = 0; x < width; ++x, row += 3)
                ++bins[(77u * row[0] + 150u * row[1] + 29u * row[2]) >> 8];
            break;
        }
    }
    return bins;
}

std::vector<int32_t> pelValue(FrameImage& frame, int32_t x, int32_t y) {
    // Bounds are checked before row() is called, so coordinates outside the frame never touch the
    // image.
    if (x < 0 || y < 0 || x >= frame.width() || y >= frame.height()) return {};
    const uint8_t* row = frame.row(y);
    switch (frame.kind()) {
    case PngKind::grey8: return {row[x]};
    // 16-bit values are returned unshifted, at full depth.
    case PngKind::grey16: return {reinterpret_cast<const uint16_t*>(row)[x]};
    case PngKind::rgb8: return {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
    }
    return {};
}

} // namespace vexacq::view
