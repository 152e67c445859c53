// Acquired images: width rules, shared raw roots, and the conversions of
// every pixel format checked against the formulas on small hand-made images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "std/pelbuf/acq_image.h"
#include "std/pelbuf/convert/bayer.h"
#include "std/pelbuf/convert/kernels.h"

namespace {

using namespace ccPixelFormat;

// A raw byte buffer of one row holding the bytes (or rows of equal size).
ccPelBuffer<unsigned char> rawRows(const std::vector<std::vector<uint8_t>>& rows) {
    // The first row's length sets the width and the number of rows the height, so every row is
    // expected to be that long.
    ccPelBuffer<unsigned char> b(static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()));
    for (size_t y = 0; y < rows.size(); ++y)
        std::copy(rows[y].begin(), rows[y].end(), b.rowPointer(static_cast<int32_t>(y)));
    return b;
}
// One row holding the given bytes.
ccPelBuffer<unsigned char> raw(const std::vector<uint8_t>& bytes) { return rawRows({bytes}); }

// Converts to grey8 and reads the first row of the result from its x offset, one int per pel
// across the converted width.
std::vector<int> greyPels(const ccAcqImage& image) {
    const auto b = image.asGrey8();
    std::vector<int> v;
    for (int32_t x = 0; x < b.width(); ++x) v.push_back(*b.pelPointer(b.offsetX() + x, b.offsetY()));
    return v;
}
// As greyPels, but through asGrey16, so values above 255 survive.
std::vector<int> grey16Pels(const ccAcqImage& image) {
    const auto b = image.asGrey16();
    std::vector<int> v;
    for (int32_t x = 0; x < b.width(); ++x) v.push_back(*b.pelPointer(b.offsetX() + x, b.offsetY()));
    return v;
}
// Red, green and blue of pel x in the first row, read from planes 0, 1 and 2.
std::vector<int> planePels(const ccAcqImage& image, int32_t x) {
    const auto p = image.asPlanar();
    return {p.rowPointer(0, p.offsetY())[x], p.rowPointer(1, p.offsetY())[x], p.rowPointer(2, p.offsetY())[x]};
}

TEST(AcqImage, GreyFormatsConvertByTheirFormulas) {
    struct Case {
        int32_t code;
        std::vector<uint8_t> bytes;
        std::vector<int> g8, g16;
    };
    // Two-byte grey formats read little-endian words: grey16 {0x34, 0x12} is 0x1234, the same
    // value grey16BigEndian stores as {0x12, 0x34}. asGrey16 keeps the stored value unscaled,
    // while asGrey8 drops the bits above eight: grey10 1023 >> 2 = 255 and 256 >> 2 = 64, grey12
    // 4095 >> 4 = 255 and 16 >> 4 = 1, grey14 16383 >> 6 = 255 and 64 >> 6 = 1, and grey16 keeps
    // the high byte.
    const std::vector<Case> cases = {
        {grey8, {0, 7, 255, 128}, {0, 7, 255, 128}, {0, 7, 255, 128}},
        {grey16, {0x34, 0x12, 0xFF, 0xFF}, {0x12, 0xFF}, {0x1234, 0xFFFF}},
        {grey10, {0xFF, 0x03, 0x00, 0x01}, {255, 64}, {1023, 256}},
        {grey12, {0xFF, 0x0F, 0x10, 0x00}, {255, 1}, {4095, 16}},
        {grey14, {0xFF, 0x3F, 0x40, 0x00}, {255, 1}, {16383, 64}},
        {grey16BigEndian, {0x12, 0x34}, {0x12}, {0x1234}},
        {grey12Packed, {0xAB, 0xCD, 0xEF}, {0xAB, 0xEF}, {0xABD, 0xEFC}},
        {grey10Packed, {0xAB, 0xCD, 0xEF}, {0xAB, 0xEF}, {(0xAB << 2) + 1, (0xEF << 2) + 0}},
        {uyvy, {128, 16, 128, 235}, {0, 255}, {0, 255}},
        {uyv, {128, 126, 128}, {128}, {128}},
    };
    // In the packed rows the first and third bytes are each pel's top eight bits, and the middle
    // byte 0xCD holds the rest. grey12Packed gives pel 0 the low nibble (0xABD) and pel 1 the high
    // nibble (0xEFC). grey10Packed gives pel 0 the low two bits, 01, and pel 1 bits 4 and 5, 00.
    for (const Case& c : cases) {
        ccPelBuffer<unsigned char> bytes = raw(c.bytes);
        // Packed 10/12-bit windows count pels: two pels in three bytes.
        if (c.code == grey10Packed || c.code == grey12Packed) bytes.setRootWindow(0, 0, 2, 1);
        // The YUV rows expand video-range Y to full range with neutral U and V of 128. uyvy turns
        // four bytes into two pels, Y 16 to 0 and 235 to 255; uyv turns three bytes into one pel,
        // Y 126 to 128.
        ccAcqImage image(bytes, c.code);
        EXPECT_EQ(greyPels(image), c.g8) << "code " << c.code;
        EXPECT_EQ(grey16Pels(image), c.g16) << "code " << c.code;
        // Only pel 0 is checked for the planar form.
        EXPECT_EQ(planePels(image, 0), (std::vector<int>{c.g8[0], c.g8[0], c.g8[0]}))
            << "code " << c.code << ": grey copies as planes";
    }
}

