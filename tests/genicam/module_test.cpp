// The GenICam module over Aravis's in-process fake camera, driven through
// the module interface as the library drives it: boards and formats from the
// configuration, acquisition into the library's pool memory, triggers,
// completion and flush, settings with the camera's ranges, the region of
// interest.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tests/genicam/module_fixture.h"

namespace {

using namespace gctest;

// The Mono8 format name of the fake camera; the tests pass it with pixel kind 0.
constexpr const char* kMono8 = "Fake Mono8 2048x2048";

TEST(GenicamModule, UnconfiguredGivesNoBoards) {
    // An empty text makes Module unset both configuration variables, so the module loads with no
    // configuration at all rather than with a bad one.
    Module m("");
    ASSERT_TRUE(m.loaded());
    int32_t n = -1;
    EXPECT_EQ(m.boardCount(&n), kModOk);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(m.formats().empty());
}

TEST(GenicamModule, BadConfigurationFailsTheBoardCountWithItsReason) {
    Module m("camera = gige not-an-address");
    ASSERT_TRUE(m.loaded());
    int32_t n = -1;
    // A configuration error does not stop the load; it shows up at the first board count. The
    // reason names VEXGENICAM_CONFIG_TEXT because Module hands the text over through that
    // variable.
    EXPECT_NE(m.boardCount(&n), kModOk);
    EXPECT_NE(m.lastError().find("configuration: VEXGENICAM_CONFIG_TEXT line 1: \"not-an-address\" is not an IPv4 address"),
              std::string::npos)
        << m.lastError();
}

TEST(GenicamModule, FakeCameraIsOneBoardWithItsFormats) {
    Module m("camera = fake CAM42");
    int32_t n = 0;
    ASSERT_EQ(m.boardCount(&n), kModOk);
    ASSERT_EQ(n, 1);
    auto boards = query<ccIModBoards>(m.root(), kIdBoards);
    int32_t length = 0;
    boards->name(0, &length, nullptr);
    std::u16string name(static_cast<size_t>(length), u'\0');
    boards->name(0, &length, name.data());
    EXPECT_EQ(narrow(name), "Aravis Fake");
    ccIUnknown* b = m.board(0);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(query<ccIMod2400d>(b, kIdProbe2400d)); // a 2400d-compatible board
    auto nv = query<ccIModNVMemory>(b, kIdNVMemory);
    // Zero-initialized, so a serial shorter than 16 bytes ends in a NUL inside the buffer, which
    // EXPECT_STREQ needs.
    uint8_t serial[16] = {};
    ASSERT_EQ(nv->read(0, 16, serial), kModOk);
    EXPECT_STREQ(reinterpret_cast<char*>(serial), "CAM42");

    // Pixel formats the library has a code for, at the sensor size; the rest not offered.
    const auto formats = m.formats();
    // Sets make the comparison ignore order; the four Bayer formats share pixel kind 4.
    const std::set<std::pair<std::string, int32_t>> got(formats.begin(), formats.end());
    const std::set<std::pair<std::string, int32_t>> want = {
        {"Fake Mono8 2048x2048", 0},     {"Fake Mono16 2048x2048", 9},    {"Fake RGB8 2048x2048", 7},
        {"Fake BayerBG8 2048x2048", 4},  {"Fake BayerGB8 2048x2048", 4},  {"Fake BayerGR8 2048x2048", 4},
        {"Fake BayerRG8 2048x2048", 4}};
    EXPECT_EQ(got, want);

    // The link camera on port 0 accepts its formats and nothing else.
    auto link = query<ccIMod2400d>(b, kIdProbe2400d);
    ccIUnknown* ch = nullptr;
    ASSERT_EQ(link->channel(0, &ch), kModOk);
    Ref<ccIUnknown> held(ch);
    auto cam = query<ccIModLinkCamera>(ch, kIdLinkCamera);
    int32_t present = 0, accepts = 0;
    cam->present(&present);
    EXPECT_EQ(present, 1);
    // "Sim 640x480" is not one of this camera's formats, so the link camera must refuse it.
    Format mono8(kMono8, 0), other("Sim 640x480", 0);
    cam->accepts(&mono8.record, &accepts);
    EXPECT_EQ(accepts, 1);
    cam->accepts(&other.record, &accepts);
    EXPECT_EQ(accepts, 0);
}

class FakeFifo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_.loaded());
        board_ = m_.board(0);
        ASSERT_NE(board_, nullptr);
    }
    // Reports a failed open as a non-fatal expectation and still returns the Fifo, which is then
    // empty, so the caller checks f.main itself.
    Fifo open(const std::string& format = kMono8, int32_t kind = 0) {
        Status st = kModOk;
        Fifo f = makeFifo(board_, format, kind, &st);
        EXPECT_EQ(st, kModOk) << m_.lastError();
        return f;
    }
    // Each test gets a fresh load of the module with one fake camera and four buffers; the member
    // is built before SetUp runs.
    Module m_{"camera = fake\nbuffers = 4"};
    ccIUnknown* board_ = nullptr;
};

