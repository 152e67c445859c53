// The FIFO implementation over a module FIFO object: creation, the slot
// table's forwarding and fallbacks, settings as records, trigger models,
// completions wrapped without copying, and destruction. The module side is
// an in-test fake that records every call.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "fifo_rig.h"
#include "std/except/board_errors.h"
#include "acq/fifo/pool_bridge.h"

using namespace fakefifo;

namespace {

// Every optional interface the fake module can offer, for rigs that test forwarding rather than
// fallbacks.
const std::set<int32_t> kAll = {kIdCallbacks, kIdInfoCallbacks, kIdSettings,   kIdGeometry,        kIdPropertyQuery,
                                kIdPoolControl, kIdMaster,     kIdEncoder,     kIdSampleValues,    kIdExchangeRecord,
                                kIdROIModes,  kIdPrepare,      kIdPrepareOld,  kIdReadyToPrepare,  kIdSettingInfoList,
                                kIdCustomProperties};

} // namespace

// With the rig's flag set, a nonzero kind goes through the board call that takes the kind; without
// it, kind 0 is still created.
TEST(UnknownAcqFifo, CreationAsksTheFactoryForTheKindOrTheFrameGrabberForKindZero) {
    {
        FifoRig rig({}, true);
        rig.make(8);
        EXPECT_EQ(rig.board.log, std::vector<std::string>{"49 newFifo 8"});
    }
    {
        FifoRig rig({}, false);
        rig.make(0);
        EXPECT_EQ(rig.board.log, std::vector<std::string>{"23 newFifo"});
    }
    {
        // Kind 8 without that path fails with NotSupported before any board call, and leaves no
        // reference on the module FIFO.
        FifoRig rig({}, false);
        EXPECT_THROW(rig.make(8), ccVideoFormatDefs::NotSupported);
        EXPECT_TRUE(rig.board.log.empty());
        EXPECT_EQ(rig.fifo.refs, 0);
    }
}

// With every interface, creation registers the complete, move-part and overrun callbacks through
// both callback interfaces and hands the module a pool.
TEST(UnknownAcqFifo, CreationRegistersCallbacksHandsTheDefaultPoolAndReadsSampleValues) {
    FifoRig rig(kAll);
    rig.fifo.samples = {1, 2, 4};
    auto& impl = rig.make();
    for (const char* line : {"cb complete", "cb move-part", "cb overrun", "info complete", "info move-part",
                             "info overrun", "pool set"})
        EXPECT_TRUE(rig.logged(line)) << line;
    ASSERT_NE(rig.fifo.bridge, nullptr);
    void* face = nullptr;
    // The bridge given to the module answers the pel pool id; query returns a counted interface,
    // which the test releases at once so the count it holds is not left raised.
    ASSERT_EQ(rig.fifo.bridge->query(&face, kIdPelPool), kModOk);
    static_cast<ccIUnknown*>(face)->release();
    EXPECT_EQ(impl.sampleValues(), (std::vector<int32_t>{1, 2, 4}));
    EXPECT_TRUE(static_cast<bool>(impl.pelRootPool()));

    // With no interfaces, sampleValues falls back to {1} and there is no pel root pool.
    FifoRig bare({});
    auto& plain = bare.make();
    EXPECT_EQ(plain.sampleValues(), std::vector<int32_t>{1});
    EXPECT_FALSE(static_cast<bool>(plain.pelRootPool()));
    EXPECT_EQ(bare.fifo.plain[0], nullptr);
}

// The last module call made while destroying the implementation must switch triggers off; after
// that every reference it took is dropped.
TEST(UnknownAcqFifo, DestructionSwitchesTriggersOffFirstAndReleasesEveryInterface) {
    FifoRig rig(kAll);
    rig.make();
    EXPECT_GT(rig.fifo.refs, 0);
    rig.impl.reset();
    EXPECT_EQ(rig.fifo.log.back(), "trigger enable 0");
    // The fake keeps the bridge it was handed at creation; the test releases that reference itself
    // before checking the count reaches 0.
    if (rig.fifo.bridge) {
        rig.fifo.bridge->release();
        rig.fifo.bridge = nullptr;
    }
    EXPECT_EQ(rig.fifo.refs, 0);
}

