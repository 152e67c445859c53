/*
 * Row kernels that convert n pels from one pel layout to another: grey of different depths and
 * byte orders, packed 10/12-bit grey, packed and triple RGB, 48-bit RGB, YUV groups and three
 * planes. Many kernels have a scalar reference plus SSE2 or AVX2 block loops; a block loop handles
 * whole blocks from index 0, then the next loop or the reference carries on from the index where
 * it stopped, so any n converts fully. The AVX2 paths exist only when VEX_CONVERT_AVX2 is defined
 * and are chosen at run time through hasAvx2. Grey weighting uses FixedWeights integers with a
 * binary shift, made by fixedWeights; YUV to RGB uses 13-bit fixed-point coefficients shared by
 * yuvPel and the vector paths.
 */
#include "std/pelbuf/convert/kernels.h"

#include <algorithm>
#include <array>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "std/except/errors.h"

namespace cvt {

// The CPU is queried once, on the first call, through a function-local static; off x86-64 the
// answer is always false.
bool hasAvx2() {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

namespace {

// Limits a sum to 0..255 before it is stored as a byte.
inline uint8_t clamp255(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Rounds half away from zero.
int32_t roundAway(double v) { return static_cast<int32_t>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

// 13-bit fixed-point YCbCr coefficients.
constexpr int32_t kY = 9535, kRV = 13074, kGV = 6660, kGU = 3203, kBU = 16531, kHalf13 = 1 << 12;

// Studio-range YCbCr to RGB, rounded by kHalf13 before the 13-bit shift and then clamped. y = 16
// with u = v = 128 gives 0, and y = 235 gives (9535 * 219 + 4096) >> 13 = 255.
inline void yuvPel(int32_t y, int32_t u, int32_t v, uint8_t* r, uint8_t* g, uint8_t* b) {
    const int32_t yy = kY * (y - 16);
    const int32_t uu = u - 128, vv = v - 128;
    *r = clamp255((yy + kRV * vv + kHalf13) >> 13);
    *g = clamp255((yy - kGV * vv - kGU * uu + kHalf13) >> 13);
    *b = clamp255((yy + kBU * uu + kHalf13) >> 13);
}

} // namespace

// direct marks weights that select one channel exactly (0 red, 1 green, 2 blue), so
// rgb32ToGrey8Scalar can copy that byte.
FixedWeights fixedWeights(double wr, double wg, double wb, double k) {
    FixedWeights f;
    if (wr == 1 && wg == 0 && wb == 0) f.direct = 0;
    else if (wr == 0 && wg == 1 && wb == 0) f.direct = 1;
    else if (wr == 0 && wg == 0 && wb == 1) f.direct = 2;
    // n counts the halvings that bring the largest magnitude below 1, and the shift 14 - n puts
    // the largest scaled weight below 2^14. Weights 0.299, 0.587 and 0.114 keep shift 14 and
    // become 4899, 9617 and 1868; a largest weight of 3 needs two halvings, so the shift is 12. A
    // magnitude of 2^14 or more throws.
    double m = std::max({std::fabs(wr), std::fabs(wg), std::fabs(wb)});
    int n = 0;
    while (m >= 1) {
        m /= 2;
        ++n;
        if (n > 14) throw ccPelFuncDefs::BadParams();
    }
    // The shift can go down to 0, but not below.
    f.shift = 14 - n;
    const double scale = std::ldexp(1.0, f.shift);
    // A weight that is not a number, or a constant whose fixed-point form
    // does not fit 32 bits (the pel sums add it in 64 bits).
    if (!(m < 1) || !(std::fabs(k * scale) < 0x1p31)) throw ccPelFuncDefs::BadParams();
    // Rounded half away from zero, so positive and negative weights of the same size scale to the
    // same magnitude.
    f.wr = roundAway(wr * scale);
    f.wg = roundAway(wg * scale);
    f.wb = roundAway(wb * scale);
    f.k = roundAway(k * scale);
    return f;
}

// Expands luma from 16..235 to 0..255 by 1.164; 235 maps to 255, and values outside the range
// clamp to 0 or 255. The table is built once, on the first call.
const uint8_t* yExpansionTable() {
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        for (int y = 0; y < 256; ++y) t[static_cast<size_t>(y)] = clamp255(static_cast<int32_t>(std::lround(1.164 * (y - 16))));
        return t;
    }();
    return table.data();
}

// Little-endian words shifted right and capped at 255: a 10-bit 1023 with shift 2 gives 255.
void grey16ToGrey8Reference(const uint8_t* src, uint8_t* dst, size_t n, int shift) {
    for (size_t i = 0; i < n; ++i) {
        const uint32_t v = src[2 * i] | (static_cast<uint32_t>(src[2 * i + 1]) << 8);
        dst[i] = static_cast<uint8_t>(std::min<uint32_t>(v >> shift, 255));
    }
}

// The SSE2 loop converts 16 pels (32 source bytes) per step; a shift of 0 or above 15 sends the
// whole row through the reference.
VEX_KERNEL_CLONES
void grey16ToGrey8(const uint8_t* src, uint8_t* dst, size_t n, int shift) {
    size_t i = 0;
#if defined(__SSE2__)
    // Shifted by at least one bit every value fits a signed 16-bit lane, so
    // the saturating pack is the limit to 255.
    if (shift >= 1 && shift <= 15) {
        // The shift count for the whole vector comes from the low bits of this register.
        const __m128i count = _mm_cvtsi32_si128(shift);
        for (; i + 16 <= n; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i + 16));
            // packus saturates each shifted word to 0..255, as the reference's cap does.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                             _mm_packus_epi16(_mm_srl_epi16(a, count), _mm_srl_epi16(b, count)));
        }
    }
#endif
    // Finishes the last n % 16 pels, or all of them.
    if (i < n) grey16ToGrey8Reference(src + 2 * i, dst + i, n - i, shift);
}

// Built from the two bytes, so the result does not depend on the host's byte order.
void grey16ToGrey16(const uint8_t* src, uint16_t* dst, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint16_t>(src[2 * i] | (src[2 * i + 1] << 8));
}

// The first byte is the high one, so the grey is the value's top 8 bits, truncated: bytes 0x12
// 0x34 give 0x12.
void grey16BeToGrey8(const uint8_t* src, uint8_t* dst, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = src[2 * i];
}

void grey16BeToGrey16Reference(const uint8_t* src, uint16_t* dst, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint16_t>((src[2 * i] << 8) | src[2 * i + 1]);
}

#ifdef VEX_CONVERT_AVX2
namespace {
// Sixteen words per step.
__attribute__((target("avx2"))) size_t grey16BeToGrey16Avx2(const uint8_t* src, uint16_t* dst, size_t n) {
    // Returns the pels done, and the SSE2 loop in grey16BeToGrey16 continues from there.
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * i));
        // Shifting left and right by 8 and OR-ing swaps the bytes of each word: bytes 0x12 0x34
        // load as 0x3412 and are stored as 0x1234.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                            _mm256_or_si256(_mm256_slli_epi16(v, 8), _mm256_srli_epi16(v, 8)));
    }
    return i;
}
} // namespace
#endif