TEST_F(FakeFifo, ManualStartsCompleteInTicketOrderWithImages) {
    Fifo f = open();
    ASSERT_TRUE(f.main);
    // All four starts are queued before any completion; each one reports started 1.
    for (int32_t t : {11, 12, 13, 14}) {
        int32_t started = 0;
        ASSERT_EQ(f.main->start(t, &started), kModOk) << m_.lastError();
        EXPECT_EQ(started, 1);
    }
    int32_t lastTrigger = 0;
    for (int32_t t : {11, 12, 13, 14}) {
        Status st = kModOk;
        int32_t word = -1;
        auto a = f.complete(10.0, &st, &word);
        ASSERT_EQ(st, kModOk) << m_.lastError();
        const ImageFacts i = facts(a.get());
        EXPECT_EQ(i.ticket, t);
        // Trigger numbers must strictly increase from one completion to the next, while tickets
        // come back in the order they were started.
        EXPECT_GT(i.trigger, lastTrigger);
        lastTrigger = i.trigger;
        EXPECT_EQ(i.status, 0);
        EXPECT_EQ(word, 1);
        EXPECT_EQ(i.width, 2048);
        EXPECT_EQ(i.height, 2048);
        EXPECT_EQ(i.kind, 0);
        ASSERT_NE(i.address, nullptr);
        // Aravis's fake camera draws a diagonal pattern: not a blank frame.
        const auto* p = static_cast<const uint8_t*>(i.address);
        // Compares the largest and smallest byte of the first 2048-byte row; a blank frame would
        // have them equal.
        EXPECT_NE(*std::max_element(p, p + 2048), *std::min_element(p, p + 2048));
    }
}

TEST_F(FakeFifo, FramesAreWrittenIntoThePoolImagesWithoutAPerFrameRequest) {
    Fifo f = open();
    auto pool61 = query<ccIModPoolControl>(f.unknown(), kIdPoolControl);
    ASSERT_TRUE(pool61);
    // Eight blocks of 2048 * 2048 bytes each, enough for a full Mono8 frame; a request larger than
    // a block gets a null image.
    auto* pool = new Pool(8, 2048 * 2048);
    ASSERT_EQ(pool61->setPool(pool), kModOk);
    // The memory handed over before the pool came is used up first: run a few frames through.
    for (int32_t t = 1; t <= 12; ++t) {
        int32_t started = 0;
        ASSERT_EQ(f.main->start(t, &started), kModOk);
        Status st = kModOk;
        auto a = f.complete(10.0, &st);
        ASSERT_EQ(st, kModOk) << m_.lastError();
        // Tickets 1 to 6 are not checked because the memory given before the pool arrived is used
        // first; from ticket 7 on, each frame must lie in a pool block.
        if (t > 6) {
            const ImageFacts i = facts(a.get());
            EXPECT_TRUE(pool->owns(i.address)) << "ticket " << t << " was not written into a pool image";
        }
    }
    // One pool request per frame at most (each frame goes to the client in its
    // pool image), asked as bytes of the frame's rows.
    EXPECT_LE(pool->requests, 12 + 4);
    EXPECT_EQ(pool->lastWidth, 2048);
    EXPECT_EQ(pool->lastHeight, 2048);
    EXPECT_EQ(pool->lastKind, 0);
    // The pool is detached before the test drops its own reference, which the Pool was created
    // with, so the module keeps no pointer to it once it is deleted.
    pool61->setPool(nullptr);
    pool->release();
}