// Each row pairs one setter call with the exact records it must send, as "set code index value";
// the index is the channel for contrast and brightness and -1 otherwise.
TEST(UnknownAcqFifo, EverySetterSendsItsRecordsInOrder) {
    struct Case {
        const char* name;
        std::function<void(cc_AcqFifo&)> set;
        std::vector<std::string> records;
    };
    const std::vector<Case> cases = {
        {"contrast channel 2", [](cc_AcqFifo& f) { f.setContrast(0.25, 2); }, {"set 1019 2 0.25"}},
        {"brightness", [](cc_AcqFifo& f) { f.setBrightness(0.75, 0); }, {"set 1020 0 0.75"}},
        {"camera port", [](cc_AcqFifo& f) { f.setCameraPort(1); }, {"set 1001 -1 1"}},
        {"exposure", [](cc_AcqFifo& f) { f.setExposure(0.005); }, {"set 1000 -1 0.005"}},
        {"timeout", [](cc_AcqFifo& f) { f.setTimeout(2.5); }, {"set 1003 -1 2.5"}},
        {"strobe", [](cc_AcqFifo& f) { f.setStrobeEnabled(true); }, {"set 1004 -1 1"}},
        {"low clip", [](cc_AcqFifo& f) { f.setLowClip(200); }, {"set 1015 -1 200"}},
        {"trigger polarity", [](cc_AcqFifo& f) { EXPECT_FALSE(f.setTriggerLowToHigh(false)); }, {"set 1008 -1 0"}},
        {"sync", [](cc_AcqFifo& f) { f.setSyncModel(3); }, {"set 1017 -1 3"}},
        {"aux light port", [](cc_AcqFifo& f) { f.setAuxLightPort(-1); }, {"set 2004 -1 -1"}},
        {"camera calibration", [](cc_AcqFifo& f) { f.setCameraCalibration(1, 85, 25, 0); },
         {"set 3008 -1 1", "set 3009 -1 85", "set 3010 -1 25", "set 3011 -1 0"}},
        {"readout", [](cc_AcqFifo& f) { f.setReadoutDirection(true, false); }, {"set 3006 -1 1", "set 3007 -1 0"}},
        {"sample", [](cc_AcqFifo& f) { f.setSample(2, 4); }, {"set 9011 -1 2", "set 9012 -1 4"}},
        {"camera test", [](cc_AcqFifo& f) { f.setCameraTest(true, 7, false); },
         {"set 3003 -1 1", "set 3004 -1 7", "set 3005 -1 0"}},
        {"trigger filter", [](cc_AcqFifo& f) { f.setTriggerFilter(5e-6, 0.001, 0.002, true); },
         {"set 6000 -1 5e-06", "set 6001 -1 0.001", "set 6002 -1 0.002", "set 8022 -1 1"}},
        {"first pel offset", [](cc_AcqFifo& f) { f.setFirstPelOffset(127); }, {"set 5006 -1 127"}},
        {"encoder port", [](cc_AcqFifo& f) { f.setEncoderPort(1); }, {"set 5003 -1 1"}},
        {"roi mode", [](cc_AcqFifo& f) { f.setROIMode(1); }, {"set 6006 -1 1"}},
        {"light", [](cc_AcqFifo& f) { f.setLightEnabled(true); }, {"set 2008 -1 1"}},
        {"master clock", [](cc_AcqFifo& f) { f.setMasterClockFrequency(32); }, {"set 3002 -1 32"}},
    };
    // Each case gets a fresh rig, and its log is cleared after creation, so each case's records
    // stand alone.
    for (const Case& c : cases) {
        FifoRig rig({kIdSettings});
        auto& impl = rig.make();
        rig.fifo.log.clear();
        c.set(impl);
        EXPECT_EQ(rig.fifo.log, c.records) << c.name;
        // Every record sent must leave its valid and reserved fields at 0.
        for (const auto& r : rig.fifo.records) {
            EXPECT_EQ(r.valid, 0) << c.name;
            EXPECT_EQ(r.reserved, 0) << c.name;
        }
    }
}

