// Pixel format conversions of acquired images at 2048 x 2048, single
// thread, side by side with OpenCV's cvtColor for the same work (when the
// build found OpenCV) and with memcpy of the same input bytes. Throughput is
// reported as input bytes per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "std/pelbuf/acq_image.h"
#include "std/pelbuf/convert/bayer.h"

#ifdef VEX_BENCH_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Every image is square with this side: 2048 x 2048 pels.
constexpr int kSide = 2048;

std::vector<uint8_t> randomBytes(size_t n) {
    // A fixed seed of 11 gives the same bytes on every run, so results are comparable. Each byte
    // is the low 8 bits of one draw.
    std::vector<uint8_t> v(n);
    std::mt19937 rng(11);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// A raw byte buffer over the bytes (rowBytes per row).
ccPelBuffer<unsigned char> rawOver(std::vector<uint8_t>& bytes, int rowBytes) {
    // The root points into the vector's storage, so the vector must outlive the buffer. runOurs
    // and the into-buffer benchmark keep it alive across their loops.
    return ccPelBuffer<unsigned char>(ccPelRootPtrh<unsigned char>(
        new ccPelRoot<unsigned char>(rowBytes, kSide, rowBytes, bytes.data(), 1)));
}

template <class Convert>
void runOurs(benchmark::State& state, int code, int bytesPerPel, Convert convert) {
    // For BGR24, rowBytes is 2048 * 3 = 6144 and the input is 6144 * 2048 = 12,582,912 bytes.
    const int rowBytes = kSide * bytesPerPel;
    std::vector<uint8_t> bytes = randomBytes(static_cast<size_t>(rowBytes) * kSide);
    // The pixel-format code tells the image how to read the raw bytes.
    ccAcqImage image(rawOver(bytes, rowBytes), code);
    // Each conversion result is handed to DoNotOptimize and destroyed within its pass.
    for (auto _ : state) benchmark::DoNotOptimize(convert(image));
    // Counts input bytes, so the figure lines up with the memcpy partner that copies the same
    // number of bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

// The same over packed 32-bit colour pels (the image's pel type says the format).
template <class Convert>
void runOursPacked32(benchmark::State& state, Convert convert) {
    // 2048 * 2048 * 4 = 16,777,216 bytes.
    std::vector<uint8_t> bytes = randomBytes(static_cast<size_t>(kSide) * kSide * 4);
    ccPelBuffer<ccPackedRGB32Pel> raw(ccPelRootPtrh<ccPackedRGB32Pel>(new ccPelRoot<ccPackedRGB32Pel>(
        kSide, kSide, kSide, reinterpret_cast<ccPackedRGB32Pel*>(bytes.data()), 1)));
    ccAcqImage image(raw);
    for (auto _ : state) benchmark::DoNotOptimize(convert(image));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

void runMemcpy(benchmark::State& state, int bytesPerPel) {
    // Same byte count as the matching conversion's input: bytesPerPel 3 gives 12,582,912 bytes.
    const size_t n = static_cast<size_t>(kSide) * kSide * static_cast<size_t>(bytesPerPel);
    std::vector<uint8_t> src = randomBytes(n), dst(n);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), n);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void BM_ours_Bayer8ToColour(benchmark::State& s) {
    runOurs(s, ccPixelFormat::bayer8, 1, [](const ccAcqImage& i) { return i.asPlanar(); });
}
void BM_ours_UyvyToColour(benchmark::State& s) {
    runOurs(s, ccPixelFormat::uyvy, 2, [](const ccAcqImage& i) { return i.asPlanar(); });
}
void BM_ours_Bgr24ToGrey(benchmark::State& s) {
    runOurs(s, ccPixelFormat::bgr24, 3, [](const ccAcqImage& i) { return i.asGrey8(); });
}
void BM_ours_Rgb32ToGrey(benchmark::State& s) {
    runOursPacked32(s, [](const ccAcqImage& i) { return i.asGrey8(); });
}
void BM_ours_Grey16ToGrey8(benchmark::State& s) {
    runOurs(s, ccPixelFormat::grey16, 2, [](const ccAcqImage& i) { return i.asGrey8(); });
}
// Conversions that only move bytes: within 2x of memcpy is the aim.
void BM_ours_Bgr24ToPlanes(benchmark::State& s) {
    runOurs(s, ccPixelFormat::bgr24, 3, [](const ccAcqImage& i) { return i.asPlanar(); });
}
void BM_ours_Rgb32ToPlanes(benchmark::State& s) {
    runOursPacked32(s, [](const ccAcqImage& i) { return i.asPlanar(); });
}
void BM_ours_Grey16BigEndianToGrey16(benchmark::State& s) {
    runOurs(s, ccPixelFormat::grey16BigEndian, 2, [](const ccAcqImage& i) { return i.asGrey16(); });
}
// Each memcpy partner uses the input bytes per pel of its conversion: 3 for BGR24, 4 for 32-bit, 2
// for 16-bit and UYVY, and 1 for Bayer.
void BM_memcpy_Bgr24ToPlanes(benchmark::State& s) { runMemcpy(s, 3); }
void BM_memcpy_Rgb32ToPlanes(benchmark::State& s) { runMemcpy(s, 4); }
void BM_memcpy_Grey16BigEndianToGrey16(benchmark::State& s) { runMemcpy(s, 2); }
void BM_memcpy_Bayer8ToColour(benchmark::State& s) { runMemcpy(s, 1); }
// The demosaic alone, into planes allocated once, as cvtColor reuses its
// destination: asPlanar above also makes a new 12 MB root per call (from
// recently freed storage, see ccPelBlockCache).
void BM_ours_Bayer8ToColourIntoBuffer(benchmark::State& state) {
    std::vector<uint8_t> bytes = randomBytes(static_cast<size_t>(kSide) * kSide);
    const ccPelBuffer<unsigned char> raw = rawOver(bytes, kSide);
    // The destination planes are allocated once before the loop and overwritten on every pass.
    cc3PlanePelBuffer out(kSide, kSide, 32);
    for (auto _ : state) {
        cvt::bayer8ToPlanes(raw, out);
        benchmark::DoNotOptimize(out.rowPointer(0, 0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
void BM_memcpy_UyvyToColour(benchmark::State& s) { runMemcpy(s, 2); }
void BM_memcpy_Bgr24ToGrey(benchmark::State& s) { runMemcpy(s, 3); }
void BM_memcpy_Rgb32ToGrey(benchmark::State& s) { runMemcpy(s, 4); }
void BM_memcpy_Grey16ToGrey8(benchmark::State& s) { runMemcpy(s, 2); }

// Arg(kSide) only labels the run; the benchmark functions use kSide directly.
BENCHMARK(BM_ours_Bayer8ToColour)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memcpy_Bayer8ToColour)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ours_Bayer8ToColourIntoBuffer)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ours_UyvyToColour)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memcpy_UyvyToColour)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ours_Bgr24ToGrey)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memcpy_Bgr24ToGrey)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ours_Rgb32ToGrey)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memcpy_Rgb32ToGrey)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ours_Grey16ToGrey8)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memcpy_Grey16ToGrey8)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ours_Bgr24ToPlanes)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memcpy_Bgr24ToPlanes)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ours_Rgb32ToPlanes)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memcpy_Rgb32ToPlanes)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ours_Grey16BigEndianToGrey16)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memcpy_Grey16BigEndianToGrey16)->Arg(kSide)->Unit(benchmark::kMillisecond);