TEST_F(FakeFifo, TimeoutAndFlushEndACompletion) {
    Fifo f = open();
    Status st = kModOk;
    // With nothing started, a 0.2 s completion ends in a timeout with no acquisition object.
    auto none = f.complete(0.2, &st);
    EXPECT_EQ(st, kModStatusTimeout);
    EXPECT_FALSE(none);
    EXPECT_NE(m_.lastError(), "none"); // an archived ccTimeout::Expired

    int32_t started = 0;
    f.main->start(1, &started);
    f.main->start(2, &started);
    // Tickets 1 and 2 are flushed before they are completed: nothing is left pending, and the next
    // completion fails instead of delivering them. Ticket 3, started afterwards, completes
    // normally.
    ASSERT_EQ(f.main->flush(), kModOk);
    int32_t pending = -1;
    f.main->pendingAcqs(&pending);
    EXPECT_EQ(pending, 0);
    auto after = f.complete(0.3, &st);
    EXPECT_NE(st, kModOk); // flushed triggers deliver nothing
    f.main->start(3, &started);
    auto third = f.complete(10.0, &st);
    ASSERT_EQ(st, kModOk) << m_.lastError();
    EXPECT_EQ(facts(third.get()).ticket, 3);
}

TEST_F(FakeFifo, FreeRunNumbersFramesItself) {
    Fifo f = open();
    // Trigger code 0 is set before the model is given.
    ASSERT_EQ(f.main->setTriggerCode(0), kModOk);
    // A free-run model: no flag set.
    class FreeRun final : public LibObject<ccITriggerModel, kIdTriggerModel> {
    public:
        Status flag0(int32_t* o) override { return *o = 0, kModOk; }
        Status flag1(int32_t* o) override { return *o = 0, kModOk; }
        Status flag2(int32_t* o) override { return *o = 0, kModOk; }
        Status flag3(int32_t* o) override { return *o = 0, kModOk; }
        // Only flag4 answers 1; every other flag answers 0.
        Status flag4(int32_t* o) override { return *o = 1, kModOk; }
        Status flag5(int32_t* o) override { return *o = 0, kModOk; }
        Status flag6(int32_t* o) override { return *o = 0, kModOk; }
        Status flag7(int32_t* o) override { return *o = 0, kModOk; }
        Status flag8(int32_t* o) override { return *o = 0, kModOk; }
        Status flag9(int32_t* o) override { return *o = 0, kModOk; }
        Status flag10(int32_t* o) override { return *o = 0, kModOk; }
        Status flag11(int32_t* o) override { return *o = 0, kModOk; }
        Status flag12(int32_t* o) override { return *o = 0, kModOk; }
    };
    auto* model = new FreeRun;
    ASSERT_EQ(f.main->setTriggerModel(model), kModOk) << m_.lastError();
    // The test drops its own reference right after handing the model over, so from here only the
    // module's reference keeps it alive.
    model->release();
    int32_t started = 1;
    EXPECT_EQ(f.main->start(5, &started), kModOk);
    // The start call succeeds but reports started 0; the frames below arrive without any start,
    // numbered 1, 2 and 3 for both ticket and trigger.
    EXPECT_EQ(started, 0); // free run takes no start
    for (int32_t t = 1; t <= 3; ++t) {
        Status st = kModOk;
        auto a = f.complete(10.0, &st);
        ASSERT_EQ(st, kModOk) << m_.lastError();
        const ImageFacts i = facts(a.get());
        EXPECT_EQ(i.ticket, t);
        EXPECT_EQ(i.trigger, t);
    }
    ASSERT_EQ(f.main->setTriggerEnabled(0), kModOk);
}