// Without the settings interface, exposure and calibration setters send nothing and do not throw.
TEST(UnknownAcqFifo, WithoutASettingsInterfaceSettersSendNothingAndReadsGiveTheLibraryDefaults) {
    FifoRig rig({});
    auto& impl = rig.make();
    rig.fifo.log.clear();
    impl.setExposure(0.01);
    impl.setCameraCalibration(1, 2, 3, 4);
    EXPECT_TRUE(rig.fifo.log.empty());
    // Contrast and brightness need the interface: a setting that cannot
    // reach the camera is an error, not a silent success.
    EXPECT_THROW(impl.setContrast(0.5, 0), ccUnknownFGDefs::MissingFunctionality);
    EXPECT_THROW(impl.setBrightness(0.5, 0), ccUnknownFGDefs::MissingFunctionality);
    // Without the interface, reads give the library defaults: exposure 0.00002, contrast and
    // brightness 0.5, and no calibration.
    EXPECT_DOUBLE_EQ(impl.exposure(), 0.00002);
    EXPECT_DOUBLE_EQ(impl.contrast(), 0.5);
    EXPECT_DOUBLE_EQ(impl.brightness(), 0.5);
    EXPECT_FALSE(impl.cameraCalibrationAvailable());
}

// With the interface, a read still gives the default until the module marks its answer valid; then
// the module's 0.004 is returned and the get for 1000 is logged.
TEST(UnknownAcqFifo, ReadsTakeTheModuleValueOnlyWhenItSuppliedOne) {
    FifoRig rig({kIdSettings});
    auto& impl = rig.make();
    EXPECT_DOUBLE_EQ(impl.exposure(), 0.00002); // valid left at 0
    rig.fifo.readValid = 1;
    rig.fifo.readValue = 0.004;
    EXPECT_DOUBLE_EQ(impl.exposure(), 0.004);
    EXPECT_TRUE(rig.logged("get 1000"));
}

// Each item is read field by field: code, kind, minimum, maximum, default, as the first five log
// lines show for item a.
TEST(UnknownAcqFifo, SettingInformationIsReadItemByItemInTheProtocolOrder) {
    FakeSettingItem a, b;
    a.code_ = 1000, a.min_ = 1e-5, a.max_ = 10, a.def_ = 0.005, a.kind_ = 0;
    b.code_ = 1019, b.min_ = 0, b.max_ = 1, b.def_ = 0.6, b.kind_ = 0;
    {
        FifoRig rig({kIdSettingInfoList});
        rig.fifo.items = {&a, &b};
        auto& impl = rig.make();
        rig.fifo.log.clear();
        std::vector<cc_SettingInfo> list;
        impl.fillSettingInfo(list);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0].code, 1000);
        EXPECT_DOUBLE_EQ(list[0].minimum, 1e-5);
        EXPECT_DOUBLE_EQ(list[1].defaultValue, 0.6);
        EXPECT_EQ(std::vector<std::string>(rig.fifo.log.begin(), rig.fifo.log.begin() + 5),
                  (std::vector<std::string>{"item code", "item kind", "item min", "item max", "item default"}));
    }
    // Once the rig is gone, both items are back at 0 references, so each one taken while reading
    // was released.
    EXPECT_EQ(a.refs, 0);
    EXPECT_EQ(b.refs, 0);
    // Without the setting-list interface, fillSettingInfo adds nothing and does not throw.
    FifoRig none({});
    std::vector<cc_SettingInfo> empty;
    none.make().fillSettingInfo(empty);
    EXPECT_TRUE(empty.empty());
}

// Manual, Automatic, Semi-Automatic and Slave reach the module as codes 0 to 3; FreeRun and a
// custom copy are sent as their full flag lists, even a copy of Slave.
TEST(UnknownAcqFifo, TriggerModelsReachTheModuleByCodeOrAsADescriptor) {
    const std::vector<std::pair<ccTriggerModelPtrh, std::string>> cases = {
        {ccTriggerModel::manualModel(), "trigger code 0"},
        {ccTriggerModel::automaticModel(), "trigger code 1"},
        {ccTriggerModel::semiAutomaticModel(), "trigger code 2"},
        {ccTriggerModel::slaveModel(), "trigger code 3"},
        {ccTriggerModel::freeRunModel(), "trigger model 0 0 0 0 1 0 0 0 0 0 0 0 0"},
        {ccTriggerModel::slaveModel()->makeCustom(), "trigger model 0 0 0 1 1 0 0 1 0 0 0 0 0"},
    };
    // The rig offers no optional interfaces, yet each model still produces exactly one trigger
    // line.
    for (const auto& [model, line] : cases) {
        FifoRig rig({});
        auto& impl = rig.make();
        rig.fifo.log.clear();
        impl.setTriggerModel(*model);
        EXPECT_EQ(rig.fifo.log, std::vector<std::string>{line}) << line;
    }
}

