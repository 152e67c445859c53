#pragma once
// Pel conversion kernels: one conversion of one row per function, over raw
// pointers, so that a vectorised variant can sit beside each scalar one and
// be tested against it. Widths count destination pels.
#include <cstddef>
#include <cstdint>

#include "std/pelbuf/pel_types.h"

namespace cvt {

// Fixed-point weights for a weighted sum of red, green and blue plus a
// constant: scale s (fraction bits) and the rounded integer weights.
struct FixedWeights {
    int32_t wr = 0, wg = 0, wb = 0, k = 0;
    int32_t shift = 14;
    int direct = -1; // 0, 1, 2: copy red, green or blue directly
};
// Throws ccPelFunc::BadParams when the largest weight needs more than 14
// halvings to fall below 1.
FixedWeights fixedWeights(double wr, double wg, double wb, double k);
inline const FixedWeights& greyWeights() {
    static const FixedWeights w = fixedWeights(0.299, 0.587, 0.114, 0.0);
    return w;
}

// The Y expansion 1.164 (Y - 16), rounded and limited to 0..255.
const uint8_t* yExpansionTable();

// Grey from 16-bit containers: little-endian value shifted right.
void grey16ToGrey8(const uint8_t* src, uint8_t* dst, size_t n, int shift);
void grey16ToGrey8Reference(const uint8_t* src, uint8_t* dst, size_t n, int shift);
void grey16ToGrey16(const uint8_t* src, uint16_t* dst, size_t n);
void grey16BeToGrey8(const uint8_t* src, uint8_t* dst, size_t n);
void grey16BeToGrey16(const uint8_t* src, uint16_t* dst, size_t n);
void grey16BeToGrey16Reference(const uint8_t* src, uint16_t* dst, size_t n);
void grey8ToGrey16(const uint8_t* src, uint16_t* dst, size_t n);
// Packed 10/12-bit pairs: the pels firstPel .. firstPel+n-1 of a run
// starting at base (linear pel index).
void packedToGrey8(const uint8_t* base, size_t firstPel, uint8_t* dst, size_t n);
void packedToGrey16(const uint8_t* base, size_t firstPel, uint16_t* dst, size_t n, int bits);

void rgb16ToGrey8(const ccPackedRGB16Pel* src, uint8_t* dst, size_t n);
void rgb16ToPlanes(const ccPackedRGB16Pel* src, uint8_t* r, uint8_t* g, uint8_t* b, size_t n);
// Packed 32-bit (bytes blue, green, red, unused) weighted grey.
void rgb32ToGrey8(const ccPackedRGB32Pel* src, uint8_t* dst, size_t n, const FixedWeights& w);
void rgb32ToGrey8Scalar(const ccPackedRGB32Pel* src, uint8_t* dst, size_t n, const FixedWeights& w);
void rgb32ToPlanes(const ccPackedRGB32Pel* src, uint8_t* r, uint8_t* g, uint8_t* b, size_t n);
// The hot kernels are built for the baseline and for AVX2; the loader picks
// the variant the processor runs (function multiversioning). Kernels whose
// wide step needs 256-bit shuffles write it as an AVX2 function of their own
// (VEX_CONVERT_AVX2) and take it when hasAvx2(); sanitizer builds keep to
// the baseline.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define VEX_KERNEL_CLONES __attribute__((target_clones("avx2", "default")))
#define VEX_CONVERT_AVX2 1
#else
#define VEX_KERNEL_CLONES
#endif
// Whether the processor runs AVX2 (asked once).
bool hasAvx2();

// Weighted grey of byte triples (rounded to nearest, as the planes are).
// Its vector path needs byte shuffles the baseline lacks, so it checks the
// processor once at first use instead of through clones.
void triplesToGrey8(const uint8_t* src, uint8_t* dst, size_t n, bool bgr);
// Pel by pel: what the vectorised grey of triples is tested against.
void triplesToGrey8Reference(const uint8_t* src, uint8_t* dst, size_t n, bool bgr);
// Byte triples; order 0: R, G, B; order 1: B, G, R.
void triplesToPlanes(const uint8_t* src, uint8_t* r, uint8_t* g, uint8_t* b, size_t n, bool bgr);
void triplesToPlanesReference(const uint8_t* src, uint8_t* r, uint8_t* g, uint8_t* b, size_t n, bool bgr);
void rgb48ToGrey8(const uint8_t* src, uint8_t* dst, size_t n);
void rgb48ToGrey16(const uint8_t* src, uint16_t* dst, size_t n);
void rgb48ToPlanes(const uint8_t* src, uint8_t* r, uint8_t* g, uint8_t* b, size_t n);
// YUV: step 6 bytes per 4 pels (UYYVYY), 4 per 2 (UYVY), 3 per 1 (UYV).
enum class Yuv { uyyvyy, uyvy, uyv };
void yuvToGrey8(const uint8_t* src, uint8_t* dst, size_t n, Yuv layout);
void yuvToPlanes(const uint8_t* src, uint8_t* r, uint8_t* g, uint8_t* b, size_t n, Yuv layout);
// Pel by pel, the definition the vectorised paths are tested against.
void yuvToPlanesReference(const uint8_t* src, uint8_t* r, uint8_t* g, uint8_t* b, size_t n, Yuv layout);
// Planes: weighted grey rounded to nearest, and the packed forms.
void planesToGrey8(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* dst, size_t n);
void planesToRgb16(const uint8_t* r, const uint8_t* g, const uint8_t* b, ccPackedRGB16Pel* dst, size_t n);
void planesToRgb32(const uint8_t* r, const uint8_t* g, const uint8_t* b, ccPackedRGB32Pel* dst, size_t n);

} // namespace cvt