TEST_F(FakeFifo, HardwareTriggerModelsUseTheCameraLine) {
    // Aravis's fake camera fires its Line0 trigger itself at its trigger
    // frequency: Automatic acquires with the module's own tickets.
    Fifo f = open();
    // With trigger code 1, a completion delivers a frame without any start, and ticket 1 comes
    // from the module rather than the test.
    ASSERT_EQ(f.main->setTriggerCode(1), kModOk) << m_.lastError();
    Status st = kModOk;
    auto a = f.complete(10.0, &st);
    ASSERT_EQ(st, kModOk) << m_.lastError();
    EXPECT_EQ(facts(a.get()).ticket, 1);
    // A slave has no master on a camera.
    EXPECT_NE(f.main->setTriggerCode(3), kModOk);
    EXPECT_NE(m_.lastError().find("follows no master"), std::string::npos);
}

TEST_F(FakeFifo, SettingsCarryTheCameraRangesAndRefuseBeyond) {
    Fifo f = open();
    auto list = query<ccIModSettingInfoList>(f.unknown(), kIdSettingInfoList);
    ASSERT_TRUE(list);
    std::map<int32_t, std::pair<double, double>> ranges;
    // The list has no count: items are fetched until an index returns a null item with an ok
    // status.
    for (int32_t i = 0;; ++i) {
        ccIUnknown* item = nullptr;
        ASSERT_EQ(list->item(&item, i), kModOk);
        if (item == nullptr) break;
        Ref<ccIUnknown> held(item);
        auto info = query<ccIModSettingInfo>(item, kIdSettingInfo);
        int32_t code = 0;
        double lo = 0, hi = 0;
        info->code(&code);
        info->minimum(&lo);
        info->maximum(&hi);
        ranges[code] = {lo, hi};
    }
    // Exposure in seconds from the camera's ExposureTimeAbs (10 us .. 10 s),
    // the frame period from its AcquisitionFrameRate (0.1 .. 1000 fps); the
    // fake camera has no BlackLevel, so brightness is not offered.
    ASSERT_TRUE(ranges.count(kSetExposure));
    EXPECT_DOUBLE_EQ(ranges[kSetExposure].first, 1e-5);
    EXPECT_DOUBLE_EQ(ranges[kSetExposure].second, 10.0);
    ASSERT_TRUE(ranges.count(kSetMinTriggerPeriod));
    // The period range is the inverse of the frame rate range: 1 / 1000 fps = 0.001 s and 1 / 0.1
    // fps = 10 s.
    EXPECT_DOUBLE_EQ(ranges[kSetMinTriggerPeriod].first, 0.001);
    EXPECT_DOUBLE_EQ(ranges[kSetMinTriggerPeriod].second, 10.0);
    EXPECT_FALSE(ranges.count(kSetBrightness));

    auto settings = query<ccIModSettings>(f.unknown(), kIdSettings);
    cc_SettingRecord r{kSetExposure, -1, 0.004, 0, 0};
    ASSERT_EQ(settings->setSetting(&r), kModOk) << m_.lastError();
    cc_SettingRecord back{kSetExposure, -1, 0, 0, 0};
    ASSERT_EQ(settings->getSetting(&back), kModOk);
    // getSetting marks the value valid and returns it in seconds, close to the 0.004 that was set.
    EXPECT_EQ(back.valid, 1);
    EXPECT_NEAR(back.value, 0.004, 1e-6);

    cc_SettingRecord tooLong{kSetExposure, -1, 20.0, 0, 0};
    // 20 s is above the 10 s maximum, so it is refused, and the error quotes the range.
    EXPECT_NE(settings->setSetting(&tooLong), kModOk);
    EXPECT_NE(m_.lastError().find("outside the camera's ExposureTime range 1e-05..10s"), std::string::npos)
        << m_.lastError();
    cc_SettingRecord brightness{kSetBrightness, -1, 0.5, 0, 0};
    // A brightness setting is refused with a reason, not ignored, because this camera offers no
    // BlackLevel.
    EXPECT_NE(settings->setSetting(&brightness), kModOk);
    EXPECT_NE(m_.lastError().find("has no BlackLevel"), std::string::npos) << m_.lastError();

    // The property groups follow: exposure offered, brightness hidden.
    auto groups = query<ccIModPropertyQuery>(f.unknown(), kIdPropertyQuery);
    int32_t present = -1;
    groups->hasGroup(4, &present);
    EXPECT_EQ(present, 1);
    groups->hasGroup(18, &present);
    EXPECT_EQ(present, 0);
}