// AVX2 takes 16 words per step, SSE2 8 words, and the reference the remaining 0 to 7.
void grey16BeToGrey16(const uint8_t* src, uint16_t* dst, size_t n) {
    size_t i = 0;
#ifdef VEX_CONVERT_AVX2
    if (hasAvx2()) i = grey16BeToGrey16Avx2(src, dst, n);
#endif
#if defined(__SSE2__)
    // Eight words per step: each word's bytes swapped by two shifts.
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)));
    }
#endif
    // With nothing left, n - i is 0 and the loop does not run.
    grey16BeToGrey16Reference(src + 2 * i, dst + i, n - i);
}

// Values are not scaled.
void grey8ToGrey16(const uint8_t* src, uint16_t* dst, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = src[i];
}

// Two pels share three bytes; byte 0 holds the even pel's high 8 bits and byte 2 the odd pel's.
// Pel i = 5 reads base[8]. firstPel lets a row start at an odd pel.
void packedToGrey8(const uint8_t* base, size_t firstPel, uint8_t* dst, size_t n) {
    for (size_t j = 0; j < n; ++j) {
        const size_t i = firstPel + j;
        const uint8_t* triple = base + (i / 2) * 3;
        dst[j] = (i % 2 == 0) ? triple[0] : triple[2];
    }
}

// Any bits value other than 10 is read as 12. The middle byte's low nibble belongs to the even pel
// and its high nibble to the odd pel; for 12 bits, bytes 0xAB 0xCD 0xEF give 0xABD and 0xEFC.
void packedToGrey16(const uint8_t* base, size_t firstPel, uint16_t* dst, size_t n, int bits) {
    const int s = bits == 10 ? 2 : 4;
    const int m = bits == 10 ? 3 : 15;
    for (size_t j = 0; j < n; ++j) {
        const size_t i = firstPel + j;
        const uint8_t* t = base + (i / 2) * 3;
        dst[j] = (i % 2 == 0) ? static_cast<uint16_t>((t[0] << s) + (t[1] & m))
                              : static_cast<uint16_t>((t[2] << s) + ((t[1] >> 4) & m));
    }
}

