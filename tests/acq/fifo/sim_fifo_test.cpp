// Acquisition end to end over the simulating module: FIFOs made from video
// formats on a board, tickets completed in order over the module's own
// memory, trigger models, callbacks on the module's threads, timeouts,
// flushes, per-ticket faults, settings as records in the module's log and
// the fallbacks when the module leaves interfaces out. Each test is a
// scenario (the board list is read once per process).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "acq/board/board.h"
#include "acq/board/frame_grabber.h"
#include "acq/fifo/acq_fifo.h"
#include "acq/vidfmt/video_format.h"
#include "std/thread/timeout.h"
#include "tests/acq/support/sim_rig.h"

namespace {

using simrig::kSimFile;

using simrig::useRig;

std::string control(const std::string& command) { return simrig::simControl(kSimFile, command); }

ccFrameGrabber& grabber(int32_t board) { return dynamic_cast<ccFrameGrabber&>(ccBoard::board(board)); }

ccAcqFifoPtrh makeFifo(int32_t board, const char16_t* format, int32_t code, int32_t port = 0) {
    // The module's formats join the registry when the boards are enumerated.
    ccFrameGrabber& fg = grabber(board);
    ccAcqFifoPtrh fifo = cfGetVideoFormat(format).newAcqFifo(fg, code);
    if (port != 0) fifo->impl().setCameraPort(port);
    return fifo;
}

struct Stamp {
    int32_t ticket, trigger, board, port;
};
Stamp stampOf(const void* pels) {
    Stamp s{};
    std::memcpy(&s, pels, sizeof s);
    return s;
}

std::string hex(const void* p) {
    char b[32];
    std::snprintf(b, sizeof b, "%p", p);
    return b;
}

// Waits (with a generous bound, not a timing check) until pred holds.
template <class Pred>
bool waitFor(std::mutex& m, std::condition_variable& cv, Pred pred) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(20), pred);
}

} // namespace

TEST(SimFifo, TicketsCompleteInOrderOverTheModulesOwnMemory) {
    SIMRIG_SCENARIO();
    useRig("");
    ccAcqFifoPtrh fifo = makeFifo(0, u"Sim Mono 640x480", 1, 1);
    auto* grey = dynamic_cast<ccGreyAcqFifo*>(fifo.operator->());
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(fifo->pixelFormat(), 1);
    fifo->trigger().setModel(ccTriggerModel::manualModel());
    for (int32_t t : {11, 12, 13}) EXPECT_TRUE(fifo->start(t));

    for (int32_t t : {11, 12, 13}) {
        ccAcquireInfo info;
        int32_t incomplete = -1;
        ccAcqFifo::CompleteArgs args;
        args.timeout = 20;
        args.infoOut = &info;
        args.incompleteOut = &incomplete;
        ccPelBuffer<unsigned char> image = grey->completeBuffer(args);
        ASSERT_TRUE(image.isBound());
        EXPECT_EQ(image.width(), 640);
        EXPECT_EQ(image.height(), 480);
        EXPECT_EQ(info.ticket, t);
        EXPECT_EQ(info.status, 0);
        EXPECT_EQ(incomplete, 0);
        const Stamp s = stampOf(image.root().rawAddress());
        EXPECT_EQ(s.ticket, t);
        EXPECT_EQ(s.trigger, info.triggerNumber);
        EXPECT_EQ(s.board, 0);
        EXPECT_EQ(s.port, 1);
        // The module logged the address of the memory it filled: the client
        // reads that very memory.
        const std::string line = control("log get ticket " + std::to_string(t) + " trigger");
        EXPECT_NE(line.find("image " + hex(image.root().rawAddress())), std::string::npos) << line;
    }
}

TEST(SimFifo, ACompletionThatTimesOutIsExpiredAndFailuresAreTheModulesExceptions) {
    SIMRIG_SCENARIO();
    useRig("");
    ccAcqFifoPtrh fifo = makeFifo(0, u"Sim Mono 640x480", 1);
    ccAcqFifo::CompleteArgs args;
    args.timeout = 0.05;
    EXPECT_THROW(fifo->completeAcq(args), ccTimeout::Expired);
    // A port without a camera of that format is refused by the module with
    // its own exception and text.
    try {
        fifo->impl().setCameraPort(2);
        ADD_FAILURE() << "port 2 accepted";
    } catch (const ccException& e) {
        EXPECT_NE(e.what().find("ccBoard::BadParams"), std::string::npos) << e.what();
    }
}

