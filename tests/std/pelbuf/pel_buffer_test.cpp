// Pel roots and pel buffers: pitch and alignment, windows and offsets, row
// and pel access, pairing, sharing without copying, the archive form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "std/pelbuf/pel_buffer.h"
#include "std/persist/archive.h"

namespace {

// An intersection of rectangles that do not meet comes back as an empty rectangle at the other's
// top-left corner (30,30,30,30), and throws NoOverlap only when asked to. Rectangles sharing only
// the edge x = 10 intersect only with the second flag set. With negative sizes, fromOriginSize and
// setWidth flip the rectangle around its anchor edge: origin 10 with width -4 gives left 6 and
// right 10.
TEST(PelRect, IntersectionAndContainment) {
    const ccPelRect a(0, 0, 10, 10), b(5, 5, 20, 20), far(30, 30, 40, 40), touching(10, 0, 20, 10);
    EXPECT_EQ(a.intersection(b), ccPelRect(5, 5, 10, 10));
    EXPECT_TRUE(a.intersects(b));
    EXPECT_FALSE(a.intersects(touching));
    EXPECT_TRUE(a.intersects(touching, true));
    EXPECT_EQ(a.intersection(far), ccPelRect(30, 30, 30, 30));
    EXPECT_THROW(a.intersection(far, true), ccRectErrors::NoOverlap);
    EXPECT_TRUE(a.contains(ccPelRect(2, 2, 10, 10)));
    EXPECT_FALSE(a.contains(b));
    EXPECT_EQ(ccPelRect::fromOriginSize(10, 10, -4, -6), ccPelRect(6, 4, 10, 10));
    ccPelRect r(1, 2, 3, 4);
    r.setWidth(-2);
    EXPECT_EQ(r, ccPelRect(-1, 2, 1, 4));
}

// The pitch is counted in pels, and its byte size is the smallest multiple of both the alignment
// and the pel size that holds the width. For 1/6/4, 4 bytes round up to 12, which is 3 pels. For
// 7/32/4, 28 bytes round up to 32, which is 8 pels.
TEST(PelRoot, PitchIsRoundedUpToTheAlignment) {
    struct Case {
        int32_t width, alignment, pelSize, pitch;
    };
    for (const Case& c : {Case{10, 4, 1, 12}, Case{10, 8, 2, 12}, Case{10, 1, 1, 10}, Case{3, 3, 2, 3},
                          Case{7, 32, 4, 8}, Case{1, 6, 4, 3}}) {
        EXPECT_EQ(cc_PelRoot::alignedPitch(c.width, static_cast<size_t>(c.pelSize), c.alignment), c.pitch)
            << c.width << "/" << c.alignment << "/" << c.pelSize;
    }
    ccPelRoot<unsigned char> bytes(10, 3, 4);
    EXPECT_EQ(bytes.pitch(), 12);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes.pelAddress()) % 4, 0u);
    ccPelRoot<unsigned short> words(10, 3, 8);
    EXPECT_EQ(words.pitch(), 12);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(words.pelAddress()) % 8, 0u);
}

// 65536 by 32768 byte pels ask for 2^31 bytes, which is expected to fail allocation. A negative
// side and a zero alignment fail with other errors.
TEST(PelRoot, PackedColourRootsStartAtZeroAndBadSizesFail) {
    ccPelRoot<ccPackedRGB32Pel> rgb(5, 5, 1);
    for (int i = 0; i < 25; ++i) EXPECT_EQ(rgb.pelAddress()[i].value, 0u);
    EXPECT_THROW(ccPelRoot<unsigned char>(65536, 32768, 1), std::bad_alloc);
    EXPECT_THROW(ccPelRoot<unsigned char>(-1, 5, 1), ccUnknownError);
    EXPECT_THROW(ccPelRoot<unsigned char>(4, 4, 0), ccInvariantFailure);
    uint8_t memory[16];
    // Over caller memory the arguments are width 8, height 2 and pitch 4, so rows would overlap.
    EXPECT_THROW(ccPelRoot<unsigned char>(8, 2, 4, memory, 1), ccInvariantFailure) << "pitch below width";
    ccPelRoot<unsigned char> empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_NO_THROW(empty.validate());
}