TEST(AcqImage, WidthRulesRefuseBadRawWindows) {
    // Raw widths are in bytes. Each pair is a byte width its format can't split into whole pels or
    // pel groups, such as an odd width for two-byte grey, 8 bytes for the six-byte uyyvyy group,
    // or 641 for uyvy's four-byte pairs.
    const std::vector<std::pair<int32_t, int32_t>> badWidths = {
        {grey16, 3}, {bayer8, 5}, {uyyvyy, 8}, {uyvy, 641}, {uyv, 4}, {rgb24, 5}, {rgb48, 9},
        {grey10, 1}, {grey12, 3}, {bgr24, 7}, {grey16BigEndian, 5}, {grey14, 1}};
    for (auto [code, width] : badWidths) {
        try {
            // Reaching the next line means the constructor accepted a width it should refuse.
            ccAcqImage image(ccPelBuffer<unsigned char>(width, 2), code);
            ADD_FAILURE() << "code " << code << " width " << width;
        } catch (const ccAcqImageDefs::NotSupported& e) {
            // The refusal is checked by its exact message text, not just its type.
            EXPECT_EQ(e.text(), u"Invalid Image Width");
        }
    }
    ccAcqImage ok(ccPelBuffer<unsigned char>(640, 1), uyvy);
    // 640 bytes of uyvy make 320 pels, two bytes a pel.
    EXPECT_EQ(ok.asGrey8().width(), 320);
    // Each of these format codes is refused at construction with NotSupported.
    for (int32_t code : {0, 3, 4, 12, 20, -1}) EXPECT_THROW(ccAcqImage(ccPelBuffer<unsigned char>(6, 1), code), ccAcqImageDefs::NotSupported);
}

TEST(AcqImage, SameLayoutSharesTheRawRoot) {
    ccPelBuffer<unsigned char> g(8, 4);
    ccAcqImage grey(g, grey8);
    // When the asked-for layout is the stored one, the result views the raw buffer itself: same
    // first pel, no copy.
    EXPECT_EQ(grey.asGrey8().firstPel(), g.firstPel());
    ccPelBuffer<ccPackedRGB16Pel> p16(4, 4);
    EXPECT_EQ(ccAcqImage(p16).asPackedRGB16().firstPel(), p16.firstPel());
    ccPelBuffer<ccPackedRGB32Pel> p32(4, 4);
    EXPECT_EQ(ccAcqImage(p32).asPackedRGB32().firstPel(), p32.firstPel());
    cc3PlanePelBuffer planes3(4, 4);
    // The three-plane image hands back a buffer on the same root.
    EXPECT_EQ(ccAcqImage(planes3).asPlanar().rootHandle(), planes3.rootHandle());
    // A conversion gets a new root aligned to 32.
    const auto converted = ccAcqImage(p32).asGrey8();
    EXPECT_NE(converted.rootHandle(), p32.rootHandle());
    // Both the root's alignment and the first pel's address are checked.
    EXPECT_EQ(converted.root().alignment(), 32);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(converted.firstPel()) % 32, 0u);
}