TEST(SimFifo, EachTriggerModelAcquiresWhenItShould) {
    SIMRIG_SCENARIO();
    useRig("[fifo]\nclock = manual\n");
    ccAcqFifo::CompleteArgs quick;
    quick.timeout = 0.05;
    ccAcqFifo::CompleteArgs wait;
    wait.timeout = 20;

    // Manual: only start acquires.
    ccAcqFifoPtrh manual = makeFifo(0, u"Sim Mono 640x480", 1);
    manual->trigger().setModel(ccTriggerModel::manualModel());
    control("trigger board0.port0 1");
    EXPECT_THROW(manual->completeAcq(quick), ccTimeout::Expired);
    EXPECT_TRUE(manual->start(5));
    EXPECT_TRUE(manual->completeAcq(wait)->isBound());
    manual = ccAcqFifoPtrh();

    // FreeRun: the frame clock acquires without start.
    ccAcqFifoPtrh freeRun = makeFifo(0, u"Sim Mono 640x480", 1);
    freeRun->trigger().setModel(ccTriggerModel::freeRunModel());
    EXPECT_FALSE(freeRun->start(1));
    control("clock tick board0.port0 2");
    EXPECT_TRUE(freeRun->completeAcq(wait)->isBound());
    EXPECT_TRUE(freeRun->completeAcq(wait)->isBound());
    EXPECT_THROW(freeRun->completeAcq(quick), ccTimeout::Expired);
    freeRun = ccAcqFifoPtrh();

    // Automatic: each hardware trigger acquires.
    ccAcqFifoPtrh automatic = makeFifo(0, u"Sim Mono 640x480", 1);
    automatic->trigger().setModel(ccTriggerModel::automaticModel());
    EXPECT_THROW(automatic->completeAcq(quick), ccTimeout::Expired);
    control("trigger board0.port0 2");
    ccAcquireInfo a, b;
    wait.infoOut = &a;
    automatic->completeAcq(wait);
    wait.infoOut = &b;
    automatic->completeAcq(wait);
    EXPECT_EQ(b.triggerNumber, a.triggerNumber + 1);
    wait.infoOut = nullptr;
    automatic = ccAcqFifoPtrh();

    // Slave: acquires with its master, never on its own.
    ccAcqFifoPtrh master = makeFifo(0, u"Sim Mono 640x480", 1, 0);
    ccAcqFifoPtrh slave = makeFifo(0, u"Sim Mono 640x480", 1, 1);
    master->trigger().setModel(ccTriggerModel::manualModel());
    slave->trigger().setModel(ccTriggerModel::slaveModel());
    EXPECT_TRUE(slave->trigger().canBeSlaveOf(master.operator->()));
    slave->trigger().setMaster(master.operator->());
    EXPECT_FALSE(slave->start(1));
    EXPECT_THROW(slave->completeAcq(quick), ccTimeout::Expired);
    EXPECT_TRUE(master->start(9));
    ccAcquireInfo mi, si;
    wait.infoOut = &mi;
    master->completeAcq(wait);
    wait.infoOut = &si;
    EXPECT_TRUE(slave->completeAcq(wait)->isBound());
    EXPECT_EQ(si.triggerNumber, mi.triggerNumber);
    // A FIFO of another board cannot be the master: refused, and the slave
    // keeps following the master it has.
    ccAcqFifoPtrh elsewhere = makeFifo(1, u"Sim Mono 640x480", 1, 1);
    EXPECT_FALSE(slave->trigger().canBeSlaveOf(elsewhere.operator->()));
    EXPECT_THROW(slave->trigger().setMaster(elsewhere.operator->()), ccAcqFifo::InvalidMaster);
    EXPECT_TRUE(master->start(10));
    wait.infoOut = &mi;
    master->completeAcq(wait);
    wait.infoOut = &si;
    EXPECT_TRUE(slave->completeAcq(wait)->isBound());
    EXPECT_EQ(si.triggerNumber, mi.triggerNumber);
    wait.infoOut = nullptr;
    slave->trigger().setMaster(nullptr);
}