TEST_F(FakeFifo, RegionOfInterestShrinksTheFramesOnTheCameraIncrements) {
    Fifo f = open();
    auto geometry = query<ccIModGeometry>(f.unknown(), kIdGeometry);
    ASSERT_EQ(geometry->setROI(16, 8, 640, 480), kModOk) << m_.lastError();
    int32_t started = 0;
    f.main->start(1, &started);
    Status st = kModOk;
    auto a = f.complete(10.0, &st);
    ASSERT_EQ(st, kModOk) << m_.lastError();
    const ImageFacts i = facts(a.get());
    EXPECT_EQ(i.width, 640);
    EXPECT_EQ(i.height, 480);
    // For Mono8 the row length equals the width, 640 bytes at one byte per pel.
    EXPECT_EQ(i.rowLength, 640);
    // Outside the sensor: refused with the sensor's size.
    EXPECT_NE(geometry->setROI(2000, 0, 640, 480), kModOk);
    EXPECT_NE(m_.lastError().find("outside the sensor's 2048 x 2048"), std::string::npos) << m_.lastError();
}

TEST_F(FakeFifo, OneFifoStreamsFromACameraAtATime) {
    Fifo first = open();
    Status st = kModOk;
    Fifo second = makeFifo(board_, kMono8, 0, &st);
    // While the first FIFO exists, a second one on the same board is refused and second stays
    // empty.
    EXPECT_NE(st, kModOk);
    EXPECT_NE(m_.lastError().find("already streams to another FIFO"), std::string::npos) << m_.lastError();
    // Resetting the first FIFO releases it, and after that a new FIFO can be made.
    first.main.reset();
    Fifo third = makeFifo(board_, kMono8, 0, &st);
    EXPECT_EQ(st, kModOk) << m_.lastError();
}

TEST_F(FakeFifo, Mono16FramesReportBytesOfTwoBytePels) {
    Fifo f = open("Fake Mono16 2048x2048", 9);
    ASSERT_TRUE(f.main);
    auto geometry = query<ccIModGeometry>(f.unknown(), kIdGeometry);
    ASSERT_EQ(geometry->setROI(0, 0, 320, 240), kModOk) << m_.lastError();
    int32_t started = 0;
    f.main->start(1, &started);
    Status st = kModOk;
    auto a = f.complete(10.0, &st);
    ASSERT_EQ(st, kModOk) << m_.lastError();
    const ImageFacts i = facts(a.get());
    EXPECT_EQ(i.kind, 9);
    // 320 pels of two bytes each are reported as a width of 640.
    EXPECT_EQ(i.width, 640); // bytes, as the library counts 16-bit grey rows
    EXPECT_EQ(i.height, 240);
    // A kind the format does not deliver is refused.
    Status bad = kModOk;
    // The first FIFO is released first, so the refusal below comes from the kind 0 mismatch and
    // not from a FIFO that is already streaming.
    f.main.reset();
    makeFifo(board_, "Fake Mono16 2048x2048", 0, &bad);
    EXPECT_NE(bad, kModOk);
}

} // namespace