// A FIFO without the master interface accepts a null master but refuses a real one with
// InvalidMaster, and cannot be a slave.
TEST(UnknownAcqFifo, MasterAndSlaveFollowTheModulesMasterInterface) {
    FifoRig plain({});
    auto& a = plain.make();
    EXPECT_NO_THROW(a.setMaster(nullptr));
    FifoRig other({kIdMaster});
    auto& b = other.make();
    EXPECT_THROW(a.setMaster(&b), ccAcqFifoDefs::InvalidMaster);
    EXPECT_FALSE(a.canBeSlaveOf(&b));

    // With the interface, the module receives the master's main interface pointer, and a null
    // master is passed through as such; a null candidate is never a valid master.
    b.setMaster(&a);
    EXPECT_EQ(other.fifo.master, static_cast<ccIUnknown*>(a.mainInterface()));
    b.setMaster(nullptr);
    EXPECT_TRUE(other.logged("master null"));
    EXPECT_TRUE(b.canBeSlaveOf(&a));
    EXPECT_FALSE(b.canBeSlaveOf(nullptr));
}

// Both prepare interfaces get the same 1 s timeout, and each case shows which interface answered
// by the message it leaves.
TEST(UnknownAcqFifo, PrepareUsesTheNewestInterfaceTheModuleOffers) {
    ccTimeout t(1.0);
    {
        // With both prepare interfaces offered, the newer one is used and its message is
        // "prepared".
        FifoRig rig({kIdPrepare, kIdPrepareOld});
        std::u16string msg;
        EXPECT_TRUE(rig.make().prepare(&msg, t));
        EXPECT_EQ(msg, u"prepared");
    }
    {
        // With only the older interface, prepare still succeeds, with the message "no result".
        FifoRig rig({kIdPrepareOld});
        std::u16string msg;
        EXPECT_TRUE(rig.make().prepare(&msg, t));
        EXPECT_EQ(msg, u"no result");
    }
    {
        // With neither, prepare returns false and leaves the caller's message untouched.
        FifoRig rig({});
        std::u16string msg = u"untouched";
        EXPECT_FALSE(rig.make().prepare(&msg, t));
        EXPECT_EQ(msg, u"untouched");
    }
}