TEST(AcqImage, PackedColourAndPlanes) {
    ccPelBuffer<ccPackedRGB16Pel> p16(2, 1);
    p16.rowPointer(0)[0].value = 0xFFFF;
    // Red 10 sits in bits 11 to 15, green 20 in bits 5 to 10 and blue 30 in bits 0 to 4.
    p16.rowPointer(0)[1].value = (10 << 11) | (20 << 5) | 30;
    ccAcqImage rgb16(p16);
    // Grey from packed 16-bit is twice the sum of the raw fields. 0xFFFF gives 2 * (31 + 63 + 31)
    // = 250, and the second pel gives 2 * 60 = 120.
    EXPECT_EQ(greyPels(rgb16), (std::vector<int>{250, 2 * (10 + 20 + 30)}));
    // Planes shift each field up to eight bits without filling the low bits: 31 << 3 = 248 and 63
    // << 2 = 252.
    EXPECT_EQ(planePels(rgb16, 0), (std::vector<int>{248, 252, 248}));

    ccPelBuffer<ccPackedRGB32Pel> p32(3, 1);
    p32.rowPointer(0)[0].value = 0x00FF0000; // red
    p32.rowPointer(0)[1].value = 0x0000FF00; // green
    p32.rowPointer(0)[2].value = 0x00FFFFFF; // white
    ccAcqImage rgb32(p32);
    // Red is bits 16 to 23 and green bits 8 to 15. The 14-bit weights are applied with no rounding
    // term here: 4899 * 255 = 1249245 >> 14 = 76, 9617 * 255 = 2452335 >> 14 = 149, and white
    // stays 255.
    EXPECT_EQ(greyPels(rgb32), (std::vector<int>{(4899 * 255) >> 14, (9617 * 255) >> 14, 255}));
    // Plane 1 is green across the three pels.
    EXPECT_EQ(planePels(rgb32, 1), (std::vector<int>{0, 255, 0}));
    const auto packed16 = rgb32.asPackedRGB16();
    // Narrowing to 16 bits keeps each channel's top bits, so full red becomes 0xF800 and full
    // green 0x07E0.
    EXPECT_EQ(packed16.rowPointer(0)[0].value, 0xF800);
    EXPECT_EQ(packed16.rowPointer(0)[1].value, 0x07E0);

    cc3PlanePelBuffer p3(2, 2);
    for (int i = 0; i < 3; ++i)
        for (int y = 0; y < 2; ++y) std::fill_n(p3.rowPointer(i, y), 2, uint8_t{100});
    ccAcqImage threePlanes(p3);
    // Equal planes of 100 give grey 100.
    EXPECT_EQ(greyPels(threePlanes), (std::vector<int>{100, 100}));
    const auto p32back = threePlanes.asPackedRGB32();
    // Planes pack as red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, each 100 = 0x64,
    // with the top byte 0.
    EXPECT_EQ(p32back.rowPointer(0)[0].value, 0x00646464u);

    ccAcqImage rgbTriples(raw({10, 20, 30}), rgb24);
    // rgb24 triples read red, green, blue in byte order.
    EXPECT_EQ(planePels(rgbTriples, 0), (std::vector<int>{10, 20, 30}));
    ccAcqImage bgrTriples(raw({10, 20, 30}), bgr24);
    // bgr24 reads the same bytes as blue, green, red.
    EXPECT_EQ(planePels(bgrTriples, 0), (std::vector<int>{30, 20, 10}));
    // With rounding: 4899 * 30 + 9617 * 20 + 1868 * 10 + 8192 = 366182, and >> 14 gives 22.
    EXPECT_EQ(greyPels(bgrTriples), (std::vector<int>{(4899 * 30 + 9617 * 20 + 1868 * 10 + 8192) >> 14}));
    // rgb48 holds three little-endian 16-bit channels, 0x1000, 0x2000 and 0x3000. Planes keep each
    // one's high byte.
    ccAcqImage wide(raw({0x00, 0x10, 0x00, 0x20, 0x00, 0x30}), rgb48);
    EXPECT_EQ(planePels(wide, 0), (std::vector<int>{0x10, 0x20, 0x30}));
    // 0.299 * 4096 + 0.587 * 8192 + 0.114 * 12288 = 7434.24, truncated to 7434. The eight-bit grey
    // is 7434 >> 8 = 29.
    const int g48 = static_cast<int>(0.299 * 0x1000 + 0.587 * 0x2000 + 0.114 * 0x3000);
    EXPECT_EQ(grey16Pels(wide), (std::vector<int>{g48}));
    EXPECT_EQ(greyPels(wide), (std::vector<int>{g48 >> 8}));
}