// An unweighted sum of the 5-, 6- and 5-bit fields, doubled: all fields full gives 2 * (31 + 63 +
// 31) = 250.
void rgb16ToGrey8(const ccPackedRGB16Pel* src, uint8_t* dst, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint32_t w = src[i].value;
        dst[i] = static_cast<uint8_t>(2 * ((w >> 11) + ((w >> 5) & 0x3F) + (w & 0x1F)));
    }
}

// Each field goes to the top bits of its byte with zeros below: 0xFFFF gives 248, 252 and 248.
void rgb16ToPlanes(const ccPackedRGB16Pel* src, uint8_t* r, uint8_t* g, uint8_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint32_t w = src[i].value;
        r[i] = static_cast<uint8_t>((w >> 8) & 0xF8);
        g[i] = static_cast<uint8_t>((w >> 3) & 0xFC);
        b[i] = static_cast<uint8_t>((w << 3) & 0xFF);
    }
}

// Red is byte 2, green byte 1 and blue byte 0. Sums are 64-bit with k added. A sum below 1 gives 0
// and one at or above 255 << shift gives 255; otherwise the sum is shifted right, truncating.
void rgb32ToGrey8Scalar(const ccPackedRGB32Pel* src, uint8_t* dst, size_t n, const FixedWeights& w) {
    if (w.direct >= 0) {
        const int shift = 16 - 8 * w.direct; // red is byte 2, green 1, blue 0
        for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(src[i].value >> shift);
        return;
    }
    const int64_t top = int64_t{255} << w.shift;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t p = src[i].value;
        const int64_t d = w.k + static_cast<int64_t>(w.wr) * ((p >> 16) & 0xFF) +
                          static_cast<int64_t>(w.wg) * ((p >> 8) & 0xFF) + static_cast<int64_t>(w.wb) * (p & 0xFF);
        dst[i] = d < 1 ? 0 : (d >= top ? 255 : static_cast<uint8_t>(d >> w.shift));
    }
}

// Fast path for unsigned weights at shift 14 with no constant; other weights, or direct selection,
// go to rgb32ToGrey8Scalar.
VEX_KERNEL_CLONES
void rgb32ToGrey8(const ccPackedRGB32Pel* src, uint8_t* dst, size_t n, const FixedWeights& w) {
    // The grey weights fit 16-bit products in 32-bit sums: a loop the
    // compiler vectorises; other weights take the general path.
    if (w.direct < 0 && w.k == 0 && w.shift == 14 && w.wr >= 0 && w.wg >= 0 && w.wb >= 0) {
        const uint32_t wr = static_cast<uint32_t>(w.wr), wg = static_cast<uint32_t>(w.wg),
                       wb = static_cast<uint32_t>(w.wb);
        const uint32_t top = 255u << 14;
        size_t i = 0;
#if defined(__SSE2__)
        // (blue, red) and (green, unused) 16-bit pairs of each pel through
        // multiply-adds; sums reach at most 255 << 14 for these weights, so
        // the saturating packs are the limit.
        if (wr + wg + wb <= (1u << 14)) {
            const __m128i low = _mm_set1_epi16(0xFF);
            // After masking, each pel's 32-bit lane holds blue and red as two 16-bit values, which
            // one multiply-add weights by wb and wr.
            const __m128i kBr = _mm_set1_epi32(static_cast<int32_t>(wb | (wr << 16)));
            // The high half of each pair is 0, so the fourth byte of the pel drops out.
            const __m128i kG = _mm_set1_epi32(static_cast<int32_t>(wg));
            auto quad = [&](const ccPackedRGB32Pel* p) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const __m128i d = _mm_add_epi32(_mm_madd_epi16(_mm_and_si128(v, low), kBr),
                                                _mm_madd_epi16(_mm_srli_epi16(v, 8), kG));
                // Four greys per call, truncated by the shift of 14.
                return _mm_srli_epi32(d, 14);
            };
            for (; i + 16 <= n; i += 16) {
                // Each grey is at most 255, so the signed pack to 16 bits and then the unsigned
                // pack to bytes keep the values.
                const __m128i a = _mm_packs_epi32(quad(src + i), quad(src + i + 4));
                const __m128i b = _mm_packs_epi32(quad(src + i + 8), quad(src + i + 12));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(a, b));
            }
        }