// After setOffset(100, 50), image coordinate y 50 is root row 0 and x 100 is root column 0. Access
// outside the window reports the coordinates asked for, with x 0 for row access.
TEST(PelBuffer, RowAndPelAccessInImageCoordinates) {
    ccPelBuffer8 b(20, 10);
    b.setOffset(100, 50);
    EXPECT_EQ(b.rowPointer(50), b.typedRoot().pelAddress());
    EXPECT_EQ(b.pelPointer(103, 52), b.typedRoot().pelAddress() + 2 * b.pitch() + 3);
    try {
        b.rowPointer(60);
        ADD_FAILURE() << "no throw";
    } catch (const ccPelDefs::BadCoord& e) {
        EXPECT_EQ(e.x(), 0);
        EXPECT_EQ(e.y(), 60);
    }
    try {
        b.pelPointer(99, 51);
        ADD_FAILURE() << "no throw";
    } catch (const ccPelDefs::BadCoord& e) {
        EXPECT_EQ(e.x(), 99);
        EXPECT_EQ(e.y(), 51);
    }

    // subWindow is relative to the current window, and the offset grows by the same amount. Image
    // (105,55) therefore still addresses root pel (5,5), and resetWindow takes the offset back to
    // (100,50).
    b.subWindow(5, 5, 10, 5);
    EXPECT_EQ(b.offsetX(), 105);
    EXPECT_EQ(b.offsetY(), 55);
    EXPECT_EQ(b.window(), ccPelRect(5, 5, 15, 10));
    EXPECT_EQ(b.rowPointer(55), b.typedRoot().pelAddress() + 5 * b.pitch() + 5) << "the pel keeps its address";
    // In the 10-wide window, x 1 plus width 10 would end at 11, past the window's edge.
    EXPECT_THROW(b.subWindow(1, 0, 10, 5), ccPelDefs::BadWindow);
    b.resetWindow();
    EXPECT_EQ(b.window(), ccPelRect(0, 0, 20, 10));
    EXPECT_EQ(b.offsetX(), 100);
    EXPECT_EQ(b.offsetY(), 50);
}

// The arguments are origin and size in root coordinates. With clipping, the call returns true when
// it had to cut the window. A window wholly outside becomes an empty window at (0,0). A negative
// size is refused even when clipping.
TEST(PelBuffer, RootWindowsClipOrThrow) {
    ccPelBuffer8 b(100, 100);
    EXPECT_TRUE(b.setRootWindow(-5, -5, 10, 10, true));
    EXPECT_EQ(b.window(), ccPelRect(0, 0, 5, 5));
    EXPECT_THROW(b.setRootWindow(-5, -5, 10, 10, false), ccPelDefs::BadWindow);
    EXPECT_TRUE(b.setRootWindow(200, 200, 10, 10, true));
    EXPECT_EQ(b.window(), ccPelRect(0, 0, 0, 0));
    EXPECT_THROW(b.setRootWindow(0, 0, -1, 5, true), ccPelDefs::BadWindow);
    EXPECT_FALSE(b.setRootWindow(10, 20, 30, 40));
    // No offset was set, so image and root coordinates coincide.
    EXPECT_EQ(b.imageWindow().left() - b.window().left(), 0) << "offset moves with the window";
    // A default buffer has no root, so every window operation throws UnboundWindow.
    ccPelBuffer8 unbound;
    EXPECT_FALSE(unbound.isBound());
    EXPECT_THROW(unbound.resetWindow(), ccPelDefs::UnboundWindow);
    EXPECT_THROW(unbound.setRootWindow(0, 0, 1, 1), ccPelDefs::UnboundWindow);
}

// Copying a buffer shares its root, so the reference count is 2. Equality also depends on the
// window, as the change to b shows.
TEST(PelBuffer, CopiesShareTheRootAndAreSmall) {
    ccPelBuffer8 a(8, 8);
    ccPelBuffer8 b = a;
    EXPECT_EQ(a.firstPel(), b.firstPel());
    EXPECT_EQ(a.rootHandle().rep()->refCount(), 2);
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a.overlaps(b));
    b.setRootWindow(4, 4, 4, 4);
    EXPECT_FALSE(a == b);
    {
        ccPelBuffer8 c(ccPelRect::fromOriginSize(3, 4, 5, 6));
        EXPECT_EQ(c.offsetX(), 3);
        EXPECT_EQ(c.width(), 5);
    }
}