// Each getter is asked of a rig offering every interface and of one offering none; the first gives
// the fake's values, the second the library fallbacks.
TEST(UnknownAcqFifo, DedicatedInterfacesAnswerTheirFallbacksWhenAbsent) {
    FifoRig with(kAll);
    FifoRig without({});
    auto& w = with.make();
    auto& o = without.make();
    EXPECT_EQ(w.numCameraPorts(), 2);
    EXPECT_EQ(o.numCameraPorts(), 0);
    EXPECT_EQ(w.numChannels(), 3);
    EXPECT_EQ(o.numChannels(), 0);
    EXPECT_EQ(w.lookupTableLength(), 256);
    EXPECT_EQ(o.lookupTableLength(), 0);
    EXPECT_EQ(w.defaultSyncModel(), 4);
    EXPECT_EQ(o.defaultSyncModel(), 1);
    EXPECT_EQ(w.syncModelQuery(), 5);
    EXPECT_EQ(o.syncModelQuery(), 1);
    EXPECT_DOUBLE_EQ(w.cameraChargeTransferInterval(), 0.25);
    EXPECT_DOUBLE_EQ(o.cameraChargeTransferInterval(), 0);
    EXPECT_DOUBLE_EQ(w.cameraHorizontalAdjustment(), 1.5);
    // The fallback window is 1 by 1 at the origin, not the full 640 by 480.
    EXPECT_TRUE(w.fullImageWindow() == ccPelRect::fromOriginSize(1, 2, 640, 480));
    EXPECT_TRUE(o.fullImageWindow() == ccPelRect::fromOriginSize(0, 0, 1, 1));
    EXPECT_EQ(w.numEncoderPorts(), 2);
    EXPECT_EQ(o.numEncoderPorts(), 0);
    EXPECT_EQ(w.encoderCount(), 1234);
    EXPECT_EQ(o.encoderQuery(), 0);
    EXPECT_TRUE(w.isROIModeSupported(1));
    EXPECT_FALSE(o.isROIModeSupported(1));
    // ROI mode 0 counts as supported even without the interface; mode 1 does not.
    EXPECT_TRUE(o.isROIModeSupported(0));
    // offersGroup asks the module on each call: false while the fake lists no groups, true once
    // group 3 is added, with the query logged.
    EXPECT_TRUE(w.offersGroup(3) == false);
    with.fifo.groups = {3};
    EXPECT_TRUE(w.offersGroup(3));
    EXPECT_TRUE(with.logged("group 3"));
    EXPECT_FALSE(o.offersGroup(3));

    uint8_t lut[256];
    for (int i = 0; i < 256; ++i) lut[i] = static_cast<uint8_t>(255 - i);
    w.setLookupTable(lut, 256, 1);
    EXPECT_TRUE(with.logged("lut 0 256 1"));
    w.setROI(ccPelRect::fromOriginSize(4, 5, 60, 70));
    EXPECT_TRUE(with.logged("roi 4 5 60 70"));
    w.setStepsPerLine(100, 3);
    EXPECT_TRUE(with.logged("steps 100 3"));
    w.setCustomProperties(u"gain=2");
    EXPECT_TRUE(with.logged("custom gain=2"));

    // A record starting with valid 0: without the interface exchangeRecord leaves it as it is;
    // with it the fake writes 77 back into valid, so the record is read back after the exchange.
    cc_SettingRecord rec{1000, -1, 0, 5, 0};
    o.exchangeRecord(rec);
    EXPECT_EQ(rec.valid, 0);
    w.exchangeRecord(rec);
    EXPECT_EQ(rec.valid, 77);

    // With the pool-control interface, poolState returns true and the record comes back filled by
    // the fake; without it, it returns false and the flags are cleared from 0x3 to 0.
    cs_PoolStateRecord state;
    state.flags = 0x3;
    EXPECT_TRUE(w.poolState(state));
    EXPECT_EQ(state.flags, 0x10);
    EXPECT_EQ(state.words[4], 3);
    state.flags = 0x3;
    EXPECT_FALSE(o.poolState(state));
    EXPECT_EQ(state.flags, 0);
    // A pass-through call with no interface behind it throws MissingFunctionality rather than
    // returning quietly.
    EXPECT_THROW(o.passThrough1(1, nullptr), ccUnknownFGDefs::MissingFunctionality);
}

// --- completions

namespace {

// A rig with no optional interfaces whose fake hands out this image and info on the next
// completion; they live in the fixture so their reference counts can be checked after the buffers
// are gone.
struct Completion {
    FifoRig rig{{}};
    FakeImage image;
    FakeInfo info;
    Completion() {
        rig.make();
        rig.fifo.nextImage = &image;
        rig.fifo.nextInfo = &info;
    }
};

} // namespace

TEST(UnknownAcqFifo, Grey8CompletionWrapsTheModulesMemoryAndReleasesItWithTheLastBuffer) {
    Completion c;
    // 16 by 4 pels, a pitch of 20 bytes and 1 byte per pel; the window then narrows the buffer to
    // 10 by 3 at (2, 1).
    c.image.resize(16, 4, 20, 1);
    c.image.window_ = true;
    c.image.wx = 2, c.image.wy = 1, c.image.ww = 10, c.image.wh = 3;
    c.image.xform = true;
    c.image.m[0] = 2, c.image.m[3] = 3, c.image.t[0] = 10, c.image.t[1] = 20;
    c.image.origin_ = true;
    c.image.ox = 100, c.image.oy = 200;
    c.info.ticket_ = 42, c.info.trigger = 7, c.info.extra_ = 99, c.info.text_ = u"fine";

    int32_t incomplete = -1;
    ccAcquireInfo info;
    cc_AcqFifo::CompleteArgs args;
    args.timeout = 1.5;
    args.incompleteOut = &incomplete;
    args.infoOut = &info;
    // The timeout 1.5 reaches the module as given, as the logged complete line shows.
    ccPelBuffer<unsigned char> buffer = c.rig.impl->completeGrey8(args);
    EXPECT_TRUE(c.rig.logged("complete 1.5"));
    ASSERT_TRUE(buffer.isBound());
    // The very memory of the module, no copy.
    EXPECT_EQ(buffer.root().rawAddress(), c.image.pels[0].data());
    EXPECT_EQ(buffer.root().pitch(), 20);
    EXPECT_EQ(buffer.width(), 10);
    EXPECT_EQ(buffer.height(), 3);
    EXPECT_EQ(buffer.window().left(), 2);
    EXPECT_EQ(buffer.offsetX(), 100);
    EXPECT_EQ(buffer.offsetY(), 200);
    ASSERT_FALSE(buffer.clientTransform().isIdentity());
    // The expected point (12, 23) is 2·1+10 and 3·1+20, from the values set on the image above.
    const cc2Vect mapped = buffer.clientTransform().map({1, 1});
    EXPECT_DOUBLE_EQ(mapped.x, 12);
    EXPECT_DOUBLE_EQ(mapped.y, 23);
    EXPECT_EQ(incomplete, 0);
    EXPECT_EQ(info.ticket, 42);
    EXPECT_EQ(info.triggerNumber, 7);
    EXPECT_EQ(info.extraValue, 99);
    EXPECT_EQ(info.statusText, u"fine");

    // The one reference left on the module image belongs to the library's package; buffer copies
    // share it, so the count stays 1 until the last copy goes and then drops to 0.
    EXPECT_EQ(c.image.refs, 1); // the package's
    ccPelBuffer<unsigned char> copy = buffer;
    buffer = {};
    EXPECT_EQ(c.image.refs, 1);
    copy = {};
    EXPECT_EQ(c.image.refs, 0);
}