#endif
        // The tail after the vector loop, or the whole row without SSE2 or when the weights sum
        // above 2^14.
        for (; i < n; ++i) {
            const uint32_t p = src[i].value;
            const uint32_t d = wr * ((p >> 16) & 0xFF) + wg * ((p >> 8) & 0xFF) + wb * (p & 0xFF);
            dst[i] = d >= top ? 255 : static_cast<uint8_t>(d >> 14);
        }
        return;
    }
    rgb32ToGrey8Scalar(src, dst, n, w);
}

VEX_KERNEL_CLONES
void rgb32ToPlanes(const ccPackedRGB32Pel* src, uint8_t* r, uint8_t* g, uint8_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint32_t p = src[i].value;
        r[i] = static_cast<uint8_t>(p >> 16);
        g[i] = static_cast<uint8_t>(p >> 8);
        b[i] = static_cast<uint8_t>(p);
    }
}

// bgr swaps which plane takes the first and the last byte of each triple.
void triplesToPlanesReference(const uint8_t* src, uint8_t* r, uint8_t* g, uint8_t* b, size_t n, bool bgr) {
    uint8_t* first = bgr ? b : r;
    uint8_t* last = bgr ? r : b;
    for (size_t i = 0; i < n; ++i) {
        first[i] = src[3 * i];
        g[i] = src[3 * i + 1];
        last[i] = src[3 * i + 2];
    }
}

#ifdef VEX_CONVERT_AVX2
namespace {
// The byte shuffles that gather byte k of sixteen triples (48 bytes in three
// vectors) from each of the three: -128 where a byte lies in another vector.
struct SplitMasks {
    // For output byte j, the source byte is 3 * (j % 16) + k within 48 bytes, minus 16 * v for
    // vector v. k = 1 and j = 5 give byte 16, which is byte 0 of vector 1.
    alignas(32) int8_t m[3][3][32]; // [byte of the triple][source vector][lane bytes, both lanes alike]
    constexpr SplitMasks() : m{} {
        for (int k = 0; k < 3; ++k)
            for (int v = 0; v < 3; ++v)
                for (int j = 0; j < 32; ++j) {
                    const int at = 3 * (j % 16) + k - 16 * v;
                    m[k][v][j] = static_cast<int8_t>(at >= 0 && at < 16 ? at : -128);
                }
    }
};
// Built at compile time.
constexpr SplitMasks kSplit;

__attribute__((target("avx2"), always_inline)) inline __m256i splitMask(int k, int v) {
    // The aligned load holds because the masks are aligned to 32 and each row is 32 bytes.
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(kSplit.m[k][v]));
}
// Sixteen bytes at p + at in the low lane, sixteen at p + 48 + at in the high one.
__attribute__((target("avx2"), always_inline)) inline __m256i lanePair(const uint8_t* p, int at) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48 + at)), 1);
}
// The masks send each output byte from exactly one of the three vectors; the other two give 0
// there, so the OR assembles the plane.
__attribute__((target("avx2"), always_inline)) inline __m256i gather3(__m256i a, __m256i b, __m256i c, __m256i x,
                                                                     __m256i y, __m256i z) {
    return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(a, x), _mm256_shuffle_epi8(b, y)),
                           _mm256_shuffle_epi8(c, z));
}

// Thirty-two triples per step: the low lanes take triples 0..15, the high
// lanes 16..31, so each plane's 32 bytes come out in order.
__attribute__((target("avx2"))) size_t triplesToPlanesAvx2(const uint8_t* src, uint8_t* first, uint8_t* g,
                                                           uint8_t* last, size_t n) {
    const __m256i m00 = splitMask(0, 0), m01 = splitMask(0, 1), m02 = splitMask(0, 2);
    const __m256i m10 = splitMask(1, 0), m11 = splitMask(1, 1), m12 = splitMask(1, 2);
    const __m256i m20 = splitMask(2, 0), m21 = splitMask(2, 1), m22 = splitMask(2, 2);
    size_t i = 0;
    // 96 bytes per step: the low lanes read bytes 0..47 and the high lanes bytes 48..95, so no
    // load passes 3 * n.
    for (; i + 32 <= n; i += 32) {
        const uint8_t* p = src + 3 * i;
        const __m256i a = lanePair(p, 0), b = lanePair(p, 16), c = lanePair(p, 32);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(first + i), gather3(a, b, c, m00, m01, m02));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(g + i), gather3(a, b, c, m10, m11, m12));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(last + i), gather3(a, b, c, m20, m21, m22));
    }
    return i;
}
} // namespace
#endif