TEST(AcqImage, YuvToColourUsesVideoRangeFixedPoint) {
    // Neutral chroma: red = green = blue = the expanded Y.
    ccAcqImage uyvyGrey(raw({128, 126, 128, 126}), uyvy);
    // Y 126 expands to 128 as in the grey table, and neutral chroma copies it into plane 1 (green)
    // and the others.
    EXPECT_EQ(planePels(uyvyGrey, 1), (std::vector<int>{128, 128, 128}));
    // Saturated red in BT.601 video range: Y 81, U 90, V 240.
    ccAcqImage red(raw({90, 81, 240, 81}), uyvy);
    const std::vector<int> rgb = planePels(red, 0);
    // A tolerance of 1 leaves room for fixed-point rounding in each channel.
    EXPECT_NEAR(rgb[0], 255, 1);
    EXPECT_NEAR(rgb[1], 0, 1);
    EXPECT_NEAR(rgb[2], 0, 1);
    // 4:1:1: four pels share U and V.
    ccAcqImage yyyy(raw({128, 16, 235, 128, 16, 235}), uyyvyy);
    EXPECT_EQ(greyPels(yyyy), (std::vector<int>{0, 255, 0, 255}));
    // Pel 3 has Y 235, which comes out white.
    EXPECT_EQ(planePels(yyyy, 3), (std::vector<int>{255, 255, 255}));
}

TEST(AcqImage, BayerEightDemosaicsAndSixteenIsRefused) {
    // Phase 0: R G / G B, a uniform colour per channel.
    ccAcqImage bayer(rawRows({{200, 100, 200, 100}, {100, 50, 100, 50}, {200, 100, 200, 100}, {100, 50, 100, 50}}),
                     bayer8);
    // Even rows alternate red 200 and green 100 from x = 0, and odd rows alternate green 100 and
    // blue 50. Since each channel is uniform, demosaicing gives every pel 200, 100, 50.
    EXPECT_TRUE(bayer.canConvertTo(planar));
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(planePels(bayer, x), (std::vector<int>{200, 100, 50})) << x;
    // 4899 * 200 + 9617 * 100 + 1868 * 50 + 8192 = 2043092, and >> 14 gives 124.
    EXPECT_EQ(greyPels(bayer)[0], (4899 * 200 + 9617 * 100 + 1868 * 50 + 8192) >> 14);

    ccAcqImage mosaic16(ccPelBuffer<unsigned char>(8, 2), bayer16);
    EXPECT_FALSE(mosaic16.canConvertTo(planar));
    EXPECT_FALSE(mosaic16.canConvertTo(grey8));
    // bayer16 can only be had in its own format. Every conversion is refused below.
    EXPECT_TRUE(mosaic16.canConvertTo(bayer16));
    EXPECT_THROW(mosaic16.asGrey8(), ccAcqImageDefs::NotSupported);
    EXPECT_THROW(mosaic16.asGrey16(), ccAcqImageDefs::NotSupported);
    EXPECT_THROW(mosaic16.asPlanar(), ccAcqImageDefs::NotSupported);
    EXPECT_THROW(mosaic16.asPackedRGB32(), ccAcqImageDefs::NotSupported);
}