// A completed word of 0 marks the acquisition incomplete: incompleteOut becomes 1, an image still
// comes back, and the status and text come through.
TEST(UnknownAcqFifo, AnIncompleteAcquisitionIsReportedAndStillGivesAnImage) {
    Completion c;
    c.rig.fifo.completedWord = 0;
    c.info.status_ = 0x8;
    c.info.text_ = u"frame cut short";
    int32_t incomplete = -1;
    ccAcquireInfo info;
    cc_AcqFifo::CompleteArgs args;
    args.incompleteOut = &incomplete;
    args.infoOut = &info;
    ccAcqImagePtrh image = c.rig.impl->completeAcq(args);
    EXPECT_EQ(incomplete, 1);
    EXPECT_TRUE(static_cast<bool>(image));
    EXPECT_EQ(info.status, 0x8);
    EXPECT_EQ(info.statusText, u"frame cut short");
    // With no timeout set, the module is asked to wait without limit.
    EXPECT_TRUE(c.rig.logged("complete inf"));
}

// When reading the status fails with -7, that code becomes the frame's status, while the ticket is
// still read.
TEST(UnknownAcqFifo, ACompletionWhoseStatusCannotBeReadIsAFailedFrame) {
    Completion c;
    c.info.statusResult = -7;
    c.info.ticket_ = 3;
    ccAcquireInfo info;
    cc_AcqFifo::CompleteArgs args;
    args.infoOut = &info;
    ccAcqImagePtrh image = c.rig.impl->completeAcq(args);
    EXPECT_EQ(info.ticket, 3);
    EXPECT_EQ(info.status, -7) << "the frame is reported failed, not good";
}

// Each case gives the storage and pixel kind the fake reports, the format code expected and the
// pel size passed to resize.
TEST(UnknownAcqFifo, AcquiredImagesTakeTheLayoutOfTheModulesPixelKind) {
    struct Case {
        int32_t storage, kind, code;
        size_t pelSize;
    };
    for (const Case& k : {Case{kStorageData, 0, ccPixelFormat::grey8, 1}, Case{kStorageData, 8, ccPixelFormat::packedRGB16, 2},
                          Case{kStorageData, 1, ccPixelFormat::packedRGB32, 4}, Case{kStorageData, 3, ccPixelFormat::uyvy, 1},
                          Case{kStorageLocal, 0, ccPixelFormat::grey8, 1}, Case{kStoragePlanes, 2, ccPixelFormat::planar, 1}}) {
        Completion c;
        c.image.storage = k.storage;
        c.image.kind = k.kind;
        c.image.resize(8, 4, 8, k.pelSize);
        cc_AcqFifo::CompleteArgs args;
        ccAcqImagePtrh image = c.rig.impl->completeAcq(args);
        EXPECT_EQ(image->acquiredFormat(), k.code) << k.kind;
        ASSERT_TRUE(image->isBound()) << k.kind;
        // Planar results point each of the three planes at the module's own plane memory; the
        // other kinds point the root at its first buffer.
        if (k.storage == kStoragePlanes) {
            cc3PlanePelBuffer planes = image->asPlanar();
            for (int i = 0; i < 3; ++i) EXPECT_EQ(planes.planeRoot().planeAddress(i), c.image.pels[i].data());
        } else {
            EXPECT_EQ(image->rawBuffer()->root().rawAddress(), c.image.pels[0].data()) << k.kind;
        }
        // Dropping the image must release every module reference the completion took.
        image = ccAcqImagePtrh();
        EXPECT_EQ(c.image.refs, 0) << k.kind;
    }
}