void triplesToPlanes(const uint8_t* src, uint8_t* r, uint8_t* g, uint8_t* b, size_t n, bool bgr) {
    size_t i = 0;
#ifdef VEX_CONVERT_AVX2
    // The AVX2 loop returns the pels done; the reference converts the rest, or the whole row
    // without AVX2.
    if (hasAvx2()) i = triplesToPlanesAvx2(src, bgr ? b : r, g, bgr ? r : b, n);
#endif
    triplesToPlanesReference(src + 3 * i, r + i, g + i, b + i, n - i, bgr);
}

namespace {
inline uint32_t le16(const uint8_t* p) { return p[0] | (static_cast<uint32_t>(p[1]) << 8); }
// Float weights on the 16-bit little-endian channels, truncated.
inline uint32_t grey48(const uint8_t* p) {
    return static_cast<uint32_t>(0.299 * le16(p) + 0.587 * le16(p + 2) + 0.114 * le16(p + 4));
}
} // namespace

VEX_KERNEL_CLONES
void triplesToGrey8Reference(const uint8_t* src, uint8_t* dst, size_t n, bool bgr) {
    const FixedWeights& w = greyWeights();
    const int32_t wFirst = bgr ? w.wb : w.wr, wLast = bgr ? w.wr : w.wb, wg = w.wg;
    for (size_t i = 0; i < n; ++i) {
        const int32_t d = wFirst * src[3 * i] + wg * src[3 * i + 1] + wLast * src[3 * i + 2] + (1 << 13);
        dst[i] = static_cast<uint8_t>(std::min(d >> 14, 255));
    }
}

#ifdef VEX_CONVERT_AVX2
namespace {
// 32 pels per step: each 128-bit half of a vector takes four triples from
// one unaligned load (pels i..i+3 below, i+16..i+19 above), spread into
// (first, second) and (third, 1) 16-bit pairs whose multiply-adds with
// (w first, w green) and (w last, half) give the rounded 32-bit sums. The
// packs then leave the 32 greys in order. Returns the pels done; the last
// step stops early enough that no load reads past the row.
// Pels 0..3 of p and of p + 48 as 32-bit greys.
__attribute__((target("avx2"), always_inline)) inline __m256i greyQuads(const uint8_t* p, __m256i pairs, __m256i lasts,
                                                                        __m256i oneAbove, __m256i kPair, __m256i kLast) {
    // 16 bytes at p (four triples and four extra bytes) go to the low lane, and 16 at p + 48 to
    // the high lane.
    const __m256i v =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), 1);
    // Each pel becomes the 16-bit pair (first, green), and the multiply-add gives wFirst * first +
    // wg * green per 32-bit lane.
    const __m256i a = _mm256_madd_epi16(_mm256_shuffle_epi8(v, pairs), kPair);
    // Each pel becomes (last, 1), and kLast holds (wLast, 2^13), which adds wLast * last plus the
    // rounding term.
    const __m256i b = _mm256_madd_epi16(_mm256_or_si256(_mm256_shuffle_epi8(v, lasts), oneAbove), kLast);
    return _mm256_srai_epi32(_mm256_add_epi32(a, b), 14);
}
__attribute__((target("avx2"))) size_t triplesToGrey8Avx2(const uint8_t* src, uint8_t* dst, size_t n, int32_t wFirst,
                                                          int32_t wg, int32_t wLast) {
    const __m256i pairs = _mm256_setr_epi8(0, -128, 1, -128, 3, -128, 4, -128, 6, -128, 7, -128, 9, -128, 10, -128, 0,
                                           -128, 1, -128, 3, -128, 4, -128, 6, -128, 7, -128, 9, -128, 10, -128);
    const __m256i lasts = _mm256_setr_epi8(2, -128, -128, -128, 5, -128, -128, -128, 8, -128, -128, -128, 11, -128, -128,
                                           -128, 2, -128, -128, -128, 5, -128, -128, -128, 8, -128, -128, -128, 11, -128,
                                           -128, -128);
    const __m256i oneAbove = _mm256_set1_epi32(1 << 16);
    const __m256i kPair = _mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(wg) << 16) | static_cast<uint32_t>(wFirst)));
    const __m256i kLast = _mm256_set1_epi32(static_cast<int32_t>((uint32_t{1} << 29) | static_cast<uint32_t>(wLast)));
    size_t i = 0;
    // Stopping at i + 34 <= n keeps the last load, 16 bytes at 3i + 84, within 3 * n bytes.
    for (; i + 34 <= n; i += 32) {
        const uint8_t* p = src + 3 * i;
        // The quads at p, p + 12, p + 24 and p + 36 hold pels 0..15 in the low lanes and 16..31 in
        // the high lanes. The packs work within lanes, so the 32 bytes come out in pel order
        // without a permute.
        const __m256i lo = _mm256_packs_epi32(greyQuads(p, pairs, lasts, oneAbove, kPair, kLast), greyQuads(p + 12, pairs, lasts, oneAbove, kPair, kLast));
        const __m256i hi = _mm256_packs_epi32(greyQuads(p + 24, pairs, lasts, oneAbove, kPair, kLast), greyQuads(p + 36, pairs, lasts, oneAbove, kPair, kLast));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_packus_epi16(lo, hi));
    }
    return i;
}
} // namespace
#endif