TEST(AcqImage, OffsetsFollowTheRawBufferAndUnboundImagesGiveUnboundBuffers) {
    auto b = ccPelBuffer<unsigned char>(8, 2);
    b.setOffset(10, 20);
    ccAcqImage uyvyImage(b, uyvy);
    EXPECT_EQ(uyvyImage.asGrey8().offsetX(), 5) << "UYVY halves the x offset";
    ccAcqImage g16(b, grey16);
    // grey16 keeps the raw buffer's offsets (10, 20) as they are, while UYVY halves x.
    EXPECT_EQ(g16.asGrey8().offsetX(), 10);
    EXPECT_EQ(g16.asGrey8().offsetY(), 20);

    // A default image has no raw buffer, converts to nothing, and hands back unbound buffers.
    ccAcqImage none;
    EXPECT_FALSE(none.asGrey8().isBound());
    EXPECT_FALSE(none.canConvertTo(grey8));
    EXPECT_EQ(none.rawBuffer(), nullptr);
    ccAcqImage unbound(ccPelBuffer<unsigned char>(), uyvy);
    // canConvertTo goes by the format alone, so an unbound uyvy buffer still says yes, but the
    // buffers it hands back are unbound.
    EXPECT_TRUE(unbound.canConvertTo(planar));
    EXPECT_FALSE(unbound.asPlanar().isBound());
    EXPECT_FALSE(unbound.asPackedRGB16().isBound());
}

TEST(ConvertKernels, FixedPointWeightsFollowTheScaleRule) {
    // The weights are scaled by 2^14 and rounded: 0.299 * 16384 = 4898.8 gives 4899, 9617.4 gives
    // 9617 and 1867.8 gives 1868, and the three sum to 16384.
    const cvt::FixedWeights grey = cvt::fixedWeights(0.299, 0.587, 0.114, 0);
    EXPECT_EQ(grey.wr, 4899);
    EXPECT_EQ(grey.wg, 9617);
    EXPECT_EQ(grey.wb, 1868);
    EXPECT_EQ(grey.shift, 14);
    // A weight of 3 lowers the shift to 12, giving 3 << 12 = 12288, and the constant 1.5 scales
    // the same way to 1.5 * 4096 = 6144.
    const cvt::FixedWeights big = cvt::fixedWeights(3.0, 0, 0, 1.5);
    EXPECT_EQ(big.shift, 12);
    EXPECT_EQ(big.wr, 3 << 12);
    EXPECT_EQ(big.k, 6144);
    // A weight too large for any shift the routine allows is refused with BadParams.
    EXPECT_THROW(cvt::fixedWeights(20000.0, 0, 0, 0), ccPelFuncDefs::BadParams);
    // A single weight of 1 on one channel marks the weights as direct.
    EXPECT_EQ(cvt::fixedWeights(0, 1, 0, 7).direct, 1);
    // Direct weights copy the byte and ignore the constant; negatives clip.
    const ccPackedRGB32Pel pels[2] = {{0x00112233}, {0x00FFFFFF}};
    uint8_t out[2];
    // 0x00112233 has red 0x11, green 0x22 and blue 0x33. The direct weights copy green.
    cvt::rgb32ToGrey8Scalar(pels, out, 2, cvt::fixedWeights(0, 1, 0, 7));
    EXPECT_EQ(out[0], 0x22);
    cvt::rgb32ToGrey8Scalar(pels, out, 2, cvt::fixedWeights(-1, 0, 0.5, 0));
    // -8192 * 0x11 + 4096 * 0x33 = -139264 + 208896 = 69632, and >> 13 gives 8.
    EXPECT_EQ(out[0], (-8192 * 0x11 + 4096 * 0x33) >> 13) << "scale 13 for a largest weight of 1";
    // For white, -8192 * 255 + 4096 * 255 is negative.
    EXPECT_EQ(out[1], 0) << "a negative sum clips to 0";
}

TEST(ConvertKernels, FastGreyEqualsTheScalarReferenceOnRandomRows) {
    // A fixed seed gives the same random rows on every run, so a failure repeats.
    std::mt19937 rng(7);
    for (size_t n : {1u, 7u, 33u, 1001u}) {
        std::vector<ccPackedRGB32Pel> src(n);
        for (auto& p : src) p.value = rng();
        std::vector<uint8_t> fast(n), ref(n);
        // The fast and scalar routines must agree byte for byte on every length.
        cvt::rgb32ToGrey8(src.data(), fast.data(), n, cvt::greyWeights());
        cvt::rgb32ToGrey8Scalar(src.data(), ref.data(), n, cvt::greyWeights());
        EXPECT_EQ(fast, ref) << n;
    }
}

