#pragma once
// What the viewer makes of a frame when a client asks: a JPEG for the live
// image (8 bits a channel; deeper grey scaled down), the PNG of the frame at
// its full depth, the grey-level histogram and the value of one pel. Nothing
// here runs unless a client asked; the counters tell how often it did.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/vexacq/frame_image.h"

namespace vexacq::view {

// Encodes made since the process started (the benchmark and the status
// page read them).
struct EncodeCounters {
    std::atomic<int64_t> jpeg{0};
    std::atomic<int64_t> png{0};
};
EncodeCounters& encodeCounters() noexcept;

// One client's JPEG encoder: a compressor and its buffers, reused from one
// frame to the next. Not shared between threads.
class JpegEncoder {
public:
    JpegEncoder();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;
    // The frame as JPEG at quality (1..100); the bytes stay valid until the
    // next call. std::runtime_error when the compressor fails.
    std::string_view encode(FrameImage& frame, int quality);

private:
    void* handle_ = nullptr;        // the compressor
    std::vector<uint8_t> pels_;     // the frame as 8-bit rows
    unsigned char* out_ = nullptr;  // the compressor's output buffer
    unsigned long outCapacity_ = 0;
};

// The frame as PNG at its full depth (16-bit grey keeps its bits).
std::string encodeFramePng(FrameImage& frame);

// 256 bins of grey level (colour: luma); 16-bit grey is binned by its top
// 8 significant bits.
std::vector<int64_t> greyHistogram(FrameImage& frame);

// The value of the pel at (x, y) at full depth: one number for grey, red,
// green and blue for colour. Empty when outside the frame.
std::vector<int32_t> pelValue(FrameImage& frame, int32_t x, int32_t y);

// The significant bits of the frame's values (8 for 8-bit data).
int32_t valueBits(const FrameImage& frame) noexcept;

} // namespace vexacq::view
