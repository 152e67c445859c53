// Window arithmetic at the edges of 32 bits: windows, offsets and rectangles
// whose sums would wrap are refused (or clipped) instead of landing far
// outside the root, and paired buffers always keep their windows inside
// their roots.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>

#include "std/pelbuf/convert/kernels.h"
#include "std/pelbuf/pel_buffer.h"

namespace {

// These are shorthands for the ends of the 32-bit range used throughout the cases.
constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;

// A window in root coordinates and the offset of a buffer, together.
struct Placement {
    ccPelRect window;
    int32_t offsetX, offsetY;
};
Placement placementOf(const cc_PelBuffer& b) { return {b.window(), b.offsetX(), b.offsetY()}; }
bool operator==(const Placement& a, const Placement& b) {
    return a.window == b.window && a.offsetX == b.offsetX && a.offsetY == b.offsetY;
}

// Whether a buffer's window lies inside its root.
bool insideRoot(const cc_PelBuffer& b) {
    // The root's full rectangle from the origin must contain the window, whatever the offsets.
    return ccPelRect::fromSize(b.root().width(), b.root().height()).contains(b.window());
}

TEST(PelWindowLimits, WindowsWhoseSumsWouldWrapAreRefusedAndChangeNothing) {
    struct Case {
        const char* what;
        std::function<void(ccPelBuffer8&)> prepare; // may be empty
        std::function<void(ccPelBuffer8&)> act;
    };
    const Case cases[] = {
        {"root window 2 GiB to the right", nullptr, [](ccPelBuffer8& b) { b.setRootWindow(kMax - 10, 0, 20, 1); }},
        {"root window 2 GiB down", nullptr, [](ccPelBuffer8& b) { b.setRootWindow(0, kMax - 10, 1, 20); }},
        {"root window at the last column, widest", nullptr, [](ccPelBuffer8& b) { b.setRootWindow(99, 0, kMax, 1); }},
        {"sub-window wider than 32 bits", nullptr, [](ccPelBuffer8& b) { b.subWindow(1, 0, kMax, 1); }},
        {"sub-window taller than 32 bits", nullptr, [](ccPelBuffer8& b) { b.subWindow(0, 1, 1, kMax); }},
        {"image rectangle whose root position wraps into the root",
         [](ccPelBuffer8& b) {
             // Root columns 50..60 are shown at image x kMax-10..kMax, so the root origin sits at
             // image kMax-60. An image rectangle starting at kMin then maps to root x
             // kMin-(kMax-60), which in 32-bit arithmetic wraps to 61, inside the root, so it must
             // be refused.
             b.setRootWindow(50, 0, 10, 10);
             b.setOffset(kMax - 10, 0);
         },
         [](ccPelBuffer8& b) { b.setWindow(ccPelRect(kMin, 0, kMin + 5, 5)); }},
        {"image rectangle wider than 32 bits", nullptr,
         [](ccPelBuffer8& b) { b.setWindow(ccPelRect(kMin, 0, kMax, 5)); }},
        {"offset that puts the window past 32 bits", nullptr, [](ccPelBuffer8& b) { b.setOffset(kMax - 50, 0); }},
        {"window move that carries the offset past 32 bits",
         [](ccPelBuffer8& b) {
             // The window's bottom already sits at image y kMax. Moving the root window down by 50
             // keeps the root origin's image position, which would carry the window's top to
             // kMax+40.
             b.setRootWindow(0, 0, 10, 10);
             b.setOffset(0, kMax - 10);
         },
         [](ccPelBuffer8& b) { b.setRootWindow(0, 50, 10, 10); }},
        {"reset that carries the window past 32 bits",
         [](ccPelBuffer8& b) {
             // The reset widens the window from 10 to 100 columns at the same image position of
             // the root origin, which would put the right edge at kMax+90.
             b.setRootWindow(0, 0, 10, 10);
             b.setOffset(kMax - 10, 0);
         },
         [](ccPelBuffer8& b) { b.resetWindow(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh 100x100 buffer, so one case cannot affect another.
        ccPelBuffer8 b(100, 100);
        if (c.prepare) c.prepare(b);
        const Placement before = placementOf(b);
        // Each act must throw BadWindow, leave the placement as before, and keep the window inside
        // the root.
        EXPECT_THROW(c.act(b), ccPelDefs::BadWindow);
        EXPECT_TRUE(placementOf(b) == before) << "the buffer is left as it was";
        EXPECT_TRUE(insideRoot(b));
    }
}

TEST(PelWindowLimits, ClippingAFarWindowGivesAnEmptyWindowInsideTheRoot) {
    for (auto [x, y] : {std::pair{kMax - 10, 0}, std::pair{0, kMax - 10}, std::pair{kMax, kMax}}) {
        ccPelBuffer8 b(100, 100);
        // With clipping asked for, a window far outside the root reports true, as clipped, and
        // collapses to the empty window at the root origin.
        EXPECT_TRUE(b.setRootWindow(x, y, 20, 20, true)) << x << "," << y;
        EXPECT_EQ(b.window(), ccPelRect(0, 0, 0, 0)) << x << "," << y;
    }
    // An image rectangle far from the window, in 64 bits, clips to nothing as well.
    ccPelBuffer8 b(100, 100);
    // The root origin sits at image kMin, so the requested rectangle lies about 2^32 away. It
    // clips to nothing instead of wrapping back onto the root.
    b.setOffset(kMin, kMin);
    EXPECT_TRUE(b.setWindow(ccPelRect(kMax - 5, kMax - 5, kMax, kMax), true));
    EXPECT_EQ(b.window(), ccPelRect(0, 0, 0, 0));
    EXPECT_TRUE(insideRoot(b));
}

TEST(PelWindowLimits, WindowsReachingTheLast32BitCoordinateStillWork) {
    ccPelBuffer8 b(100, 100);
    // A full 100-wide window at offset kMax-100 ends exactly at kMax, the exclusive edge. Image
    // row kMax-1 is therefore root row 99.
    b.setOffset(kMax - 100, kMax - 100);
    EXPECT_EQ(b.imageWindow(), ccPelRect(kMax - 100, kMax - 100, kMax, kMax));
    EXPECT_EQ(b.rowPointer(kMax - 1), b.typedRoot().pelAddress() + 99 * b.pitch());
    // A rectangle that lies inside returns false, unlike the clipped calls above. It maps to root
    // 90..100.
    EXPECT_FALSE(b.setWindow(ccPelRect(kMax - 10, kMax - 10, kMax, kMax)));
    EXPECT_EQ(b.window(), ccPelRect(90, 90, 100, 100));
    // The offset names the image position of the window's origin at root 90. After the reset, root
    // 0 therefore lands at image kMin.
    b.setOffset(kMin + 90, kMin + 90);
    b.resetWindow();
    EXPECT_EQ(b.imageWindow(), ccPelRect(kMin, kMin, kMin + 100, kMin + 100));
    EXPECT_EQ(b.pelPointer(kMin, kMin), b.typedRoot().pelAddress());
}

TEST(PelWindowLimits, RectangleSidesAndCornersNeverWrap) {
    const ccPelRect wide(kMin, kMin, kMax, kMax);
    // kMax - kMin does not fit in 32 bits, so width and height saturate to kMax.
    EXPECT_EQ(wide.width(), kMax) << "a side beyond 32 bits saturates";
    EXPECT_EQ(wide.height(), kMax);
    EXPECT_FALSE(wide.isEmpty());
    const ccPelRect inverted(kMax, kMax, kMin, kMin);
    // A negative span saturates to kMin, and such a rectangle counts as empty.
    EXPECT_EQ(inverted.width(), kMin);
    EXPECT_TRUE(inverted.isEmpty());

    // kMax-5 + 10 and kMin+5 - 10 both leave the 32-bit range.
    EXPECT_THROW(ccPelRect::fromOriginSize(kMax - 5, 0, 10, 1), ccPelDefs::BadWindow);
    EXPECT_THROW(ccPelRect::fromOriginSize(0, kMin + 5, 1, -10), ccPelDefs::BadWindow);
    // Width 5 from kMax-5 ends exactly at kMax. A height of -5 from kMin+5 reaches kMin, so the
    // result spans kMin..kMin+5.
    EXPECT_EQ(ccPelRect::fromOriginSize(kMax - 5, kMin + 5, 5, -5), ccPelRect(kMax - 5, kMin, kMax, kMin + 5));
    ccPelRect r(1, 2, 3, 4);
    // These moves and sizes would put the right edge at kMax+1, the bottom at kMax+1, and the
    // edges at 1+kMax and 2+kMax.
    EXPECT_THROW(r.translate(kMax - 2, 0), ccPelDefs::BadWindow);
    EXPECT_THROW(r.moveTo(0, kMax - 1), ccPelDefs::BadWindow);
    EXPECT_THROW(r.setWidth(kMax), ccPelDefs::BadWindow);
    EXPECT_THROW(r.setHeight(kMax), ccPelDefs::BadWindow);
    EXPECT_EQ(r, ccPelRect(1, 2, 3, 4)) << "a refused change leaves the rectangle";
    // The right edge 3 + kMax-3 lands exactly on kMax and the top 2 + kMin+1 on kMin+3, so this
    // move is allowed.
    r.translate(kMax - 3, kMin + 1);
    EXPECT_EQ(r, ccPelRect(kMax - 2, kMin + 3, kMax, kMin + 5));
}

TEST(PelWindowLimits, FixedPointWeightsRefuseValuesTheyCannotHold) {
    // A constant of 1e12 either way, a NaN, or an infinite weight cannot be held and is refused
    // with BadParams.
    EXPECT_THROW(cvt::fixedWeights(0.5, 0.25, 0.25, 1e12), ccPelFuncDefs::BadParams);
    EXPECT_THROW(cvt::fixedWeights(0.5, 0.25, 0.25, -1e12), ccPelFuncDefs::BadParams);
    EXPECT_THROW(cvt::fixedWeights(std::nan(""), 0.25, 0.25, 0), ccPelFuncDefs::BadParams);
    EXPECT_THROW(cvt::fixedWeights(0.5, 0.25, 0.25, std::nan("")), ccPelFuncDefs::BadParams);
    EXPECT_THROW(cvt::fixedWeights(INFINITY, 0.25, 0.25, 0), ccPelFuncDefs::BadParams);
    const cvt::FixedWeights w = cvt::fixedWeights(0.5, 0.25, 0.25, 100);
    // Weights and the constant are scaled by 2^14, so 0.5 × 16384 = 8192 = 1 << 13.
    EXPECT_EQ(w.wr, 1 << 13);
    EXPECT_EQ(w.k, 100 << 14);
}

// Pairing buffers whose windows do not meet empties both windows, each at a
// place inside its own root, so the buffers stay usable.
TEST(PelWindowLimits, PairingDisjointBuffersKeepsEachWindowInsideItsRoot) {
    struct Case {
        const char* what;
        int32_t srcOffsetX, srcOffsetY, dstOffsetX, dstOffsetY;
    };
    const Case cases[] = {
        {"destination below and to the right", 0, 0, 50, 50},
        {"destination above and to the left", 50, 50, 0, 0},
        {"side by side", 0, 0, 40, 0},
        {"offsets at both ends of 32 bits", kMin, kMin, kMax - 10, kMax - 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Two 10x10 buffers are placed by their offsets so that their image rectangles never meet,
        // including offsets about 2^32 apart.
        ccPelBuffer8 src(10, 10), dst(10, 10);
        src.setOffset(c.srcOffsetX, c.srcOffsetY);
        dst.setOffset(c.dstOffsetX, c.dstOffsetY);
        // Pairing must not throw and must leave both windows empty but inside their roots.
        EXPECT_NO_THROW(cfPairBuffers(src, dst));
        for (ccPelBuffer8* b : {&src, &dst}) {
            EXPECT_EQ(b->width(), 0);
            EXPECT_EQ(b->height(), 0);
            EXPECT_TRUE(insideRoot(*b)) << b->window().left() << "," << b->window().top();
            // The buffer's own window can be set again.
            EXPECT_NO_THROW(b->setWindow(b->imageWindow()));
            EXPECT_NO_THROW(b->setRootWindow(b->window().left(), b->window().top(), 0, 0));
        }
    }

    // A three-plane buffer paired away from its partner still gives its planes.
    cc3PlanePelBuffer planes(10, 10);
    // At offset 50 the planes never meet the grey buffer at 0..10, so pairing empties them.
    planes.setOffset(50, 50);
    ccPelBuffer8 grey(10, 10);
    cfPairBuffers(grey, planes);
    EXPECT_TRUE(insideRoot(planes));
    for (int i = 0; i < 3; ++i) {
        ccPelBuffer8 plane;
        // Each plane must still be extractable from the emptied three-plane buffer, with width 0
        // and the parent's offset.
        EXPECT_NO_THROW(plane = planes.plane(i)) << i;
        EXPECT_EQ(plane.width(), 0);
        EXPECT_EQ(plane.offsetX(), planes.offsetX());
    }
}

TEST(PelWindowLimits, PairingKeepsEachPelsImageCoordinates) {
    // Windows that only touch: zero-width windows at the shared edge.
    ccPelBuffer8 left(10, 10), right(10, 10);
    // The left buffer covers image x 0..10 and the right one 10..20, so they only touch at x 10.
    right.setOffset(10, 0);
    cfPairBuffers(left, right);
    // The left window collapses at its right edge, root x 10, and the right window at its left
    // edge, root x 0.
    EXPECT_EQ(left.window(), ccPelRect(10, 0, 10, 0));
    EXPECT_EQ(right.window(), ccPelRect(0, 0, 0, 0));
    // Offset minus window left, the image position of the root origin, stays 0 for left and 10 for
    // right.
    EXPECT_EQ(left.offsetX() - left.window().left(), 0);
    EXPECT_EQ(right.offsetX() - right.window().left(), 10);
    // Far apart: each window collapses at its point nearest the other one.
    ccPelBuffer8 a(10, 10), b(10, 10);
    // Root window 2..8 by 2..8. b lies at image x 100..110 and y -100..-90, to the right of a and
    // above it.
    a.setRootWindow(2, 2, 6, 6);
    b.setOffset(100, -100);
    cfPairBuffers(a, b);
    // a collapses at its right edge and top (8, 2), the point nearest b. b collapses at its left
    // edge and bottom (0, 10), the point nearest a.
    EXPECT_EQ(a.window(), ccPelRect(8, 2, 8, 2));
    EXPECT_EQ(b.window(), ccPelRect(0, 10, 0, 10));
    EXPECT_EQ(a.offsetX() - a.window().left(), 0) << "offset minus window origin is kept";
    EXPECT_EQ(b.offsetY() - b.window().top(), -100);
}

} // namespace