void triplesToGrey8(const uint8_t* src, uint8_t* dst, size_t n, bool bgr) {
    size_t i = 0;
#ifdef VEX_CONVERT_AVX2
    // The weights must fit signed 16-bit multiply-adds (the grey ones do).
    const FixedWeights& w = greyWeights();
    // The fast path also needs a shift of 14, since its arithmetic shifts by 14.
    if (hasAvx2() && w.wr >= 0 && w.wg >= 0 && w.wb >= 0 && w.wr < 32768 && w.wg < 32768 && w.wb < 32768 && w.shift == 14)
        i = triplesToGrey8Avx2(src, dst, n, bgr ? w.wb : w.wr, w.wg, bgr ? w.wr : w.wb);
#endif
    // The rest after the AVX2 loop, or the whole row.
    if (i < n) triplesToGrey8Reference(src + 3 * i, dst + i, n - i, bgr);
}

// The top 8 bits of the 16-bit weighted grey.
void rgb48ToGrey8(const uint8_t* src, uint8_t* dst, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(std::min<uint32_t>(grey48(src + 6 * i) >> 8, 255));
}

// Capped at 65535 in case the float sum exceeds it.
void rgb48ToGrey16(const uint8_t* src, uint16_t* dst, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint16_t>(std::min<uint32_t>(grey48(src + 6 * i), 65535));
}

// Each plane takes the high byte of its channel's little-endian word: bytes 1, 3 and 5.
void rgb48ToPlanes(const uint8_t* src, uint8_t* r, uint8_t* g, uint8_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        r[i] = src[6 * i + 1];
        g[i] = src[6 * i + 3];
        b[i] = src[6 * i + 5];
    }
}

// Only luma is used, expanded by the table; chroma is ignored. In UYYVYY, pel i = 6 reads group 1
// at offset 4, src[10].
void yuvToGrey8(const uint8_t* src, uint8_t* dst, size_t n, Yuv layout) {
    const uint8_t* t = yExpansionTable();
    switch (layout) {
    case Yuv::uyyvyy:
        // U Y0 Y1 V Y2 Y3
        for (size_t i = 0; i < n; ++i) {
            static constexpr int kYAt[4] = {1, 2, 4, 5};
            dst[i] = t[src[6 * (i / 4) + kYAt[i % 4]]];
        }
        break;
    case Yuv::uyvy:
        for (size_t i = 0; i < n; ++i) dst[i] = t[src[2 * i + 1]];
        break;
    case Yuv::uyv:
        for (size_t i = 0; i < n; ++i) dst[i] = t[src[3 * i + 1]];
        break;
    }
}

// The four pels of a UYYVYY group share its U (byte 0) and V (byte 3); a UYVY pair shares U and V;
// each UYV pel has its own chroma.
void yuvToPlanesReference(const uint8_t* src, uint8_t* r, uint8_t* g, uint8_t* b, size_t n, Yuv layout) {
    switch (layout) {
    case Yuv::uyyvyy:
        for (size_t i = 0; i < n; ++i) {
            static constexpr int kYAt[4] = {1, 2, 4, 5};
            const uint8_t* group = src + 6 * (i / 4);
            yuvPel(group[kYAt[i % 4]], group[0], group[3], r + i, g + i, b + i);
        }
        break;
    case Yuv::uyvy:
        for (size_t i = 0; i + 1 < n; i += 2) {
            const uint8_t* group = src + 2 * i;
            yuvPel(group[1], group[0], group[2], r + i, g + i, b + i);
            yuvPel(group[3], group[0], group[2], r + i + 1, g + i + 1, b + i + 1);
        }
        // A row with an odd number of pels ends in half a group: no V byte.
        if (n % 2 != 0) yuvPel(src[2 * (n - 1) + 1], src[2 * (n - 1)], 128, r + n - 1, g + n - 1, b + n - 1);
        break;
    case Yuv::uyv:
        for (size_t i = 0; i < n; ++i) yuvPel(src[3 * i + 1], src[3 * i], src[3 * i + 2], r + i, g + i, b + i);
        break;
    }
}