TEST(ConvertKernels, BayerInteriorEqualsTheMirroringReferenceOnRandomImages) {
    // Widths around the 16- and 32-pel vector steps (and their tails), small heights,
    // and windows placed at odd and even positions inside a larger root.
    struct Case {
        int32_t w, h, left, top;
    };
    std::mt19937 rng(3);
    for (const Case& c : std::vector<Case>{{6, 6, 0, 0},   {7, 5, 0, 0},   {64, 33, 0, 0}, {9, 2, 0, 0},
                                           {2, 2, 0, 0},   {17, 3, 0, 0},  {18, 4, 0, 0},  {19, 1, 0, 0},
                                           {33, 7, 0, 0},  {49, 2, 3, 1},  {131, 9, 5, 2}, {50, 5, 2, 3},
                                           {34, 3, 0, 0},  {65, 4, 1, 1},  {66, 3, 0, 0},  {97, 5, 3, 2},
                                           {114, 2, 0, 0}}) {
        // The root is wider by c.left + 3 and taller by c.top + 2, with the window placed at
        // (left, top). Root pels thus lie past the window's right and bottom edges, and past its
        // left and top when those are non-zero.
        ccPelBuffer<unsigned char> raw(c.w + c.left + 3, c.h + c.top + 2);
        for (int32_t y = 0; y < raw.height(); ++y)
            for (int32_t x = 0; x < raw.width(); ++x) raw.rowPointer(y)[x] = static_cast<uint8_t>(rng());
        raw.setRootWindow(c.left, c.top, c.w, c.h);
        const int32_t w = c.w, h = c.h;
        cc3PlanePelBuffer fast(w, h), ref(w, h);
        // Both routines read the same windowed raw buffer into separate plane buffers of the
        // window's size.
        cvt::bayer8ToPlanes(raw, fast);
        cvt::bayer8ToPlanesReference(raw, ref);
        for (int i = 0; i < 3; ++i)
            for (int32_t y = 0; y < h; ++y)
                ASSERT_TRUE(std::equal(fast.rowPointer(i, y), fast.rowPointer(i, y) + w, ref.rowPointer(i, y)))
                    << w << "x" << h << " at " << c.left << "," << c.top << " plane " << i << " row " << y;
    }
}

TEST(ConvertKernels, YuvToPlanesEqualsThePelByPelReferenceOnRandomRows) {
    // Row lengths around the 16-pel (SSE2) and 32-pel (AVX2) vector steps and
    // their tails, odd ones ending in half a group, read from an odd byte
    // address; extremes of Y, U and V included so that clipping at 0 and 255
    // is exercised.
    std::mt19937 rng(9);
    for (cvt::Yuv layout : {cvt::Yuv::uyvy, cvt::Yuv::uyyvyy, cvt::Yuv::uyv}) {
        for (size_t n : {1u, 2u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 48u, 49u, 63u, 64u, 65u, 79u, 95u, 1001u, 2048u}) {
            // uyv needs the most bytes, 3 per pel, so 3n covers every layout, and the slack leaves
            // room for starting at byte 1.
            std::vector<uint8_t> bytes(3 * n + 8);
            for (auto& v : bytes) {
                // About one byte in eight is 0 and one in eight is 255, the extremes that drive
                // clipping. The rest are random.
                const uint32_t pick = rng() % 8;
                v = pick == 0 ? 0 : (pick == 1 ? 255 : static_cast<uint8_t>(rng()));
            }
            std::vector<uint8_t> r(n), g(n), b(n), rr(n), gr(n), br(n);
            // Reading from data() + 1 puts the source at an odd address for both routines.
            cvt::yuvToPlanes(bytes.data() + 1, r.data(), g.data(), b.data(), n, layout);
            cvt::yuvToPlanesReference(bytes.data() + 1, rr.data(), gr.data(), br.data(), n, layout);
            EXPECT_EQ(r, rr) << "red, " << n << " pels, layout " << static_cast<int>(layout);
            EXPECT_EQ(g, gr) << "green, " << n << " pels, layout " << static_cast<int>(layout);
            EXPECT_EQ(b, br) << "blue, " << n << " pels, layout " << static_cast<int>(layout);
        }
    }
}

