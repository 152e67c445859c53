#include "std/pelbuf/convert/bayer.h"

#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "std/pelbuf/convert/kernels.h"

namespace cvt {
namespace {

// Mirrors a coordinate next to 0..n-1 (v from -1 to n) into it, keeping
// parity where n allows; (n - 1) - (v - (n - 1)) rather than 2n - 2 - v, which
// wraps for sides above 2^30.
inline int32_t mirror(int32_t v, int32_t n) {
    if (v < 0) v = -v;
    if (v >= n) v = (n - 1) - (v - (n - 1));
    return v < 0 ? 0 : (v >= n ? n - 1 : v);
}

// One pel of row y at column x, its neighbours at columns l and rr.
inline void demosaicPel(const uint8_t* up, const uint8_t* mid, const uint8_t* down, int32_t x, int32_t l, int32_t rr,
                        bool evenRow, uint8_t* r, uint8_t* g, uint8_t* b) {
    const int cross = (up[x] + down[x] + mid[l] + mid[rr] + 2) >> 2;
    const int diag = (up[l] + up[rr] + down[l] + down[rr] + 2) >> 2;
    const int horiz = (mid[l] + mid[rr] + 1) >> 1;
    const int vert = (up[x] + down[x] + 1) >> 1;
    const bool evenCol = (x & 1) == 0;
    if (evenRow && evenCol) { // red
        r[x] = mid[x];
        g[x] = static_cast<uint8_t>(cross);
        b[x] = static_cast<uint8_t>(diag);
    } else if (!evenRow && !evenCol) { // blue
        b[x] = mid[x];
        g[x] = static_cast<uint8_t>(cross);
        r[x] = static_cast<uint8_t>(diag);
    } else if (evenRow) { // green on a red row
        g[x] = mid[x];
        r[x] = static_cast<uint8_t>(horiz);
        b[x] = static_cast<uint8_t>(vert);
    } else { // green on a blue row
        g[x] = mid[x];
        b[x] = static_cast<uint8_t>(horiz);
        r[x] = static_cast<uint8_t>(vert);
    }
}

// The interior of a row, columns 1 .. w-2: every plane's value is a choice
// by column parity between the pel itself and neighbour averages, which the
// compiler turns into blends over whole vectors.
// 16-bit sums (four bytes and a rounding term fit) keep the vectors wide.
struct Neighbours {
    uint16_t c, horiz, vert, cross, diag;
};
inline Neighbours around(const uint8_t* __restrict up, const uint8_t* __restrict mid, const uint8_t* __restrict down,
                         int32_t x) {
    const uint16_t l = mid[x - 1], rr = mid[x + 1], u = up[x], d = down[x];
    return {mid[x], static_cast<uint16_t>((l + rr + 1) >> 1), static_cast<uint16_t>((u + d + 1) >> 1),
            static_cast<uint16_t>((u + d + l + rr + 2) >> 2),
            static_cast<uint16_t>((up[x - 1] + up[x + 1] + down[x - 1] + down[x + 1] + 2) >> 2)};
}

#if defined(__SSE2__)
// Sixteen pels starting at an odd column x: horizontal and vertical means are
// the rounding byte averages; the four-neighbour means are summed in 16 bits.
inline __m128i select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}
inline __m128i mean4(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
    const __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                                     _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)));
    const __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                                     _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
    return _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(lo, two), 2), _mm_srli_epi16(_mm_add_epi16(hi, two), 2));
}
inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
#endif