#if defined(__SSE2__)
namespace {
// Eight UYVY pels (16 bytes) to red, green and blue as eight 16-bit values
// each, exactly as yuvPel: 32-bit sums from pairwise multiply-adds, shifted
// arithmetically; the 16-bit packs cannot saturate (|sum >> 13| < 512).
struct Rgb16 {
    __m128i r, g, b;
};
// Each 16-bit lane holds Y in its high byte and U or V in its low byte, alternating, so the (U, V)
// lane pairs line up with the pel pairs.
inline Rgb16 uyvy8(const uint8_t* src) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    // y - 16 per pel as a signed 16-bit value.
    const __m128i ys = _mm_sub_epi16(_mm_srli_epi16(s, 8), _mm_set1_epi16(16));
    const __m128i uv = _mm_sub_epi16(_mm_and_si128(s, _mm_set1_epi16(0xFF)), _mm_set1_epi16(128));
    // (y - 16, 1) pairs times (kY, half): the rounded luma term per pel.
    const __m128i yk = _mm_set1_epi32(kY | (kHalf13 << 16)), one = _mm_set1_epi16(1);
    // Pairing y - 16 with 1 against (kY, kHalf13) gives kY * (y - 16) + 4096 per pel.
    const __m128i yLo = _mm_madd_epi16(_mm_unpacklo_epi16(ys, one), yk);
    const __m128i yHi = _mm_madd_epi16(_mm_unpackhi_epi16(ys, one), yk);
    // (u, v) pairs: one chroma term per two pels.
    const __m128i rc = _mm_madd_epi16(uv, _mm_set1_epi32(kRV << 16));
    // (-kGU, -kGV) in each 32-bit lane gives -kGU * u - kGV * v for each pel pair.
    const __m128i gc = _mm_madd_epi16(uv, _mm_set1_epi32(static_cast<int32_t>(
                                              (static_cast<uint32_t>(-kGV) << 16) | static_cast<uint16_t>(-kGU))));
    const __m128i bc = _mm_madd_epi16(uv, _mm_set1_epi32(kBU));
    auto plane = [&](__m128i c) {
        // Duplicating each pair's chroma sum gives both pels of the pair the same chroma term.
        const __m128i lo = _mm_srai_epi32(_mm_add_epi32(yLo, _mm_unpacklo_epi32(c, c)), 13);
        const __m128i hi = _mm_srai_epi32(_mm_add_epi32(yHi, _mm_unpackhi_epi32(c, c)), 13);
        // Negative and above-255 results survive the pack; the later unsigned pack clamps them to
        // 0..255, as clamp255 does.
        return _mm_packs_epi32(lo, hi);
    };
    return {plane(rc), plane(gc), plane(bc)};
}
} // namespace
#endif

#ifdef VEX_CONVERT_AVX2
namespace {
// The same as uyvy8 for sixteen pels (32 bytes): every step stays within its
// 128-bit lane, so the low lane holds pels 0..7 and the high lane 8..15.
struct Rgb16x2 {
    __m256i r, g, b;
};
// Every operation works within its 128-bit lane, so each lane does what uyvy8 does.
__attribute__((target("avx2"), always_inline)) inline Rgb16x2 uyvy16(const uint8_t* src) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    const __m256i ys = _mm256_sub_epi16(_mm256_srli_epi16(s, 8), _mm256_set1_epi16(16));
    const __m256i uv = _mm256_sub_epi16(_mm256_and_si256(s, _mm256_set1_epi16(0xFF)), _mm256_set1_epi16(128));
    const __m256i yk = _mm256_set1_epi32(kY | (kHalf13 << 16)), one = _mm256_set1_epi16(1);
    const __m256i yLo = _mm256_madd_epi16(_mm256_unpacklo_epi16(ys, one), yk);
    const __m256i yHi = _mm256_madd_epi16(_mm256_unpackhi_epi16(ys, one), yk);
    const __m256i rc = _mm256_madd_epi16(uv, _mm256_set1_epi32(kRV << 16));
    const __m256i gc = _mm256_madd_epi16(uv, _mm256_set1_epi32(static_cast<int32_t>(
                                                 (static_cast<uint32_t>(-kGV) << 16) | static_cast<uint16_t>(-kGU))));
    const __m256i bc = _mm256_madd_epi16(uv, _mm256_set1_epi32(kBU));
    auto plane = [&](__m256i c) __attribute__((target("avx2"))) {
        const __m256i lo = _mm256_srai_epi32(_mm256_add_epi32(yLo, _mm256_unpacklo_epi32(c, c)), 13);
        const __m256i hi = _mm256_srai_epi32(_mm256_add_epi32(yHi, _mm256_unpackhi_epi32(c, c)), 13);
        return _mm256_packs_epi32(lo, hi);
    };
    return {plane(rc), plane(gc), plane(bc)};
}