TEST(ConvertKernels, TriplesToGreyEqualsThePelByPelReferenceOnRandomRows) {
    // Lengths around the 32-pel vector step and the early stop that keeps its
    // last load inside the row; rows read from an odd address.
    std::mt19937 rng(13);
    for (bool bgr : {false, true}) {
        for (size_t n : {1u, 31u, 32u, 33u, 34u, 35u, 65u, 66u, 67u, 100u, 2047u}) {
            // n triples read from data() + 1, an odd address, with exactly enough bytes after it.
            std::vector<uint8_t> bytes(3 * n + 1);
            for (auto& v : bytes) {
                const uint32_t pick = rng() % 8;
                v = pick == 0 ? 0 : (pick == 1 ? 255 : static_cast<uint8_t>(rng()));
            }
            std::vector<uint8_t> fast(n), ref(n);
            cvt::triplesToGrey8(bytes.data() + 1, fast.data(), n, bgr);
            cvt::triplesToGrey8Reference(bytes.data() + 1, ref.data(), n, bgr);
            EXPECT_EQ(fast, ref) << n << " pels, bgr " << bgr;
        }
    }
    const std::vector<uint8_t> white(3 * 40, 255);
    uint8_t grey[40];
    // Forty white triples in BGR order.
    cvt::triplesToGrey8(white.data(), grey, 40, true);
    EXPECT_EQ(std::count(grey, grey + 40, 255), 40) << "white stays 255 through the vector path";
}

TEST(ConvertKernels, VectorPathsRoundEveryByteCombinationAsTheReference) {
    // Every (U, V) pair with every Y, every 16-bit grey, every packed colour
    // and every (first, green, last) triple: a rounding or clipping slip on
    // a single combination shows here.
    std::vector<uint8_t> row(512), r(256), g(256), b(256), rr(256), gr(256), br(256);
    // The two outer loops fix U and V. Each (U, V) pair is converted over a full row of Y values.
    for (int u = 0; u < 256; ++u)
        for (int v = 0; v < 256; ++v) {
            // 128 UYVY groups (512 bytes) hold 256 pels with Y running 0 to 255 in order: pel 2i
            // gets 2i and pel 2i + 1 gets 2i + 1.
            for (int i = 0; i < 128; ++i) {
                row[4 * i] = static_cast<uint8_t>(u);
                row[4 * i + 1] = static_cast<uint8_t>(2 * i);
                row[4 * i + 2] = static_cast<uint8_t>(v);
                row[4 * i + 3] = static_cast<uint8_t>(2 * i + 1);
            }
            cvt::yuvToPlanes(row.data(), r.data(), g.data(), b.data(), 256, cvt::Yuv::uyvy);
            cvt::yuvToPlanesReference(row.data(), rr.data(), gr.data(), br.data(), 256, cvt::Yuv::uyvy);
            ASSERT_TRUE(r == rr && g == gr && b == br) << "U " << u << " V " << v;
        }
    // Every 16-bit value at every shift the grey formats use (and 0 and 1).
    std::vector<uint8_t> words(2 * 65536 + 1), narrow(65536), narrowRef(65536);
    // Word v is stored little-endian at byte 2v + 1, so the routines read every 16-bit value from
    // an odd address.
    for (size_t v = 0; v < 65536; ++v) {
        words[2 * v + 1] = static_cast<uint8_t>(v);
        words[2 * v + 2] = static_cast<uint8_t>(v >> 8);
    }
    // Besides 0 and 1, the shifts match the drops in the grey table: 8 for grey16, 2 for grey10, 4
    // for grey12 and 6 for grey14.
    for (int shift : {0, 1, 2, 4, 6, 8}) {
        cvt::grey16ToGrey8(words.data() + 1, narrow.data(), 65536, shift);
        cvt::grey16ToGrey8Reference(words.data() + 1, narrowRef.data(), 65536, shift);
        ASSERT_EQ(narrow, narrowRef) << "shift " << shift;
    }
    // The same words read big-endian into 16-bit pels, from an odd address
    // and with a row length that leaves a tail after the vector steps.
    std::vector<uint16_t> wide(65535), wideRef(65535);
    // Read big-endian, each stored word comes back byte-swapped, still one distinct pattern per
    // word. The 65535 count leaves out the last word.
    cvt::grey16BeToGrey16(words.data() + 1, wide.data(), 65535);
    cvt::grey16BeToGrey16Reference(words.data() + 1, wideRef.data(), 65535);
    ASSERT_EQ(wide, wideRef);
    // Every packed 32-bit colour (the unused byte varying too).
    std::vector<ccPackedRGB32Pel> packed(256);
    std::vector<uint8_t> packedFast(256), packedRef(256);
    // Red and green take every value in the outer loops, and blue runs across the 256-pel row.
    for (uint32_t red = 0; red < 256; ++red)
        for (uint32_t green = 0; green < 256; ++green) {
            for (uint32_t blue = 0; blue < 256; ++blue)
                packed[blue].value = ((blue * 37u) << 24) | (red << 16) | (green << 8) | blue;
            // The top byte holds blue * 37 cut to eight bits, so it changes along the row and must
            // not affect the grey result.
            cvt::rgb32ToGrey8(packed.data(), packedFast.data(), 256, cvt::greyWeights());
            cvt::rgb32ToGrey8Scalar(packed.data(), packedRef.data(), 256, cvt::greyWeights());
            ASSERT_EQ(packedFast, packedRef) << red << "," << green;
        }
    std::vector<uint8_t> triples(3 * 256), fast(256), ref(256);
    // first, green and last each take all 256 values, and each triple is converted in both RGB and
    // BGR order.
    for (int first = 0; first < 256; ++first)
        for (int green = 0; green < 256; ++green) {
            for (int last = 0; last < 256; ++last) {
                triples[3 * static_cast<size_t>(last)] = static_cast<uint8_t>(first);
                triples[3 * static_cast<size_t>(last) + 1] = static_cast<uint8_t>(green);
                triples[3 * static_cast<size_t>(last) + 2] = static_cast<uint8_t>(last);
            }
            for (bool bgr : {false, true}) {
                cvt::triplesToGrey8(triples.data(), fast.data(), 256, bgr);
                cvt::triplesToGrey8Reference(triples.data(), ref.data(), 256, bgr);
                ASSERT_EQ(fast, ref) << first << "," << green << " bgr " << bgr;
            }
        }
}