#ifdef VEX_CONVERT_AVX2
// The sixteen-pel step twice as wide: 32 pels from odd column x. Unpacking
// and packing work within each 128-bit half, so the halves come back in
// order. Returns the first column it left.
__attribute__((target("avx2"), always_inline)) inline __m256i mean4x32(__m256i a, __m256i b, __m256i c, __m256i d) {
    const __m256i zero = _mm256_setzero_si256(), two = _mm256_set1_epi16(2);
    const __m256i lo =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero)),
                         _mm256_add_epi16(_mm256_unpacklo_epi8(c, zero), _mm256_unpacklo_epi8(d, zero)));
    const __m256i hi =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero)),
                         _mm256_add_epi16(_mm256_unpackhi_epi8(c, zero), _mm256_unpackhi_epi8(d, zero)));
    return _mm256_packus_epi16(_mm256_srli_epi16(_mm256_add_epi16(lo, two), 2),
                               _mm256_srli_epi16(_mm256_add_epi16(hi, two), 2));
}
__attribute__((target("avx2"), always_inline)) inline __m256i ld(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
__attribute__((target("avx2"), always_inline)) inline void st(uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
__attribute__((target("avx2"))) int32_t demosaicInteriorAvx2(const uint8_t* __restrict up,
                                                             const uint8_t* __restrict mid,
                                                             const uint8_t* __restrict down, int32_t w, bool evenRow,
                                                             uint8_t* __restrict r, uint8_t* __restrict g,
                                                             uint8_t* __restrict b) {
    // Bytes 0, 2, 4 ... hold the odd columns; blendv takes its second
    // operand where the mask byte's top bit is set.
    const __m256i odd = _mm256_set1_epi16(0x00FF);
    int32_t x = 1;
    for (; x < w - 32; x += 32) {
        const __m256i u = ld(up + x), d = ld(down + x), c = ld(mid + x);
        const __m256i l = ld(mid + x - 1), rr = ld(mid + x + 1);
        const __m256i horiz = _mm256_avg_epu8(l, rr), vert = _mm256_avg_epu8(u, d);
        const __m256i cross = mean4x32(u, d, l, rr);
        const __m256i diag = mean4x32(ld(up + x - 1), ld(up + x + 1), ld(down + x - 1), ld(down + x + 1));
        if (evenRow) {
            st(r + x, _mm256_blendv_epi8(c, horiz, odd));
            st(g + x, _mm256_blendv_epi8(cross, c, odd));
            st(b + x, _mm256_blendv_epi8(diag, vert, odd));
        } else {
            st(r + x, _mm256_blendv_epi8(vert, diag, odd));
            st(g + x, _mm256_blendv_epi8(c, cross, odd));
            st(b + x, _mm256_blendv_epi8(horiz, c, odd));
        }
    }
    return x;
}
#endif

void demosaicInterior(const uint8_t* __restrict up, const uint8_t* __restrict mid, const uint8_t* __restrict down,
                      int32_t w, bool evenRow, uint8_t* __restrict r, uint8_t* __restrict g, uint8_t* __restrict b) {
    int32_t x = 1;
#ifdef VEX_CONVERT_AVX2
    if (hasAvx2()) x = demosaicInteriorAvx2(up, mid, down, w, evenRow, r, g, b);
#endif
#if defined(__SSE2__)
    // Lanes 0, 2, 4 ... hold the odd columns.
    const __m128i odd = _mm_set1_epi16(0x00FF);
    // (From x on: the rest of a row after the wide step, or the whole row.)
    for (; x < w - 16; x += 16) {
        const __m128i u = load(up + x), d = load(down + x), c = load(mid + x);
        const __m128i l = load(mid + x - 1), rr = load(mid + x + 1);
        const __m128i horiz = _mm_avg_epu8(l, rr), vert = _mm_avg_epu8(u, d);
        const __m128i cross = mean4(u, d, l, rr);
        const __m128i diag = mean4(load(up + x - 1), load(up + x + 1), load(down + x - 1), load(down + x + 1));
        if (evenRow) {
            store(r + x, select(odd, horiz, c));
            store(g + x, select(odd, c, cross));
            store(b + x, select(odd, vert, diag));
        } else {
            store(r + x, select(odd, diag, vert));
            store(g + x, select(odd, cross, c));
            store(b + x, select(odd, c, horiz));
        }
    }
#endif
    if (evenRow) { // R G R G ...
        for (; x < w - 1; ++x) {
            const Neighbours n = around(up, mid, down, x);
            const bool odd = (x & 1) != 0;
            r[x] = static_cast<uint8_t>(odd ? n.horiz : n.c);
            g[x] = static_cast<uint8_t>(odd ? n.c : n.cross);
            b[x] = static_cast<uint8_t>(odd ? n.vert : n.diag);
        }
    } else { // G B G B ...
        for (; x < w - 1; ++x) {
            const Neighbours n = around(up, mid, down, x);
            const bool odd = (x & 1) != 0;
            r[x] = static_cast<uint8_t>(odd ? n.diag : n.vert);
            g[x] = static_cast<uint8_t>(odd ? n.cross : n.c);
            b[x] = static_cast<uint8_t>(odd ? n.c : n.horiz);
        }
    }
}

// Demosaics row y into r, g, b.
void demosaicRow(const ccPelBuffer<unsigned char>& raw, int32_t y, uint8_t* r, uint8_t* g, uint8_t* b) {
    const int32_t w = raw.width(), h = raw.height();
    const int32_t oy = raw.offsetY();
    const uint8_t* up = raw.rowPointer(oy + mirror(y - 1, h));
    const uint8_t* mid = raw.rowPointer(oy + y);
    const uint8_t* down = raw.rowPointer(oy + mirror(y + 1, h));
    const bool evenRow = (y & 1) == 0;
    if (w < 6) {
        for (int32_t x = 0; x < w; ++x) demosaicPel(up, mid, down, x, mirror(x - 1, w), mirror(x + 1, w), evenRow, r, g, b);
        return;
    }
    demosaicInterior(up, mid, down, w, evenRow, r, g, b);
    // The border columns mirror the mosaic.
    for (int32_t x : {0, w - 1}) demosaicPel(up, mid, down, x, mirror(x - 1, w), mirror(x + 1, w), evenRow, r, g, b);
}

} // namespace

void bayer8ToPlanes(const ccPelBuffer<unsigned char>& raw, cc3PlanePelBuffer& out) {
    for (int32_t y = 0; y < raw.height(); ++y) {
        const int32_t iy = out.offsetY() + y;
        demosaicRow(raw, y, out.rowPointer(0, iy), out.rowPointer(1, iy), out.rowPointer(2, iy));
    }
}

void bayer8ToPlanesReference(const ccPelBuffer<unsigned char>& raw, cc3PlanePelBuffer& out) {
    const int32_t w = raw.width(), h = raw.height(), oy = raw.offsetY();
    for (int32_t y = 0; y < h; ++y) {
        const int32_t iy = out.offsetY() + y;
        const uint8_t* up = raw.rowPointer(oy + mirror(y - 1, h));
        const uint8_t* mid = raw.rowPointer(oy + y);
        const uint8_t* down = raw.rowPointer(oy + mirror(y + 1, h));
        for (int32_t x = 0; x < w; ++x)
            demosaicPel(up, mid, down, x, mirror(x - 1, w), mirror(x + 1, w), (y & 1) == 0, out.rowPointer(0, iy),
                        out.rowPointer(1, iy), out.rowPointer(2, iy));
    }
}

void bayer8ToGrey(const ccPelBuffer<unsigned char>& raw, ccPelBuffer<unsigned char>& out) {
    const auto w = static_cast<size_t>(raw.width());
    std::vector<uint8_t> r(w), g(w), b(w);
    for (int32_t y = 0; y < raw.height(); ++y) {
        demosaicRow(raw, y, r.data(), g.data(), b.data());
        planesToGrey8(r.data(), g.data(), b.data(), out.rowPointer(out.offsetY() + y), w);
    }
}

} // namespace cvt