#ifdef VEX_BENCH_OPENCV
void runOpenCv(benchmark::State& state, int type, int code) {
    // Uninitialised until randu fills it with random values, so the input is random bytes as in
    // our own benchmarks.
    cv::Mat src(kSide, kSide, type);
    cv::randu(src, cv::Scalar::all(0), cv::Scalar::all(255));
    cv::Mat dst;
    // One thread, to compare with our single-thread conversions.
    cv::setNumThreads(1);
    for (auto _ : state) {
        // dst is allocated on the first call and reused after that, since the size and type stay
        // the same.
        cv::cvtColor(src, dst, code);
        benchmark::DoNotOptimize(dst.data);
    }
    // Input bytes again: for CV_8UC3, total() 4,194,304 pels times elemSize() 3 gives 12,582,912.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(src.total() * src.elemSize()));
}
// The library's Bayer phase is the one OpenCV names BG: like with like.
void BM_opencv_Bayer8ToColour(benchmark::State& s) { runOpenCv(s, CV_8UC1, cv::COLOR_BayerBG2BGR); }
// The channel counts match our input bytes per pel: 2 for UYVY, 3 for BGR24 and 4 for 32-bit
// colour.
void BM_opencv_UyvyToColour(benchmark::State& s) { runOpenCv(s, CV_8UC2, cv::COLOR_YUV2BGR_UYVY); }
void BM_opencv_Bgr24ToGrey(benchmark::State& s) { runOpenCv(s, CV_8UC3, cv::COLOR_BGR2GRAY); }
void BM_opencv_Rgb32ToGrey(benchmark::State& s) { runOpenCv(s, CV_8UC4, cv::COLOR_BGRA2GRAY); }
BENCHMARK(BM_opencv_Bayer8ToColour)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_opencv_UyvyToColour)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_opencv_Bgr24ToGrey)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_opencv_Rgb32ToGrey)->Arg(kSide)->Unit(benchmark::kMillisecond);
#endif

} // namespace