// A callback that throws does not take the module's thread with it: later
// acquisitions complete and their callbacks still run.
TEST(SimFifo, ACallbackThatThrowsLeavesTheModulesThreadRunning) {
    SIMRIG_SCENARIO();
    useRig("");
    ccAcqFifoPtrh fifo = makeFifo(0, u"Sim Mono 640x480", 1);
    fifo->trigger().setModel(ccTriggerModel::manualModel());
    std::mutex m;
    std::condition_variable cv;
    std::vector<int32_t> heard;
    fifo->setCompleteCallback(cfMakeCallback1<const ccAcquireInfo&>([&](const ccAcquireInfo& i) {
        {
            std::lock_guard<std::mutex> lock(m);
            heard.push_back(i.ticket);
            cv.notify_all();
        }
        throw std::runtime_error("a client's callback failed");
    }));
    ccAcqFifo::CompleteArgs args;
    args.timeout = 20;
    for (int32_t t = 1; t <= 3; ++t) {
        fifo->start(t);
        EXPECT_TRUE(fifo->completeAcq(args)->isBound()) << "ticket " << t;
    }
    ASSERT_TRUE(waitFor(m, cv, [&] { return heard.size() >= 3; }));
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(heard, (std::vector<int32_t>{1, 2, 3}));
}

TEST(SimFifo, CallbacksRunOnTheModulesThreadsInOrderAndOverrunsWhenTheClientFallsBehind) {
    SIMRIG_SCENARIO();
    useRig("[fifo]\nqueue_depth = 2\n");
    ccAcqFifoPtrh fifo = makeFifo(0, u"Sim Mono 640x480", 1);
    fifo->trigger().setModel(ccTriggerModel::manualModel());
    std::mutex m;
    std::condition_variable cv;
    std::vector<int32_t> completes, moves, overruns;
    bool onClientThread = false;
    const auto client = std::this_thread::get_id();
    auto record = [&](std::vector<int32_t>& into) {
        return cfMakeCallback1<const ccAcquireInfo&>([&, client](const ccAcquireInfo& i) {
            std::lock_guard<std::mutex> lock(m);
            if (std::this_thread::get_id() == client) onClientThread = true;
            into.push_back(i.ticket);
            cv.notify_all();
        });
    };
    fifo->setCompleteCallback(record(completes));
    fifo->setMovePartCallback(record(moves));
    fifo->setOverrunCallback(record(overruns));
    for (int32_t t = 1; t <= 4; ++t) fifo->start(t);
    ASSERT_TRUE(waitFor(m, cv, [&] { return completes.size() + overruns.size() >= 4; }));
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_FALSE(onClientThread);
        EXPECT_EQ(completes, (std::vector<int32_t>{1, 2}));
        EXPECT_EQ(overruns, (std::vector<int32_t>{3, 4}));
        EXPECT_EQ(std::vector<int32_t>(moves.begin(), moves.begin() + 2), (std::vector<int32_t>{1, 2}));
    }
    // A callback set to null stops its deliveries.
    fifo->setCompleteCallback(ccAcqInfoCallbackPtrh());
    ccAcqFifo::CompleteArgs args;
    args.timeout = 20;
    fifo->completeAcq(args);
    fifo->completeAcq(args);
    fifo->start(5);
    fifo->completeAcq(args);
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(completes.size(), 2u);
}