// src covers image 0..10 and dst covers image 5..15 by 3..13, so both shrink to image (5,3,10,10).
// In dst's root that window is (0,0,5,7).
TEST(PelBuffer, PairingIntersectsWindowsAndRefusesOverlap) {
    ccPelBuffer8 src(10, 10), dst(10, 10);
    dst.setOffset(5, 3);
    cfPairBuffers(src, dst);
    EXPECT_EQ(src.imageWindow(), ccPelRect(5, 3, 10, 10));
    EXPECT_EQ(dst.imageWindow(), ccPelRect(5, 3, 10, 10));
    EXPECT_EQ(src.window(), ccPelRect(5, 3, 10, 10));
    EXPECT_EQ(dst.window(), ccPelRect(0, 0, 5, 7));

    // Disjoint image windows leave both buffers empty instead of throwing.
    ccPelBuffer8 far(4, 4);
    far.setOffset(100, 100);
    ccPelBuffer8 near(4, 4);
    EXPECT_NO_THROW(cfPairBuffers(near, far));
    EXPECT_EQ(near.width(), 0);
    EXPECT_EQ(far.height(), 0);

    // Both buffers use one root, but image pel x maps to root x in whole and to root x+2 in
    // shifted. Different image pels would share memory, so pairing throws Overlap. Identical
    // mappings, as in same, are accepted.
    ccPelBuffer8 whole(10, 10);
    ccPelBuffer8 shifted = whole;
    shifted.setRootWindow(2, 0, 8, 10);
    shifted.setOffset(0, 0); // same image frame, windows overlap in the root
    EXPECT_THROW(cfPairBuffers(whole, shifted), ccPelFuncDefs::Overlap);
    ccPelBuffer8 same = whole;
    EXPECT_NO_THROW(cfPairBuffers(whole, same));
    ccPelBuffer8 unbound;
    EXPECT_THROW(cfPairBuffers(whole, unbound), ccPelDefs::UnboundWindow);
}

// Row 0 of each plane is filled with 10, 20 and 30. The window starts at column 1, so every
// plane's row pointer sits one pel past its plane address.
TEST(PelBuffer, ThreePlanesShareOneWindow) {
    cc3PlanePelBuffer planes(6, 4, 4);
    for (int i = 0; i < 3; ++i) std::memset(planes.rowPointer(i, 0), 10 * (i + 1), 6);
    planes.setRootWindow(1, 0, 4, 2);
    const ccPelBuffer8 green = planes.plane(1);
    EXPECT_EQ(green.width(), 4);
    EXPECT_EQ(*green.rowPointer(0), 20);
    EXPECT_EQ(planes.planeRoot().planeAddress(2) + 1, planes.rowPointer(2, 0));
}

// The padding column x = 3 holds 3 and 13, so the test could find it if it were written. The
// reloaded root keeps pitch 4, which puts pel (2,1) at index 4 + 2.
TEST(PelRootArchive, RoundTripWritesWidthPelsPerRow) {
    auto root = new ccPelRoot<unsigned char>(3, 2, 4); // pitch 4
    ccPelRootPtrh<unsigned char> handle(root);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) root->pelAddress()[y * 4 + x] = static_cast<uint8_t>(y * 10 + x);
    ccMemoryOutArchive out;
    ccPersistent* p = root;
    out.archivePointer(p);
    const std::vector<uint8_t> bytes = out.finish();
    // The six pels appear in a row, the padding pel (3 and 13) never does.
    const uint8_t expected[] = {0, 1, 2, 10, 11, 12};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), std::begin(expected), std::end(expected)), bytes.end());

    ccMemoryArchive in(bytes.data(), bytes.size(), false);
    ccPelRoot<unsigned char>* loaded = nullptr;
    in.archivePointerAs(loaded);
    ASSERT_NE(loaded, nullptr);
    ccPelRootPtrh<unsigned char> keep(loaded);
    EXPECT_EQ(loaded->width(), 3);
    EXPECT_EQ(loaded->pitch(), 4);
    EXPECT_EQ(loaded->pelAddress()[4 + 2], 12);

    auto words = new ccPelRoot<ccPackedRGB16Pel>(2, 1, 1);
    ccPelRootPtrh<ccPackedRGB16Pel> keepWords(words);
    words->pelAddress()[1].value = 0xBEEF;
    ccMemoryOutArchive out2(false, 0); // big-endian: each pel is one swapped primitive
    ccPersistent* q = words;
    out2.archivePointer(q);
    const std::vector<uint8_t> b2 = out2.finish();
    ccMemoryArchive in2(b2.data(), b2.size(), false);
    ccPelRoot<ccPackedRGB16Pel>* back = nullptr;
    in2.archivePointerAs(back);
    ASSERT_NE(back, nullptr);
    ccPelRootPtrh<ccPackedRGB16Pel> keepBack(back);
    EXPECT_EQ(back->pelAddress()[1].value, 0xBEEF);
}