TEST(ConvertKernels, TriplesToPlanesEqualsTheScalarSplitOnRandomRows) {
    // Lengths around the 32-triple vector step, read from an odd address.
    std::mt19937 rng(13);
    // Row lengths around the 32-triple step, including 1001 for a long row with a tail.
    for (size_t n : {1u, 31u, 32u, 33u, 63u, 64u, 65u, 1001u}) {
        std::vector<uint8_t> bytes(3 * n + 1);
        for (auto& v : bytes) v = static_cast<uint8_t>(rng());
        for (bool bgr : {false, true}) {
            std::vector<uint8_t> r(n), g(n), b(n), rr(n), gr(n), br(n);
            cvt::triplesToPlanes(bytes.data() + 1, r.data(), g.data(), b.data(), n, bgr);
            cvt::triplesToPlanesReference(bytes.data() + 1, rr.data(), gr.data(), br.data(), n, bgr);
            // The three planes from each route must match for both byte orders.
            EXPECT_TRUE(r == rr && g == gr && b == br) << n << " triples, bgr " << bgr;
        }
    }
}

TEST(ConvertKernels, TriplesToGreyEqualsThePlanesRoute) {
    std::mt19937 rng(5);
    // 101 triples of random bytes, a length that is not a multiple of 32.
    std::vector<uint8_t> bytes(3 * 101);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> r(101), g(101), b(101), viaPlanes(101), direct(101);
    for (bool bgr : {false, true}) {
        cvt::triplesToPlanes(bytes.data(), r.data(), g.data(), b.data(), 101, bgr);
        cvt::planesToGrey8(r.data(), g.data(), b.data(), viaPlanes.data(), 101);
        cvt::triplesToGrey8(bytes.data(), direct.data(), 101, bgr);
        // Converting triples straight to grey must equal splitting them into planes and running
        // planesToGrey8, in both byte orders.
        EXPECT_EQ(direct, viaPlanes) << bgr;
    }
}

} // namespace
