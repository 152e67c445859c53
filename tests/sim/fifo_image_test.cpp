// Settings that change the simulated image, and pacing: exposure and gain
// scale the scene (saturating), contrast and brightness act as gain and
// offset about mid grey, the lookup table maps every component, and each
// test pattern number gives its own image. At the published defaults the
// images are exactly those without settings; the byte pattern of tests and
// the stamp-only fill never change.
#include <cstring>
#include <numeric>
#include <set>
#include <vector>

#include "tests/sim/fifo_fakes.h"

namespace simtest {
namespace {

constexpr int32_t kW = 640, kH = 480;

class SimImage : public SimTest {
protected:
    Ref<ccIUnknown> fifo(const std::u16string& format = u"Sim Mono 640x480", int32_t kind = 0) {
        auto factory = query<ccIModFifoFactory>(board(0).get(), kIdFifoFactory);
        FormatRecord rec(format, kind);
        Ref<ccIUnknown> f;
        EXPECT_EQ(factory->newFifo(f.out(), rec.get(), kind), kModOk) << sim().run("lasterror");
        return f;
    }
    static Status set(ccIUnknown* f, int32_t code, double value, int32_t index = -1) {
        cc_SettingRecord r{code, index, value, 0, 0};
        return query<ccIModSettings>(f, kIdSettings)->setSetting(&r);
    }
    // One manual acquisition with ticket 1; the bytes of plane 0 (rowBytes x H).
    static std::vector<uint8_t> grab(ccIUnknown* f, int32_t rowBytes = kW) {
        int32_t started = 0;
        auto m = query<ccIModFifo>(f, kIdFifo);
        EXPECT_EQ(m->start(1, &started), kModOk);
        FakeArgs args(20.0);
        Ref<ccIUnknown> result;
        EXPECT_EQ(m->complete(&args, result.out()), kModOk);
        void* p = nullptr;
        auto data = query<ccIModImageData>(result.get(), kIdImageData);
        if (!data || data->pelAddress(&p) != kModOk || p == nullptr) return {};
        const auto* b = static_cast<const uint8_t*>(p);
        return std::vector<uint8_t>(b, b + static_cast<size_t>(rowBytes) * kH);
    }
    // The image past the stamp (whose trigger number counts frames).
    static std::vector<uint8_t> body(const std::vector<uint8_t>& img) { return {img.begin() + 16, img.end()}; }
    // The mean of the pels below the stamp row.
    static double mean(const std::vector<uint8_t>& img) {
        return std::accumulate(img.begin() + kW, img.end(), 0.0) / static_cast<double>(img.size() - kW);
    }
    static uint8_t at(const std::vector<uint8_t>& img, int32_t x, int32_t y) { return img.at(static_cast<size_t>(y) * kW + x); }
    // The scene's grey ramp along the bottom row: x * 255 / (W - 1).
    static int ramp(int32_t x) { return x * 255 / (kW - 1); }
};

TEST_F(SimImage, DefaultSettingsLeaveTheSceneAsItIs) {
    load("[fifo]\nfill = scene\n");
    auto f = fifo();
    const std::vector<uint8_t> before = grab(f.get());
    for (int32_t x : {0, 1, 100, 320, 639}) EXPECT_EQ(at(before, x, kH - 1), ramp(x)) << x;
    // The published defaults sent explicitly give the same bytes.
    ASSERT_EQ(set(f.get(), kSetExposure, 0.005), kModOk);
    ASSERT_EQ(set(f.get(), kSetContrast, 0.6, 0), kModOk);
    ASSERT_EQ(set(f.get(), kSetBrightness, 0.4, 0), kModOk);
    ASSERT_EQ(set(f.get(), kSetDigitalHighGain, 0), kModOk);
    ASSERT_EQ(set(f.get(), kSetCameraTestPattern, 0), kModOk);
    EXPECT_EQ(body(grab(f.get())), body(before));
}

TEST_F(SimImage, ExposureAndGainScaleTheSceneAndSaturate) {
    load("[fifo]\nfill = scene\n");
    auto f = fifo();
    ASSERT_EQ(set(f.get(), kSetExposure, 0.00125), kModOk);
    const double quarter = mean(grab(f.get()));
    ASSERT_EQ(set(f.get(), kSetExposure, 0.0025), kModOk);
    const std::vector<uint8_t> half = grab(f.get());
    EXPECT_NEAR(mean(half) / quarter, 2.0, 0.02) << "twice the exposure, twice the mean grey below saturation";
    EXPECT_EQ(at(half, 638, kH - 1), (ramp(638) + 1) / 2);
    // Digital high gain doubles the signal like twice the exposure.
    ASSERT_EQ(set(f.get(), kSetExposure, 0.00125), kModOk);
    ASSERT_EQ(set(f.get(), kSetDigitalHighGain, 1), kModOk);
    EXPECT_EQ(body(grab(f.get())), body(half));
    // Four times the default exposure: everything above a quarter of full scale saturates.
    ASSERT_EQ(set(f.get(), kSetDigitalHighGain, 0), kModOk);
    ASSERT_EQ(set(f.get(), kSetExposure, 0.02), kModOk);
    const std::vector<uint8_t> bright = grab(f.get());
    EXPECT_EQ(at(bright, kW - 1, kH - 1), 255);
    EXPECT_EQ(at(bright, 100, kH - 1), 4 * ramp(100) > 255 ? 255 : 4 * ramp(100));
    EXPECT_EQ(at(bright, 10, 10), 255) << "the white bar saturates";
}

TEST_F(SimImage, ContrastAndBrightnessAreGainAndOffsetAboutMidGrey) {
    load("[fifo]\nfill = scene\n");
    struct Case {
        const char* name;
        double contrast, brightness;
        int32_t x;
        int expected; // the ramp's pel at x on the bottom row
    };
    const Case cases[] = {
        {"brighter", 0.6, 0.9, 0, 128},           // 0 + 0.5 * 255 = 127.5, rounded
        {"brighter saturates", 0.6, 0.9, 639, 255},
        {"darker", 0.6, 0.0, 639, 153},           // 255 - 0.4 * 255 = 153
        {"low contrast", 0.1, 0.4, 0, 107},       // (0 - 128) / 6 + 128 = 106.7
        {"low contrast, white", 0.1, 0.4, 639, 149},
        {"high contrast", 1.0, 0.4, 0, 0},        // (0 - 128) * 5 / 3 + 128 < 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = fifo();
        ASSERT_EQ(set(f.get(), kSetContrast, c.contrast, 0), kModOk);
        ASSERT_EQ(set(f.get(), kSetBrightness, c.brightness, 0), kModOk);
        EXPECT_EQ(at(grab(f.get()), c.x, kH - 1), c.expected);
    }
}

TEST_F(SimImage, TestPatternsAreDistinctAndDocumented) {
    load(); // the default fill: the byte pattern, replaced by a test pattern while one is set
    auto f = fifo();
    std::vector<std::vector<uint8_t>> images;
    for (int32_t n = 0; n <= 15; ++n) {
        ASSERT_EQ(set(f.get(), kSetCameraTestPattern, n), kModOk);
        std::vector<uint8_t> img = grab(f.get());
        img.erase(img.begin(), img.begin() + 16); // the stamp
        images.push_back(std::move(img));
    }
    for (size_t a = 0; a < images.size(); ++a)
        for (size_t b = a + 1; b < images.size(); ++b) EXPECT_NE(images[a], images[b]) << "patterns " << a << " and " << b;
    auto pel = [&](int n, int32_t x, int32_t y) { return images.at(static_cast<size_t>(n)).at(static_cast<size_t>(y) * kW + x - 16); };
    EXPECT_EQ(pel(0, 0, 1), 7 + 3) << "0: the configured fill (ticket 1's byte pattern)";
    EXPECT_EQ(pel(1, 320, 5), 320 * 255 / 639) << "1: horizontal ramp";
    EXPECT_EQ(pel(2, 17, 240), 240 * 255 / 479) << "2: vertical ramp";
    EXPECT_EQ(pel(3, 300, 10), (310) & 0xFF) << "3: diagonal ramp";
    EXPECT_EQ(pel(4, 8, 0 + 1), 255);
    EXPECT_EQ(pel(4, 8, 8), 0) << "4: checkerboard of 8";
    EXPECT_EQ(pel(6, 33, 7), 255) << "6: odd columns white";
    EXPECT_EQ(pel(9, 100, 100), 0);
    EXPECT_EQ(pel(10, 100, 100), 128);
    EXPECT_EQ(pel(11, 100, 100), 255);
    EXPECT_EQ(pel(12, 320, 3), 255) << "12: crosshair";
}

TEST_F(SimImage, TheLookupTableMapsGeneratedImages) {
    load("[fifo]\nfill = scene\n");
    auto f = fifo();
    uint8_t invert[256];
    for (int i = 0; i < 256; ++i) invert[i] = static_cast<uint8_t>(255 - i);
    ASSERT_EQ(query<ccIModGeometry>(f.get(), kIdGeometry)->setLookupTable(invert, 256, -1), kModOk);
    const std::vector<uint8_t> img = grab(f.get());
    for (int32_t x : {0, 200, 639}) EXPECT_EQ(at(img, x, kH - 1), 255 - ramp(x)) << x;
    ASSERT_EQ(set(f.get(), kSetCameraTestPattern, 11), kModOk);
    EXPECT_EQ(at(grab(f.get()), 5, 5), 0) << "white test pattern through the inverting table";
}

TEST_F(SimImage, BytePatternAndStampOnlyFillIgnoreTheTone) {
    for (const char* fill : {"pattern", "none"}) {
        SCOPED_TRACE(fill);
        load(std::string("[fifo]\nfill = ") + fill + "\n");
        auto f = fifo();
        ASSERT_EQ(set(f.get(), kSetExposure, 0.0025), kModOk);
        ASSERT_EQ(set(f.get(), kSetBrightness, 0.9, 0), kModOk);
        if (std::string(fill) == "none") {
            ASSERT_EQ(set(f.get(), kSetCameraTestPattern, 5), kModOk);
        }
        const std::vector<uint8_t> img = grab(f.get());
        for (int32_t x : {0, 17, 600}) {
            const uint8_t expected = std::string(fill) == "none" ? 0 : static_cast<uint8_t>(7 + x + 3 * 2);
            EXPECT_EQ(at(img, x, 2), expected) << x;
        }
        int32_t stamp[4];
        std::memcpy(stamp, img.data(), sizeof stamp);
        EXPECT_EQ(stamp[0], 1);
        f = Ref<ccIUnknown>();
        root_.reset();
    }
}

} // namespace
} // namespace simtest