// Bytes of two sixteen-pel halves in pel order: the pack interleaves lanes
// (0..7, 16..23, 8..15, 24..31), the 64-bit permute puts them back.
__attribute__((target("avx2"), always_inline)) inline void storePlane(uint8_t* dst, __m256i first, __m256i second) {
    // packus leaves the quarters in the order 0..7, 16..23, 8..15, 24..31 of the sixteen-pel
    // halves, and the permute 0xD8 (quarters 0, 2, 1, 3) restores pel order.
    const __m256i packed = _mm256_packus_epi16(first, second);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_permute4x64_epi64(packed, 0xD8));
}

// Thirty-two UYVY pels (64 bytes) per step; returns the pels done.
__attribute__((target("avx2"))) size_t uyvyToPlanesAvx2(const uint8_t* src, uint8_t* r, uint8_t* g, uint8_t* b,
                                                        size_t n) {
    size_t i = 0;
    // 32 pels, 64 source bytes, per step.
    for (; i + 32 <= n; i += 32) {
        const Rgb16x2 a = uyvy16(src + 2 * i), c = uyvy16(src + 2 * i + 32);
        storePlane(r + i, a.r, c.r);
        storePlane(g + i, a.g, c.g);
        storePlane(b + i, a.b, c.b);
    }
    return i;
}
} // namespace
#endif

VEX_KERNEL_CLONES
void yuvToPlanes(const uint8_t* src, uint8_t* r, uint8_t* g, uint8_t* b, size_t n, Yuv layout) {
    // i becomes non-zero only for UYVY, so the 2 * i source offset passed to the reference is that
    // layout's.
    size_t i = 0;
#ifdef VEX_CONVERT_AVX2
    if (layout == Yuv::uyvy && hasAvx2()) i = uyvyToPlanesAvx2(src, r, g, b, n);
#endif
#if defined(__SSE2__)
    // 16 pels (32 bytes) per step as two eight-pel halves; packus clamps to 0..255.
    if (layout == Yuv::uyvy) {
        for (; i + 16 <= n; i += 16) {
            const Rgb16 a = uyvy8(src + 2 * i), c = uyvy8(src + 2 * i + 16);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(r + i), _mm_packus_epi16(a.r, c.r));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(g + i), _mm_packus_epi16(a.g, c.g));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), _mm_packus_epi16(a.b, c.b));
        }
    }
#endif
    // The rest (whole groups from here on) through the reference.
    if (i < n) yuvToPlanesReference(src + 2 * i, r + i, g + i, b + i, n - i, layout);
}

VEX_KERNEL_CLONES
void planesToGrey8(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* dst, size_t n) {
    const FixedWeights& w = greyWeights();
    for (size_t i = 0; i < n; ++i) {
        const int32_t d = w.wr * r[i] + w.wg * g[i] + w.wb * b[i] + (1 << 13);
        dst[i] = clamp255(d >> 14);
    }
}

// Keeps the top 5, 6 and 5 bits: white becomes 0xFFFF, and red 200 gives 25 << 11.
void planesToRgb16(const uint8_t* r, const uint8_t* g, const uint8_t* b, ccPackedRGB16Pel* dst, size_t n) {
    for (size_t i = 0; i < n; ++i)
        dst[i].value = static_cast<uint16_t>(((r[i] >> 3) << 11) | (((g[i] >> 2) << 5) & 0x7FF) | (b[i] >> 3));
}

// The top byte is 0.
void planesToRgb32(const uint8_t* r, const uint8_t* g, const uint8_t* b, ccPackedRGB32Pel* dst, size_t n) {
    for (size_t i = 0; i < n; ++i)
        dst[i].value = (static_cast<uint32_t>(r[i]) << 16) | (static_cast<uint32_t>(g[i]) << 8) | b[i];
}

} // namespace cvt