// Kinds 10, 11, 99 and -1 are refused with BadParams, and no module reference is kept.
TEST(UnknownAcqFifo, UnusableResultsAreRefusedWithoutHoldingModuleReferences) {
    for (int32_t kind : {10, 11, 99, -1}) {
        Completion c;
        c.image.kind = kind;
        cc_AcqFifo::CompleteArgs args;
        EXPECT_THROW(c.rig.impl->completeAcq(args), ccAcqFifoDefs::BadParams) << kind;
        EXPECT_EQ(c.image.refs, 0) << kind;
    }
    {
        Completion c;
        c.image.has51 = false;
        cc_AcqFifo::CompleteArgs args;
        EXPECT_THROW(c.rig.impl->completeAcq(args), ccAcqFifoDefs::BadParams);
        EXPECT_EQ(c.image.refs, 0);
    }
    {
        // This case does not throw: it yields an unbound image and an unbound grey buffer.
        Completion c;
        c.image.has25 = false;
        cc_AcqFifo::CompleteArgs args;
        ccAcqImagePtrh image = c.rig.impl->completeAcq(args);
        EXPECT_FALSE(image->isBound());
        EXPECT_TRUE(c.rig.impl->completeGrey8(args).isBound() == false);
        EXPECT_EQ(c.image.refs, 0);
    }
    {
        Completion c;
        c.image.present = false;
        cc_AcqFifo::CompleteArgs args;
        EXPECT_FALSE(c.rig.impl->completeGrey8(args).isBound());
        EXPECT_EQ(c.image.refs, 0);
    }
    {
        Completion c;
        // A pitch of 4 bytes is shorter than 8 pels of 1 byte, so the buffer is refused with
        // BadParams.
        c.image.resize(8, 4, 4, 1); // a row shorter than the width
        cc_AcqFifo::CompleteArgs args;
        EXPECT_THROW(c.rig.impl->completeGrey8(args), ccAcqFifoDefs::BadParams);
        EXPECT_EQ(c.image.refs, 0);
    }
    {
        Completion c;
        // A timeout status from the module throws MissingFunctionality, because without a module
        // root there is no archived exception to rethrow.
        c.rig.fifo.completeStatus = kModStatusTimeout;
        c.image.kind = 0;
        cc_AcqFifo::CompleteArgs args;
        // Without a module root the failure has no archived exception.
        EXPECT_THROW(c.rig.impl->completeAcq(args), ccUnknownFGDefs::MissingFunctionality);
        EXPECT_EQ(c.image.refs, 0);
    }
}

// A grey completion read through the RGB16, RGB32, three-plane or 16-bit getters gives an unbound
// buffer instead of throwing; kind 8 with 2-byte pels then gives an RGB16 buffer over the module's
// memory.
TEST(UnknownAcqFifo, TypedCompletionsOfAnotherPixelFormatAreEmpty) {
    Completion c;
    c.image.kind = 0;
    cc_AcqFifo::CompleteArgs args;
    EXPECT_FALSE(c.rig.impl->completeRGB16(args).isBound());
    EXPECT_FALSE(c.rig.impl->completeRGB32(args).isBound());
    EXPECT_FALSE(c.rig.impl->complete3Plane(args).isBound());
    EXPECT_FALSE(c.rig.impl->complete16(args).isBound());
    c.image.kind = 8;
    c.image.resize(8, 4, 8, 2);
    ccPelBuffer<ccPackedRGB16Pel> rgb = c.rig.impl->completeRGB16(args);
    ASSERT_TRUE(rgb.isBound());
    EXPECT_EQ(rgb.root().rawAddress(), c.image.pels[0].data());
    rgb = {};
    EXPECT_EQ(c.image.refs, 0);
}