TEST(SimFifo, FlushCancelsAWaitingCompletionAndDropsPendingAcquisitions) {
    SIMRIG_SCENARIO();
    useRig("[fifo]\nclock = manual\n");
    ccAcqFifoPtrh fifo = makeFifo(0, u"Sim Mono 640x480", 1);
    fifo->trigger().setModel(ccTriggerModel::semiAutomaticModel());
    EXPECT_TRUE(fifo->start(1)); // armed, waits for a hardware trigger
    EXPECT_EQ(fifo->pendingAcqs(), 1);
    std::atomic<bool> cancelled{false}, done{false};
    std::thread waiter([&] {
        ccAcqFifo::CompleteArgs args;
        try {
            fifo->completeAcq(args);
        } catch (const ccTimeout::Cancel&) {
            cancelled = true;
        }
        done = true;
    });
    // The waiter may not have reached the module yet: flush until the
    // waiting completion is cancelled (an earlier flush finds no waiter).
    while (!done) {
        fifo->flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    waiter.join();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(fifo->pendingAcqs(), 0);
}

TEST(SimFifo, PerTicketFaultsReachTheClient) {
    SIMRIG_SCENARIO();
    useRig("");
    ccAcqFifoPtrh fifo = makeFifo(0, u"Sim Mono 640x480", 1);
    fifo->trigger().setModel(ccTriggerModel::manualModel());
    control("fifo fault * 1 status=8 detail=3 text=\"late frame\"");
    control("fifo fault * 2 kind=10");
    control("fifo fault * 3 noimage");
    control("fifo fault * 4 incomplete");
    for (int32_t t = 1; t <= 4; ++t) fifo->start(t);
    ccAcqFifo::CompleteArgs args;
    args.timeout = 20;
    ccAcquireInfo info;
    int32_t incomplete = -1;
    args.infoOut = &info;
    args.incompleteOut = &incomplete;

    fifo->completeAcq(args);
    EXPECT_EQ(info.ticket, 1);
    EXPECT_EQ(info.status, 8);
    EXPECT_EQ(info.statusDetail, 3);
    EXPECT_EQ(info.statusText, u"late frame"); // a failed frame keeps the module's text
    EXPECT_THROW(fifo->completeAcq(args), ccAcqFifo::BadParams);
    EXPECT_EQ(info.ticket, 2);
    EXPECT_FALSE(fifo->completeAcq(args)->isBound());
    EXPECT_EQ(info.ticket, 3);
    fifo->completeAcq(args);
    EXPECT_EQ(info.ticket, 4);
    EXPECT_EQ(incomplete, 1);
}

TEST(SimFifo, SettingsReachTheModuleAsRecordsAndInformationIsReadByCode) {
    SIMRIG_SCENARIO();
    useRig("");
    ccAcqFifoPtrh fifo = makeFifo(0, u"Sim Mono 640x480", 1);
    cc_AcqFifo& impl = fifo->impl();
    control("log clear");
    impl.setContrast(0.25, 0);
    impl.setExposure(0.5);
    impl.setTriggerFilter(5e-6, 0, 0.001, false);
    impl.setCameraCalibration(1, 85, 25, 0);
    const std::string log = control("log get setSetting");
    for (const char* rec : {"code 1019 index 0 value 0.25", "code 1000 index -1 value 0.5", "code 8022 index -1 value 0",
                            "code 3008 index -1 value 1", "code 3011 index -1 value 0"})
        EXPECT_NE(log.find(rec), std::string::npos) << rec << "\n" << log;
    EXPECT_LT(log.find("code 3008"), log.find("code 3009"));
    EXPECT_LT(log.find("code 6000"), log.find("code 8022"));
    EXPECT_DOUBLE_EQ(impl.exposure(), 0.5);

    const cc_SettingInfo* exposure = fifo->settingInfo(1000);
    ASSERT_NE(exposure, nullptr);
    EXPECT_GT(exposure->maximum, exposure->minimum);
    EXPECT_EQ(fifo->settingInfo(4242), nullptr);
    // A value outside the published range is the module's failure.
    EXPECT_THROW(impl.setExposure(exposure->maximum * 2), ccBoard::BadParams);
}

TEST(SimFifo, WithoutOptionalInterfacesTheLibraryFallsBack) {
    SIMRIG_SCENARIO();
    useRig("[fifo]\nomit_ids = 38, 40, 61, 83, 120, 46, 30, 31\n");
    ccAcqFifoPtrh fifo = makeFifo(0, u"Sim Mono 640x480", 1);
    cc_AcqFifo& impl = fifo->impl();
    control("log clear");
    impl.setExposure(0.001);
    EXPECT_EQ(control("log count setSetting"), "0");
    EXPECT_DOUBLE_EQ(impl.exposure(), 0.00002);
    EXPECT_EQ(impl.numCameraPorts(), 0);
    EXPECT_EQ(impl.sampleValues(), std::vector<int32_t>{1});
    EXPECT_FALSE(static_cast<bool>(impl.pelRootPool()));
    EXPECT_FALSE(impl.isROIModeSupported(1));
    EXPECT_EQ(fifo->settingInfo(1000), nullptr);
    // Acquisition still works, from the module's own memory.
    fifo->trigger().setModel(ccTriggerModel::manualModel());
    fifo->start(1);
    ccAcqFifo::CompleteArgs args;
    args.timeout = 20;
    EXPECT_TRUE(fifo->completeAcq(args)->isBound());
}

TEST(SimFifo, EveryTypedFifoDeliversItsPelType) {
    SIMRIG_SCENARIO();
    useRig("");
    ccAcqFifo::CompleteArgs args;
    args.timeout = 20;
    struct Case {
        const char16_t* format;
        int32_t code;
    };
    for (const Case& c : {Case{u"Sim RGB16 640x480", 3}, Case{u"Sim RGB32 640x480", 4}, Case{u"Sim Planar 640x480", 12},
                          Case{u"Sim UYVY 640x480", 8}, Case{u"Sim Mono16 640x480", 2}, Case{u"Sim Bayer 640x480", 5}}) {
        ccAcqFifoPtrh fifo = makeFifo(0, c.format, c.code);
        EXPECT_EQ(fifo->pixelFormat(), c.code);
        fifo->trigger().setModel(ccTriggerModel::manualModel());
        fifo->start(1);
        ccAcqImagePtrh image = fifo->completeAcq(args);
        ASSERT_TRUE(image->isBound()) << c.code;
        EXPECT_EQ(image->acquiredFormat(), c.code);
        EXPECT_EQ(image->height(), 480);
        // Every code converts to 8-bit grey.
        EXPECT_TRUE(image->asGrey8().isBound()) << c.code;
    }
    auto* rgb = dynamic_cast<ccRGB32AcqFifo*>(makeFifo(0, u"Sim RGB32 640x480", 4).operator->());
    EXPECT_NE(rgb, nullptr);
}

// A YUV camera's frame, read back through the library's conversions, shows
// the scene the module drew: the module encodes in the video range the
// conversions expect (a full-range encoding read as video range stretches
// the bars to 0 and 255 and clips both ends of the grey ramp). The same
// scene drawn straight into three planes is the reference; 8-bit rounding
// and shared chroma leave at most 2 levels between them.
TEST(SimFifo, AYuvCamerasSceneReadsBackAsTheSceneItShows) {
    SIMRIG_SCENARIO();
    useRig("[fifo]\nfill = scene\n");
    ccAcqFifo::CompleteArgs args;
    args.timeout = 20;
    auto frame = [&](int32_t code) {
        ccAcqFifoPtrh fifo = makeFifo(0, u"Sim UYVY 640x480", code);
        fifo->trigger().setModel(ccTriggerModel::manualModel());
        EXPECT_TRUE(fifo->start(1));
        return fifo->completeAcq(args);
    };
    const ccAcqImagePtrh yuv = frame(8), planes = frame(12);
    ASSERT_EQ(yuv->acquiredFormat(), 8);
    ASSERT_EQ(planes->acquiredFormat(), 12);
    const cc3PlanePelBuffer got = yuv->asPlanar(), want = planes->asPlanar();
    ASSERT_EQ(got.width(), 640);
    ASSERT_EQ(want.width(), 640);
    int32_t worst = 0;
    for (int32_t y = 1; y < 480; ++y) // row 0 holds the stamp
        for (int p = 0; p < 3; ++p) {
            const uint8_t* g = got.rowPointer(p, got.offsetY() + y);
            const uint8_t* w = want.rowPointer(p, want.offsetY() + y);
            for (int32_t x = 0; x < 640; ++x) worst = std::max(worst, std::abs(g[x] - w[x]));
        }
    EXPECT_LE(worst, 2);
    // The grey ramp below the bars: 0 at the left, 31 a tenth of the way in,
    // 255 at the right.
    const uint8_t* ramp = got.rowPointer(1, got.offsetY() + 400);
    EXPECT_LE(ramp[0], 1);
    EXPECT_NEAR(ramp[80], 80 * 255 / 639, 1);
    EXPECT_GE(ramp[639], 254);
    // The grey form, from the Y bytes alone, is the scene's luminance.
    const ccPelBuffer<unsigned char> grey = yuv->asGrey8(), greyWant = planes->asGrey8();
    int32_t worstGrey = 0;
    for (int32_t y = 1; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x)
            worstGrey = std::max(worstGrey, std::abs(grey.rowPointer(grey.offsetY() + y)[x] -
                                                     greyWant.rowPointer(greyWant.offsetY() + y)[x]));
    EXPECT_LE(worstGrey, 2);
}

TEST(SimFifoConcurrency, DestroyingAFifoInFullFlightLeaksNothingAndStopsItsCallbacks) {
    SIMRIG_SCENARIO();
    useRig("[fifo]\nframe_rate = 0\nqueue_depth = 4\n");
    for (int round = 0; round < 3; ++round) {
        std::atomic<bool> destroyed{false};
        std::atomic<bool> lateCall{false};
        std::atomic<int> calls{0};
        {
            ccAcqFifoPtrh fifo = makeFifo(0, u"Sim Mono 640x480", 1);
            auto cb = cfMakeCallback1<const ccAcquireInfo&>([&](const ccAcquireInfo&) {
                if (destroyed) lateCall = true;
                ++calls;
            });
            fifo->setCompleteCallback(cb);
            fifo->setOverrunCallback(cb);
            fifo->trigger().setModel(ccTriggerModel::freeRunModel());
            ccAcqFifo::CompleteArgs args;
            args.timeout = 20;
            for (int i = 0; i < 5; ++i) fifo->completeAcq(args);
        }
        destroyed = true;
        EXPECT_FALSE(lateCall);
        EXPECT_GT(calls.load(), 0);
    }
}