// The 4096 pel bytes are cut by 100, and the reader must report an archive error instead of
// reading past the data.
TEST(PelRootArchive, TruncatedPelDataIsRefused) {
    ccPelRootPtrh<unsigned char> root(new ccPelRoot<unsigned char>(64, 64, 1));
    ccMemoryOutArchive out;
    ccPersistent* p = const_cast<ccPelRoot<unsigned char>*>(root.rep());
    out.archivePointer(p);
    std::vector<uint8_t> bytes = out.finish();
    bytes.resize(bytes.size() - 100);
    ccMemoryArchive in(bytes.data(), bytes.size(), false);
    ccPelRoot<unsigned char>* loaded = nullptr;
    EXPECT_THROW(in.archivePointerAs(loaded), ccArchiveDefs::Errors);
}

} // namespace

// Stored roots that no root could have been (sides that contradict each
// other, rows padded past any block or far beyond their pels) are bad content: the
// reader reports a ccArchive error, never an internal fault.
namespace {

// The seekable flag given here must match the one the reader is built with.
std::vector<uint8_t> storeRoot(ccPersistent* p, bool seekable) {
    ccMemoryOutArchive out(seekable);
    out.archivePointer(p);
    return out.finish();
}

// Overwrites the n-th stored header (width 7, height 5, alignment 3) with the given values.
void patchHeader(std::vector<uint8_t>& bytes, int n, int32_t width, int32_t height, int32_t alignment) {
    const int32_t header[] = {7, 5, 3};
    auto at = bytes.begin();
    for (int i = 0; i <= n; ++i) {
        if (i > 0) ++at;
        at = std::search(at, bytes.end(), reinterpret_cast<const uint8_t*>(header),
                         reinterpret_cast<const uint8_t*>(header) + sizeof header);
        ASSERT_NE(at, bytes.end());
    }
    std::memcpy(&*at, &width, 4);
    std::memcpy(&*at + 4, &height, 4);
    std::memcpy(&*at + 8, &alignment, 4);
}

} // namespace

// Each patched header describes a root the writer could not have made. Every case runs on
// sequential and seekable archives, and loading must throw BadContent and leave the pointer null.
TEST(PelRootArchive, ImpossibleStoredRootsAreBadContent) {
    struct Case {
        const char* what;
        bool planar;
        int header; // which stored header is patched (0: the root's own)
        // The default alignment 3 equals the stored value, so only the sides change unless a case
        // says otherwise.
        int32_t width, height, alignment = 3;
    };
    const Case cases[] = {
        {"zero width, rows", false, 0, 0, 5},
        {"width, zero rows", false, 0, 7, 0},
        {"planar root, zero width", true, 0, 0, 5},
        {"last plane narrower than the others", true, 3, 6, 5},
        {"last plane shorter than the others", true, 3, 7, 4},
        // Pels that fit the archive, rows padded past any block a root can have.
        {"alignment beyond any block", false, 0, 7, 5, 1 << 30},
        {"padding out of all proportion to the pels", false, 0, 7, 5, 1 << 24},
        {"a plane's alignment beyond any block", true, 1, 7, 5, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        for (bool seekable : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (seekable ? ", seekable" : ", sequential"));
            std::vector<uint8_t> bytes;
            // Both roots are 7 by 5 with alignment 3, so every stored header, including a plane's,
            // matches the searched pattern. Index 0 is the root's own header.
            if (c.planar) {
                ccPelRootPtrh<cc3PlanePel> root(new ccPelRoot<cc3PlanePel>(7, 5, 3));
                bytes = storeRoot(const_cast<ccPelRoot<cc3PlanePel>*>(root.rep()), seekable);
            } else {
                ccPelRootPtrh<unsigned char> root(new ccPelRoot<unsigned char>(7, 5, 3));
                bytes = storeRoot(const_cast<ccPelRoot<unsigned char>*>(root.rep()), seekable);
            }
            patchHeader(bytes, c.header, c.width, c.height, c.alignment);
            ccMemoryArchive in(bytes.data(), bytes.size(), seekable);
            ccPersistent* loaded = nullptr;
            EXPECT_THROW(in.archivePointer(loaded), ccArchiveDefs::BadContent);
            EXPECT_EQ(loaded, nullptr);
        }
    }
}