namespace simtest {
namespace {

// Pacing, without timed assertions: a frame period of 10 s (an exposure of
// 10 s sent with pacing on) holds the second started frame back for longer
// than any test waits; turning pacing off releases it at once.
class SimPacing : public SimImage {
protected:
    static int32_t startFrame(ccIUnknown* f, int32_t ticket) {
        int32_t started = 0;
        EXPECT_EQ(query<ccIModFifo>(f, kIdFifo)->start(ticket, &started), kModOk);
        return started;
    }
    static Status completeWithin(ccIUnknown* f, double seconds, int32_t* ticket) {
        FakeArgs args(seconds);
        Ref<ccIUnknown> result;
        const Status st = query<ccIModFifo>(f, kIdFifo)->complete(&args, result.out());
        *ticket = args.info_.ticket;
        return st;
    }
};

TEST_F(SimPacing, ALongExposureHoldsTheNextStartedFrameWhilePacingIsOn) {
    load("[fifo]\npaced = 1\nfill = none\n");
    auto f = fifo();
    ASSERT_EQ(set(f.get(), kSetExposure, 10.0), kModOk);
    ASSERT_EQ(startFrame(f.get(), 1), 1);
    ASSERT_EQ(startFrame(f.get(), 2), 1);
    int32_t ticket = 0;
    ASSERT_EQ(completeWithin(f.get(), 20.0, &ticket), kModOk);
    EXPECT_EQ(ticket, 1) << "the first frame comes at once";
    EXPECT_EQ(completeWithin(f.get(), 0.05, &ticket), kModStatusTimeout) << "the second waits for the 10 s period";
    sim().run("fifo pace off");
    ASSERT_EQ(completeWithin(f.get(), 20.0, &ticket), kModOk);
    EXPECT_EQ(ticket, 2);
}

TEST_F(SimPacing, WithoutPacingStartedFramesComeAtOnceWhateverTheExposure) {
    load("[fifo]\nfill = none\n[format \"Sim Mono 640x480\"]\nwidth = 640\nheight = 480\nframe_rate = 1\n");
    auto f = fifo();
    ASSERT_EQ(set(f.get(), kSetExposure, 10.0), kModOk);
    for (int32_t t = 1; t <= 3; ++t) ASSERT_EQ(startFrame(f.get(), t), 1);
    for (int32_t t = 1; t <= 3; ++t) {
        int32_t ticket = 0;
        ASSERT_EQ(completeWithin(f.get(), 20.0, &ticket), kModOk);
        EXPECT_EQ(ticket, t);
    }
    EXPECT_THROW(sim().run("fifo pace sometimes"), std::runtime_error);
}

TEST_F(SimPacing, FormatFrameRatesAreCheckedWithTheConfiguration) {
    for (const char* text : {"[format \"F\"]\nwidth = 8\nheight = 8\nframe_rate = -1\n",
                             "[format \"F\"]\nwidth = 8\nheight = 8\nframe_rate = 100001\n", "[fifo]\npaced = 2\n"}) {
        SCOPED_TRACE(text);
        load(text);
        EXPECT_NE(sim().configError(), "");
        root_.reset();
    }
}

} // namespace
} // namespace simtest
