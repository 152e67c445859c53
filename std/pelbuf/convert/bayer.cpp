#include "std/pelbuf/convert/bayer.h"

#include <vector>

#include "std/pelbuf/convert/kernels.h"

namespace cvt {
namespace {

// Mirrors a coordinate into 0..n-1 (keeping parity where n allows).
inline int32_t mirror(int32_t v, int32_t n) {
    if (v < 0) v = -v;
    if (v >= n) v = 2 * n - 2 - v;
    return v < 0 ? 0 : (v >= n ? n - 1 : v);
}

// Demosaics row y into r, g, b.
void demosaicRow(const ccPelBuffer<unsigned char>& raw, int32_t y, uint8_t* r, uint8_t* g, uint8_t* b) {
    const int32_t w = raw.width(), h = raw.height();
    const int32_t oy = raw.offsetY();
    const uint8_t* up = raw.rowPointer(oy + mirror(y - 1, h));
    const uint8_t* mid = raw.rowPointer(oy + y);
    const uint8_t* down = raw.rowPointer(oy + mirror(y + 1, h));
    for (int32_t x = 0; x < w; ++x) {
        const int32_t l = mirror(x - 1, w), rr = mirror(x + 1, w);
        const int cross = (up[x] + down[x] + mid[l] + mid[rr] + 2) / 4;
        const int diag = (up[l] + up[rr] + down[l] + down[rr] + 2) / 4;
        const int horiz = (mid[l] + mid[rr] + 1) / 2;
        const int vert = (up[x] + down[x] + 1) / 2;
        const bool evenRow = y % 2 == 0, evenCol = x % 2 == 0;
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
}

} // namespace

void bayer8ToPlanes(const ccPelBuffer<unsigned char>& raw, cc3PlanePelBuffer& out) {
    for (int32_t y = 0; y < raw.height(); ++y) {
        const int32_t iy = out.offsetY() + y;
        demosaicRow(raw, y, out.rowPointer(0, iy), out.rowPointer(1, iy), out.rowPointer(2, iy));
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
