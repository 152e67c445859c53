// The members of the acquisition property set: accepted and refused values,
// the records that reach the module, values kept after a refused push,
// defaults before and after binding, hardware readings, custom property
// text and the property-group query.
#include <cmath>

#include "prop_rig.h"

using namespace proptest;

namespace {

// The code of the ccException an action throws, or 0.
int32_t thrownCode(const std::function<void()>& act) {
    // Only a ccException is caught and turned into its code. Any other exception leaves the helper
    // and fails the calling test. An action that returns normally yields 0, so a setter that
    // wrongly accepts a value shows up as a code mismatch.
    try {
        act();
    } catch (const ccException& e) {
        return e.errorCode();
    }
    return 0;
}

// One setter call that must be refused. The name labels failure messages, the action makes the
// call, and code is the expected ccException code. The value lambda reads the targeted member so
// the test can compare it before and after the call.
struct Refusal {
    const char* name;
    std::function<void(ccAcqProps&)> act;
    int32_t code;
    // A reading of the member that must not change.
    std::function<double(ccAcqProps&)> value;
};

// Each entry sits just outside an edge the setter checks, such as a trigger width of 2.99e-6 or
// 258.01e-6. Values accepted elsewhere in this file, such as 2.999e-6, 4095 steps and 0xFFFF
// counts, bracket those edges. Readings return double so booleans, integers, rectangle edges and
// table bytes share one shape. The sixteenths case folds two members into one number: the defaults
// of 3 steps and 0 sixteenths read 300, so a change to either would show.
std::vector<Refusal> refusals() {
    using P = ccAcqProps;
    return {
        {"negative exposure", [](P& p) { p.setExposure(-0.001); }, ccExposureProp::BadParams::kCode,
         [](P& p) { return p.exposure(); }},
        {"NaN exposure", [](P& p) { p.setExposure(NAN); }, ccExposureProp::BadParams::kCode,
         [](P& p) { return p.exposure(); }},
        {"negative timeout", [](P& p) { p.setTimeout(-1); }, ccTimeoutProp::BadParams::kCode,
         [](P& p) { return p.timeout(); }},
        {"negative strobe duration", [](P& p) { p.setStrobePulseDuration(-1e-6); }, ccStrobeProp::BadParams::kCode,
         [](P& p) { return p.strobePulseDuration(); }},
        {"trigger width below range", [](P& p) { p.setMinTriggerWidth(2.99e-6); }, ccTriggerFilterProp::BadParams::kCode,
         [](P& p) { return p.minTriggerWidth(); }},
        {"trigger width above range", [](P& p) { p.setMinTriggerWidth(258.01e-6); }, ccTriggerFilterProp::BadParams::kCode,
         [](P& p) { return p.minTriggerWidth(); }},
        {"negative trigger period", [](P& p) { p.setMinTriggerPeriod(-1e-9); }, ccTriggerFilterProp::BadParams::kCode,
         [](P& p) { return p.minTriggerPeriod(); }},
        {"trigger period above range", [](P& p) { p.setMinTriggerPeriod(65537.01e-6); },
         ccTriggerFilterProp::BadParams::kCode, [](P& p) { return p.minTriggerPeriod(); }},
        {"trigger delay above range", [](P& p) { p.setTriggerDelay(65535.01e-6); }, ccTriggerFilterProp::BadParams::kCode,
         [](P& p) { return p.triggerDelay(); }},
        {"negative trigger delay", [](P& p) { p.setTriggerDelay(-1e-6); }, ccTriggerFilterProp::BadParams::kCode,
         [](P& p) { return p.triggerDelay(); }},
        {"bandwidth above 1", [](P& p) { p.setCameraBandwidth(1.0001); }, ccCameraBandwidthProp::BadParams::kCode,
         [](P& p) { return p.cameraBandwidth(); }},
        {"negative bandwidth", [](P& p) { p.setCameraBandwidth(-0.1); }, ccCameraBandwidthProp::BadParams::kCode,
         [](P& p) { return p.cameraBandwidth(); }},
        {"clock 4.99", [](P& p) { p.setMasterClockFrequency(4.99); }, ccDigitalCameraControlProp::BadParams::kCode,
         [](P& p) { return p.masterClockFrequency(); }},
        {"clock 40.01", [](P& p) { p.setMasterClockFrequency(40.01); }, ccDigitalCameraControlProp::BadParams::kCode,
         [](P& p) { return p.masterClockFrequency(); }},
        {"roi right before left", [](P& p) { p.setRoi(ccPelRect(10, 0, 9, 5)); }, ccRoiProp::BadParams::kCode,
         [](P& p) { return p.roi().right(); }},
        {"roi bottom above top", [](P& p) { p.setRoi(ccPelRect(0, 10, 5, 9)); }, ccRoiProp::BadParams::kCode,
         [](P& p) { return p.roi().bottom(); }},
        {"roi negative left", [](P& p) { p.setRoi(ccPelRect(-1, 0, 5, 5)); }, ccRoiProp::BadParams::kCode,
         [](P& p) { return p.roi().left(); }},
        {"roi mode not accepted", [](P& p) { p.setRoiMode(7); }, ccRoiProp::BadParams::kCode,
         [](P& p) { return p.roiMode(); }},
        {"first pel bit 7", [](P& p) { p.setFirstPelOffset(0x85); }, ccFirstPelOffsetProp::BadParams::kCode,
         [](P& p) { return p.firstPelOffset(); }},
        {"steps per line 0", [](P& p) { p.setStepsPerLine(0, 0); }, ccEncoderProp::BadParams::kCode,
         [](P& p) { return p.stepsPerLine(); }},
        {"steps per line 4096", [](P& p) { p.setStepsPerLine(4096, 0); }, ccEncoderProp::BadParams::kCode,
         [](P& p) { return p.stepsPerLine(); }},
        {"sixteenths 16", [](P& p) { p.setStepsPerLine(5, 16); }, ccEncoderProp::BadParams::kCode,
         [](P& p) { return p.stepsPerLineSixteenths() + 100 * p.stepsPerLine(); }},
        {"negative encoder port", [](P& p) { p.setEncoderPort(-1); }, ccEncoderProp::BadParams::kCode,
         [](P& p) { return p.encoderPort(); }},
        {"start count above 0xFFFF", [](P& p) { p.setStartAcqOnEncoderCount(0x10000); }, ccEncoderProp::BadParams::kCode,
         [](P& p) { return p.startAcqOnEncoderCount(); }},
        {"negative start count", [](P& p) { p.setStartAcqOnEncoderCount(-1); }, ccEncoderProp::BadParams::kCode,
         [](P& p) { return p.startAcqOnEncoderCount(); }},
        {"negative camera port", [](P& p) { p.setCameraPort(-1); }, ccCameraPortProp::BadParams::kCode,
         [](P& p) { return p.cameraPort(); }},
        {"zero channels", [](P& p) { p.setNumContrastChannels(0); }, ccContrastBrightnessProp::BadParams::kCode,
         [](P& p) { return p.numContrastChannels(); }},
        {"contrast channel -2", [](P& p) { p.setContrast(0.1, -2); }, ccContrastBrightnessProp::BadParams::kCode,
         [](P& p) { return p.contrast(0); }},
        {"brightness channel past count", [](P& p) { p.setBrightness(0.1, 3); },
         ccContrastBrightnessProp::BadParams::kCode, [](P& p) { return p.brightness(0); }},
        {"lut entries 255", [](P& p) { p.setLutSize(255, 1); }, cc8BitInputLutProp::BadParams::kCode,
         [](P& p) { return p.lutEntries(); }},
        {"lut tables 0", [](P& p) { p.setLutSize(256, 0); }, cc8BitInputLutProp::BadParams::kCode,
         [](P& p) { return p.lutTables(); }},
        {"lut source too long", [](P& p) { p.setLut(std::vector<uint8_t>(257, 1)); }, cc8BitInputLutProp::BadParams::kCode,
         [](P& p) { return p.lut(0)[5]; }},
        {"lut empty source", [](P& p) { p.setLut({}); }, cc8BitInputLutProp::BadParams::kCode,
         [](P& p) { return p.lut(0)[5]; }},
        {"lut index past the tables", [](P& p) { p.setLut({1, 2}, 5); }, cc8BitInputLutProp::BadParams::kCode,
         [](P& p) { return p.lut(0)[5]; }},
        {"negative cti", [](P& p) { p.setChargeTransferInterval(-1); }, ccCtiProp::BadParams::kCode,
         [](P& p) { return p.chargeTransferInterval(); }},
        {"negative horizontal adjustment", [](P& p) { p.setHorizontalAdjustment(-1); },
         ccHorizAdjustProp::BadParams::kCode, [](P& p) { return p.horizontalAdjustment(); }},
        {"light ratio above 1", [](P& p) { p.setLightBrightFieldPowerRatio(1.5); }, ccLightProp::BadParams::kCode,
         [](P& p) { return p.lightBrightFieldPowerRatio(); }},
        {"light power negative", [](P& p) { p.setLightPower(-0.5); }, ccLightProp::BadParams::kCode,
         [](P& p) { return p.lightPower(); }},
        {"light delay negative", [](P& p) { p.setLightDelay(-0.01); }, ccLightProp::BadParams::kCode,
         [](P& p) { return p.lightDelay(); }},
        {"aux ratio above 1", [](P& p) { p.setAuxLightBrightFieldPowerRatio(1.01); }, ccLightProp::BadParams::kCode,
         [](P& p) { return p.auxLightBrightFieldPowerRatio(); }},
        {"aux power above 1", [](P& p) { p.setAuxLightPower(2); }, ccLightProp::BadParams::kCode,
         [](P& p) { return p.auxLightPower(); }},
        {"null pool", [](P& p) { p.setPelRootPool({}); }, ccPelRootPoolProp::BadParams::kCode,
         [](P& p) { return p.pelRootPool() ? 1.0 : 0.0; }},
    };
}

} // namespace

// Every refusal runs twice, on an unbound set and on a bound one. A bound set also sends accepted
// values to the module, so the check on the records proves the refusal happens before anything is
// sent.
TEST(AcqPropsMembers, RefusedValuesThrowTheMembersErrorAndChangeNothing) {
    for (const auto& r : refusals()) {
        ccAcqProps unbound;
        // Taking the reading before the call means the comparison needs no knowledge of each
        // member's default.
        const double before = r.value(unbound);
        // thrownCode yields 0 when nothing is thrown, so an accepted value fails here as 0 against
        // the expected code.
        EXPECT_EQ(thrownCode([&] { r.act(unbound); }), r.code) << r.name;
        EXPECT_EQ(r.value(unbound), before) << r.name;

        // A fresh bound set per entry keeps one case's records out of the next case's
        // empty-records check.
        Bound bound;
        const double boundBefore = r.value(bound.props);
        EXPECT_EQ(thrownCode([&] { r.act(bound.props); }), r.code) << r.name << " (bound)";
        EXPECT_EQ(r.value(bound.props), boundBefore) << r.name << " (bound)";
        EXPECT_TRUE(bound.rig.fifo.records.empty()) << r.name << ": nothing reaches the module";
    }
}

// These limits come from the implementation rather than the set. Port counts and ROI modes come
// from the fake. The strobe duration, strobe delay and trigger delay ranges are published by the
// rig as a low and a high value per key.
TEST(AcqPropsMembers, BoundMembersRefuseWhatTheImplementationLimits) {
    Bound b;
    // The fake has 2 camera ports, 2 encoder ports, ROI modes 0 and 1.
    EXPECT_THROW(b.props.setCameraPort(2), ccCameraPortProp::BadParams);
    EXPECT_THROW(b.props.setEncoderPort(2), ccEncoderProp::BadParams);
    EXPECT_THROW(b.props.setRoiMode(2), ccRoiProp::BadParams);
    b.props.setRoiMode(1);
    EXPECT_EQ(b.props.roiMode(), 1);
    // Published limits: strobe duration maximum, strobe delay range, trigger delay maximum.
    b.rig.publish(vexmod::kSetStrobePulseDuration, 0, 0.001);
    b.rig.publish(vexmod::kSetStrobeDelay, 0.0001, 0.002);
    b.rig.publish(vexmod::kSetTriggerDelay, 0, 0.1);
    // 0.0011 is just above the published maximum of 0.001, and the next call shows that 0.001
    // itself is accepted, so the upper bound is inclusive.
    EXPECT_THROW(b.props.setStrobePulseDuration(0.0011), ccStrobeProp::BadParams);
    b.props.setStrobePulseDuration(0.001);
    // The published range of 0.0001 to 0.002 refuses 0.00005 below it and 0.0021 above it, while
    // 0.002 at the top edge passes.
    EXPECT_THROW(b.props.setStrobeDelay(0.00005), ccStrobeDelayProp::BadParams);
    EXPECT_THROW(b.props.setStrobeDelay(0.0021), ccStrobeDelayProp::BadParams);
    b.props.setStrobeDelay(0.002);
    // The published maximum replaces the built-in one, in both directions.
    b.props.setTriggerDelay(0.09);
    EXPECT_THROW(b.props.setTriggerDelay(0.11), ccTriggerFilterProp::BadParams);
    // The refused calls left the last accepted values in place.
    EXPECT_EQ(b.props.strobePulseDuration(), 0.001);
    EXPECT_EQ(b.props.strobeDelay(), 0.002);
    EXPECT_EQ(b.props.triggerDelay(), 0.09);

    // Unbound, no upper bound for the duration and no range for the delay.
    ccAcqProps unbound;
    // With no implementation bound there is no published limit. A duration of 5.0 is stored, and
    // so is a negative delay of -3.0.
    unbound.setStrobePulseDuration(5.0);
    unbound.setStrobeDelay(-3.0);
    EXPECT_EQ(unbound.strobePulseDuration(), 5.0);
}

namespace {

// One accepted change, paired with the exact records the bound set must send to the module, in
// order.
struct Push {
    const char* name;
    std::function<void(ccAcqProps&)> act;
    std::vector<std::string> log;
};

// Records read as "set <key> <channel> <value>", with -1 where the member has no channel; the
// contrast cases show channels 0 to 2. Several setters resend their whole group. Changing only the
// trigger width also sends the period, the delay and the missed-trigger switch (8022). Each sample
// setter sends both 9011 and 9012, so setting X to 2 and then Y to 4 yields four records.
std::vector<Push> pushes() {
    using P = ccAcqProps;
    return {
        {"exposure", [](P& p) { p.setExposure(0); }, {"set 1000 -1 0"}},
        {"settling time", [](P& p) { p.setSettlingTime(0.5); }, {"set 1002 -1 0.5"}},
        {"timeout", [](P& p) { p.setTimeout(2); }, {"set 1003 -1 2"}},
        {"strobe", [](P& p) { p.setStrobeEnabled(true), p.setStrobePulseDuration(0.001), p.setStrobePolarity(0); },
         {"set 1004 -1 1", "set 1005 -1 0.001", "set 1006 -1 0"}},
        {"strobe delay", [](P& p) { p.setStrobeDelay(0.0003); }, {"set 1007 -1 0.0003"}},
        {"trigger filter width", [](P& p) { p.setMinTriggerWidth(2.999e-6); },
         {"set 6000 -1 2.999e-06", "set 6001 -1 0", "set 6002 -1 0", "set 8022 -1 1"}},
        {"trigger filter switch", [](P& p) { p.setIgnoreMissedTrigger(false); },
         {"set 6000 -1 5e-06", "set 6001 -1 0", "set 6002 -1 0", "set 8022 -1 0"}},
        {"bandwidth 1.0", [](P& p) { p.setCameraBandwidth(1.0); }, {"set 1018 -1 1"}},
        {"digital control", [](P& p) { p.setHighGainMode(1), p.setMasterClockFrequency(5), p.setMasterClockFrequency(40); },
         {"set 3001 -1 1", "set 3002 -1 5", "set 3002 -1 40"}},
        {"roi, right equal to left", [](P& p) { p.setRoi(ccPelRect(3, 4, 3, 10)); }, {"roi 3 4 0 6"}},
        {"roi mode", [](P& p) { p.setRoiMode(1); }, {"set 6006 -1 1"}},
        {"first pel offset", [](P& p) { p.setFirstPelOffset(0x7F); }, {"set 5006 -1 127"}},
        {"encoder control", [](P& p) { p.setResetCounterOnHardwareTrigger(true); }, {"set 5000 -1 1"}},
        {"encoder",
         [](P& p) {
             // Most encoder setters send one "set" record each. triggerFromEncoder and
             // stepsPerLine instead use their own record shapes, "encoder trigger" and "steps",
             // carrying both arguments.
             p.setTestEncoderEnabled(true);
             p.setTestEncoderDirectionPositive(false);
             p.setTriggerFromEncoder(1, 0);
             // 4095 steps and 15 sixteenths are the largest values accepted; the refusal table
             // rejects 4096 and 16.
             p.setStepsPerLine(4095, 15);
             p.setEncoderPort(1);
             // Records follow call order rather than key order: port 5003, offset 5005, then
             // direction 5004.
             p.setEncoderOffset(-7);
             p.setAcquireDirectionPositive(false);
             p.setUseSingleChannel(true);
             p.setEncoderResolution(4);
             // 0xFFFF is the top accepted start count and goes out as 65535; 0x10000 is refused.
             p.setStartAcqOnEncoderCount(0xFFFF);
             p.setIgnoreBackwardsMotionBetweenAcquires(true);
             p.setIgnoreTooFastEncoder(false);
         },
         {"set 5001 -1 1", "set 5002 -1 0", "encoder trigger 1 0", "steps 4095 15", "set 5003 -1 1", "set 5005 -1 -7",
          "set 5004 -1 0", "set 5007 -1 1", "set 5008 -1 4", "set 5009 -1 65535", "set 5010 -1 1", "set 5011 -1 0"}},
        {"sample", [](P& p) { p.setSampleX(2), p.setSampleY(4); },
         {"set 9011 -1 2", "set 9012 -1 1", "set 9011 -1 2", "set 9012 -1 4"}},
        {"readout", [](P& p) { p.setVerticalReadoutReversed(true); }, {"set 3006 -1 0", "set 3007 -1 1"}},
        {"camera port", [](P& p) { p.setCameraPort(1); }, {"set 1001 -1 1"}},
        {"contrast one channel", [](P& p) { p.setContrast(0.3, 2); }, {"set 1019 2 0.3"}},
        {"contrast all channels", [](P& p) { p.setContrast(0.7); }, {"set 1019 0 0.7", "set 1019 1 0.7", "set 1019 2 0.7"}},
        {"brightness all channels", [](P& p) { p.setBrightness(0.1, -1); },
         {"set 1020 0 0.1", "set 1020 1 0.1", "set 1020 2 0.1"}},
        {"lut one table", [](P& p) { p.setLut(std::vector<uint8_t>(256, 9), 1); }, {"lut 9 256 1"}},
        {"cti", [](P& p) { p.setChargeTransferInterval(0.5); }, {"set 1009 -1 0.5"}},
        {"horizontal adjustment", [](P& p) { p.setHorizontalAdjustment(0.25); }, {"set 1011 -1 0.25"}},
        {"sync model", [](P& p) { p.setSyncModel(ccSyncProp::builtIn(2)); }, {"set 1017 -1 3"}},
        // "Default" goes as the module's default (the fake's is 4).
        {"default sync model", [](P& p) { p.setSyncModel(nullptr); }, {"set 1017 -1 4"}},
        {"offset clamp", [](P& p) { p.setOffsetClampMode(2); }, {"set 6003 -1 2"}},
        {"clipping", [](P& p) { p.setClippingEnabled(false), p.setLowClip(0), p.setHighClip(255); },
         {"set 1014 -1 0", "set 1015 -1 0", "set 1016 -1 255"}},
        {"alpha", [](P& p) { p.setAlphaEnabled(true), p.setAlphaValue(12), p.setAlphaSecondSwitch(true); },
         {"set 1012 -1 1", "set 1010 -1 12", "set 1013 -1 1"}},
        {"camera test", [](P& p) { p.setCameraTestPattern(3); }, {"set 3003 -1 0", "set 3004 -1 3", "set 3005 -1 0"}},
        {"calibration", [](P& p) { p.setRowColumnCalibrationEnabled(false); },
         {"set 3008 -1 0", "set 3009 -1 85", "set 3010 -1 25", "set 3011 -1 0"}},
        {"light",
         [](P& p) {
             // Each light setter sends one record, in call order. A ratio of 1 and a power of 0
             // sit on the accepted edges, while the refusal table rejects 1.5 and -0.5.
             p.setLightEnabled(1);
             p.setLightBrightFieldPowerRatio(1);
             p.setLightPower(0);
             p.setLightDelay(0.5);
             p.setAuxLightPort(3);
             p.setAuxLightBrightFieldPowerRatio(0.5);
             p.setAuxLightPower(0.25);
         },
         {"set 2008 -1 1", "set 2001 -1 1", "set 2002 -1 0", "set 2003 -1 0.5", "set 2004 -1 3", "set 2006 -1 0.5",
          "set 2007 -1 0.25"}},
        {"trigger", [](P& p) { p.setEnabled(false), p.setLowToHigh(false); }, {"trigger enable 0", "set 1008 -1 0"}},
    };
}

} // namespace

// A new bound set per push starts with an empty record list, so the comparison sees only what that
// push sent.
TEST(AcqPropsMembers, AcceptedValuesReachTheModuleAsTheirRecords) {
    for (const auto& p : pushes()) {
        Bound b;
        p.act(b.props);
        EXPECT_EQ(b.rig.records(), p.log) << p.name;
    }
}

// Without a binding, the setters check only their own limits and then store the value. Here that
// covers a region of zero width, contrast on channel -1 (which stands for every channel), and a
// 128-entry table that gets stretched.
TEST(AcqPropsMembers, UnboundMembersStoreAcceptedValues) {
    ccAcqProps p;
    p.setExposure(0);
    p.setTimeout(0);
    p.setCameraBandwidth(1.0);
    p.setMasterClockFrequency(5);
    p.setRoi(ccPelRect(3, 4, 3, 10));
    p.setContrast(0.25, -1);
    p.setLut(std::vector<uint8_t>(128, 0));
    EXPECT_EQ(p.exposure(), 0);
    EXPECT_EQ(p.timeout(), 0);
    EXPECT_EQ(p.masterClockFrequency(), 5);
    EXPECT_EQ(p.roi(), ccPelRect(3, 4, 3, 10));
    EXPECT_EQ(p.contrast(0), 0.25);
}

// On binding, a set with an empty region takes the camera's full window from the implementation,
// so storing the set records that full window. Loading those bytes into a set narrowed to 8 by 8
// then sends the full window again.
TEST(AcqPropsMembers, BindingAnEmptyRegionTakesTheCamerasFullWindowSoARestoreNeverNarrowsTheImage) {
    Bound fresh;
    EXPECT_EQ(fresh.props.roi(), ccPelRect::fromOriginSize(1, 2, 640, 480)); // the fake's full window
    const auto bytes = store(fresh.props);
    Bound other;
    other.props.setRoi(ccPelRect::fromOriginSize(0, 0, 8, 8));
    // Clearing the log drops the records from narrowing the region, so the search only sees what
    // the load sent.
    other.rig.fifo.log.clear();
    load(bytes, other.props);
    const auto log = other.rig.records();
    // The roi record carries origin and size, here 1 2 640 480.
    EXPECT_NE(std::find(log.begin(), log.end(), "roi 1 2 640 480"), log.end());
    // A region set before binding is kept.
    ccAcqProps set;
    set.setRoi(ccPelRect::fromOriginSize(4, 4, 16, 16));
    Rig rig;
    set.bind(rig.impl.get());
    EXPECT_EQ(set.roi(), ccPelRect::fromOriginSize(4, 4, 16, 16));
    set.bind(nullptr);
}

// A source shorter than the table is stretched: each byte repeats 256 / size times (integer
// division), and the last byte fills whatever remains. For 128 bytes each byte repeats twice, so
// entry i holds i / 2.
TEST(AcqPropsMembers, AShorterLookupTableIsStretched) {
    ccAcqProps p;
    std::vector<uint8_t> source(128);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i);
    p.setLut(source);
    for (size_t i = 0; i < 256; ++i) ASSERT_EQ(p.lut(0)[i], i / 2) << i;
    // 256 is not a multiple of 100: each byte twice, the rest takes the last byte.
    source.assign(100, 0);
    source[99] = 77;
    source[0] = 5;
    p.setLut(source);
    EXPECT_EQ(p.lut(0)[0], 5);
    EXPECT_EQ(p.lut(0)[1], 5);
    EXPECT_EQ(p.lut(0)[2], 0);
    EXPECT_EQ(p.lut(0)[198], 77);
    EXPECT_EQ(p.lut(0)[255], 77);
}

namespace {

// A member change the module refuses. The code is the key the fake is told to refuse, which is
// also the key the setter sends, as the pushes show (exposure 1000, timeout 1003).
struct Failing {
    const char* name;
    int32_t code;
    std::function<void(ccAcqProps&)> act;
    std::function<double(ccAcqProps&)> value;
};

} // namespace

// A bound set keeps a new value only if the module accepts it. A refusal by the fake must surface
// as a ccException and leave the reading unchanged.
TEST(AcqPropsMembers, AValueTheModuleRefusesLeavesTheOldValue) {
    using P = ccAcqProps;
    const std::vector<Failing> cases = {
        {"exposure", 1000, [](P& p) { p.setExposure(0.5); }, [](P& p) { return p.exposure(); }},
        {"timeout", 1003, [](P& p) { p.setTimeout(3); }, [](P& p) { return p.timeout(); }},
        {"strobe duration", 1005, [](P& p) { p.setStrobePulseDuration(0.001); },
         [](P& p) { return p.strobePulseDuration(); }},
        {"bandwidth", 1018, [](P& p) { p.setCameraBandwidth(0.5); }, [](P& p) { return p.cameraBandwidth(); }},
        {"contrast, all channels", 1019, [](P& p) { p.setContrast(0.9); }, [](P& p) { return p.contrast(0); }},
        {"light power", 2002, [](P& p) { p.setLightPower(0.5); }, [](P& p) { return p.lightPower(); }},
        {"encoder port", 5003, [](P& p) { p.setEncoderPort(1); }, [](P& p) { return p.encoderPort(); }},
        {"camera test pattern", 3004, [](P& p) { p.setCameraTestPattern(6); },
         [](P& p) { return p.cameraTestPattern(); }},
        {"trigger filter period", 6001, [](P& p) { p.setMinTriggerPeriod(0.001); },
         [](P& p) { return p.minTriggerPeriod(); }},
        {"sample y", 9012, [](P& p) { p.setSampleY(3); }, [](P& p) { return p.sampleY(); }},
        {"calibration", 3011, [](P& p) { p.setOutlierPixelCorrectionEnabled(true); },
         [](P& p) { return p.outlierPixelCorrectionEnabled(); }},
        {"clip low", 1015, [](P& p) { p.setLowClip(3); }, [](P& p) { return p.lowClip(); }},
        {"sync", 1017, [](P& p) { p.setSyncModel(ccSyncProp::builtIn(5)); },
         [](P& p) { return p.syncModel()->archiveCode; }},
    };
    for (const auto& c : cases) {
        Bound b;
        const double before = c.value(b.props);
        // Only this key is refused. In grouped pushes such as the trigger filter, the records sent
        // before it are accepted, yet the member must still keep its old value.
        b.rig.fifo.refuse = {c.code};
        EXPECT_THROW(c.act(b.props), ccException) << c.name;
        EXPECT_EQ(c.value(b.props), before) << c.name;
        // The fake logs "refused <key>", which shows the refusal came from the module and not from
        // the set's own range check.
        EXPECT_NE(std::find(b.rig.fifo.log.begin(), b.rig.fifo.log.end(), "refused " + std::to_string(c.code)),
                  b.rig.fifo.log.end())
            << c.name;
    }
}

// These are the values an unbound set starts with. The timeout starts infinite and the auxiliary
// light port at -1. The sync model is the very descriptor defaultModel returns, named "Default".
TEST(AcqPropsMembers, DefaultsOfAnUnboundSet) {
    ccAcqProps p;
    EXPECT_EQ(p.exposure(), 0.00002);
    EXPECT_EQ(p.settlingTime(), 0);
    EXPECT_TRUE(std::isinf(p.timeout()));
    EXPECT_FALSE(p.strobeEnabled());
    EXPECT_EQ(p.strobePulseDuration(), 0.00002);
    EXPECT_EQ(p.strobePolarity(), 1);
    EXPECT_EQ(p.strobeDelay(), 0);
    EXPECT_EQ(p.minTriggerWidth(), 0.000005);
    EXPECT_EQ(p.minTriggerPeriod(), 0);
    EXPECT_EQ(p.triggerDelay(), 0);
    EXPECT_TRUE(p.ignoreMissedTrigger());
    EXPECT_EQ(p.cameraBandwidth(), 1.0);
    EXPECT_EQ(p.highGainMode(), 0);
    EXPECT_EQ(p.masterClockFrequency(), 32.0);
    EXPECT_EQ(p.roiMode(), 0);
    EXPECT_EQ(p.firstPelOffset(), 0);
    EXPECT_FALSE(p.resetCounterOnHardwareTrigger());
    EXPECT_FALSE(p.testEncoderEnabled());
    EXPECT_TRUE(p.testEncoderDirectionPositive());
    EXPECT_FALSE(p.triggerFromEncoder());
    EXPECT_EQ(p.stepsPerLine(), 3);
    EXPECT_EQ(p.stepsPerLineSixteenths(), 0);
    EXPECT_EQ(p.encoderPort(), 0);
    EXPECT_TRUE(p.acquireDirectionPositive());
    EXPECT_FALSE(p.useSingleChannel());
    EXPECT_TRUE(p.ignoreTooFastEncoder());
    EXPECT_EQ(p.sampleX(), 1);
    EXPECT_EQ(p.sampleY(), 1);
    EXPECT_FALSE(p.horizontalReadoutReversed());
    EXPECT_EQ(p.cameraPort(), 0);
    EXPECT_EQ(p.numContrastChannels(), 1);
    EXPECT_EQ(p.contrast(0), 0.5);
    EXPECT_EQ(p.brightness(0), 0.5);
    EXPECT_EQ(p.lutEntries(), 256);
    EXPECT_EQ(p.lutTables(), 1);
    // Only the last entry of the default table is checked; it maps 255 to 255.
    EXPECT_EQ(p.lut(0)[255], 255);
    EXPECT_EQ(p.syncModel(), ccSyncProp::defaultModel());
    EXPECT_EQ(std::u16string(p.syncModel()->name), u"Default");
    EXPECT_EQ(p.offsetClampMode(), 0);
    EXPECT_TRUE(p.clippingEnabled());
    EXPECT_EQ(p.lowClip(), 15);
    EXPECT_EQ(p.highClip(), 240);
    EXPECT_FALSE(p.alphaEnabled());
    EXPECT_EQ(p.alphaValue(), 9);
    EXPECT_FALSE(p.cameraTestEnabled());
    EXPECT_FALSE(p.outlierPixelCorrectionEnabled());
    EXPECT_EQ(p.calibrationParameter1(), 85);
    EXPECT_EQ(p.calibrationParameter2(), 25);
    EXPECT_TRUE(p.rowColumnCalibrationEnabled());
    EXPECT_EQ(p.lightEnabled(), 0);
    EXPECT_EQ(p.lightDelay(), 0.03);
    EXPECT_EQ(p.auxLightPort(), -1);
    EXPECT_FALSE(p.pelRootPool());
    EXPECT_EQ(p.customPropertyQuery(), nullptr);
    EXPECT_TRUE(p.enabled());
    EXPECT_TRUE(p.lowToHigh());
}

// Binding replaces the set's values with those the implementation reports, here the fake's preset
// values. It also takes the channel and table counts, the pool and the property query.
TEST(AcqPropsMembers, BindingReadsTheImplementationsValues) {
    Rig rig;
    rig.fifo.values = {{vexmod::kSetExposure, 0.004}, {vexmod::kSetContrast, 0.25}, {vexmod::kSetBrightness, 0.75},
                       {vexmod::kSetCameraCalibrationAvailable, 1}};
    ccAcqProps p;
    p.bind(rig.impl.get());
    EXPECT_EQ(p.exposure(), 0.004);
    // The fake has 3 channels and 256-entry tables.
    ASSERT_EQ(p.numContrastChannels(), 3);
    for (int32_t c = 0; c < 3; ++c) {
        EXPECT_EQ(p.contrast(c), 0.25);
        EXPECT_EQ(p.brightness(c), 0.75);
    }
    EXPECT_EQ(p.lutEntries(), 256);
    EXPECT_EQ(p.lutTables(), 3);
    // The preset calibration-available value of 1 reads back as outlier correction enabled.
    EXPECT_TRUE(p.outlierPixelCorrectionEnabled());
    EXPECT_TRUE(p.pelRootPool());
    EXPECT_EQ(p.customPropertyQuery(), rig.impl->propertyQuery());
    // Binding sends nothing.
    EXPECT_TRUE(rig.fifo.records.empty());

    // A module that supplies nothing gives the library's read defaults.
    Rig silent;
    // The exposure of 1 set before binding does not survive. The module supplies nothing, so
    // binding falls back to the read default of 0.00002, the same as the unbound default. A region
    // set beforehand behaves differently and is kept.
    ccAcqProps q;
    q.setExposure(1);
    q.bind(silent.impl.get());
    EXPECT_EQ(q.exposure(), 0.00002);
    EXPECT_FALSE(q.outlierPixelCorrectionEnabled());
    // Both sets are unbound before their rigs go out of scope.
    p.bind(nullptr);
    q.bind(nullptr);
}

// Hardware readings have no stored value to fall back on. Unbound, each throws its member's
// NoFrameGrabber; bound, each returns the fake's figures.
TEST(AcqPropsMembers, HardwareReadingsNeedABoundImplementation) {
    ccAcqProps p;
    EXPECT_THROW(p.numCameraPorts(), ccCameraPortProp::NoFrameGrabber);
    EXPECT_THROW(p.fullImageWindow(), ccRoiProp::NoFrameGrabber);
    EXPECT_THROW(p.cameraChargeTransferInterval(), ccCtiProp::NoFrameGrabber);
    EXPECT_THROW(p.cameraHorizontalAdjustment(), ccHorizAdjustProp::NoFrameGrabber);
    EXPECT_THROW(p.currentSyncModel(), ccSyncProp::NoFrameGrabber);
    EXPECT_THROW(p.numEncoderPorts(), ccEncoderProp::NoFrameGrabber);
    EXPECT_THROW(p.encoderCount(), ccEncoderProp::NoFrameGrabber);
    EXPECT_THROW(p.resetEncoderCount(), ccEncoderProp::NoFrameGrabber);

    Bound b;
    EXPECT_EQ(b.props.numCameraPorts(), 2);
    EXPECT_EQ(b.props.fullImageWindow(), ccPelRect::fromOriginSize(1, 2, 640, 480));
    EXPECT_EQ(b.props.cameraChargeTransferInterval(), 0.25);
    EXPECT_EQ(b.props.cameraHorizontalAdjustment(), 1.5);
    EXPECT_EQ(b.props.currentSyncModel()->archiveCode, 5u);
    EXPECT_EQ(b.props.numEncoderPorts(), 2);
    EXPECT_EQ(b.props.encoderCount(), 1234);
    // Resetting the count is an action, sent as a single "encoder reset" record.
    b.props.resetEncoderCount();
    EXPECT_EQ(b.rig.records(), std::vector<std::string>{"encoder reset"});
}

// Built-in descriptor i has id 0x96 + i and archive code i + 1. So archive code 14 is built-in 13,
// with id 0x96 + 13 = 0xA3. Codes outside the table, here 0 and 15, give the default model.
TEST(AcqPropsMembers, SyncDescriptorsByArchiveCode) {
    EXPECT_EQ(ccSyncProp::byArchiveCode(14)->id, 0xA3);
    EXPECT_EQ(std::u16string(ccSyncProp::byArchiveCode(12)->name), u"Slave External pixel drive VTGO");
    EXPECT_EQ(ccSyncProp::byArchiveCode(0), ccSyncProp::defaultModel());
    EXPECT_EQ(ccSyncProp::byArchiveCode(15), ccSyncProp::defaultModel());
    const ccSyncModelDesc foreign{0x42, u"Foreign", 9};
    // A descriptor that is not built in archives as 1, the same code as built-in 0.
    EXPECT_EQ(ccSyncProp::archiveCodeOf(&foreign), 1u);
    for (size_t i = 0; i < ccSyncProp::kBuiltInCount; ++i) {
        EXPECT_EQ(ccSyncProp::builtIn(i)->id, static_cast<int32_t>(0x96 + i));
        EXPECT_EQ(ccSyncProp::archiveCodeOf(ccSyncProp::builtIn(i)), i + 1);
    }
}

// ---------------------------------------------------------------- custom properties

namespace {

// One custom-property text paired with its outcome: how many entries the bag holds afterwards, and
// whether the text is refused.
struct CustomCase {
    const char* name;
    std::u16string text;
    size_t entries; // kept, also after a refusal
    bool refused;
};

} // namespace

// Each line is "Write" tab name tab value, or "Command" tab text, ended by a line feed; a carriage
// return closes the whole text. A keyword may also end at a line feed. Parsing stops at the first
// fault and throws, keeping and sending the entries already parsed. Keywords are case-sensitive,
// so "write" is refused with no entry. A text without the closing carriage return is refused after
// keeping its complete entry.
TEST(AcqPropsCustom, TextParsingKeepsEntriesBeforeAFault) {
    const std::vector<CustomCase> cases = {
        {"write and command", u"Write\tgain\t3\nCommand\treset now\n\r", 2, false},
        {"first keyword ended by a line feed", u"Command\nx\n\r", 1, false},
        {"lone carriage return", u"\r", 0, false},
        {"empty text", u"", 0, false},
        {"unknown keyword", u"Write\ta\t1\nRead\tb\n\r", 1, true},
        {"lower-case keyword", u"write\ta\t1\n\r", 0, true},
        {"missing end", u"Write\ta\t1\n", 1, true},
        {"write without value", u"Write\ta", 0, true},
        {"command without text", u"Command", 0, true},
    };
    // Each case gets its own bound set, so the record count reflects that text's entries alone.
    for (const auto& c : cases) {
        Bound b;
        if (c.refused) {
            EXPECT_THROW(b.props.setCustomProperties(c.text), ccCustomPropertyBag::BadParams) << c.name;
        } else {
            EXPECT_NO_THROW(b.props.setCustomProperties(c.text)) << c.name;
        }
        EXPECT_EQ(b.props.customPropertyBag().entries().size(), c.entries) << c.name;
        // Each stored entry reaches the module as one record, even when the text is refused.
        EXPECT_EQ(b.rig.records().size(), c.entries) << c.name << ": one text per stored entry";
    }
}

// Each entry goes to the module as its own text, rebuilt with its keyword and ended by a line feed
// and carriage return. The full text reads back identical to what was set.
TEST(AcqPropsCustom, EntriesReachTheModuleAsTheyAreStoredAndTheTextReadsBack) {
    Bound b;
    b.props.setCustomProperties(u"Write\tgain\t3\nCommand\treset now\n\r");
    EXPECT_EQ(b.rig.records(), (std::vector<std::string>{"custom Write\tgain\t3\n\r", "custom Command\treset now\n\r"}));
    const auto& e = b.props.customPropertyBag().entries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].name, u"gain");
    EXPECT_EQ(e[0].value, u"3");
    EXPECT_TRUE(e[1].command);
    EXPECT_EQ(e[1].name, u"reset now");
    EXPECT_EQ(b.props.customProperties(), u"Write\tgain\t3\nCommand\treset now\n\r");

    // A new text replaces the bag.
    b.props.setCustomProperties(u"Command\tgo\n\r");
    // A second text replaces the bag rather than adding to it, so only its one entry remains.
    EXPECT_EQ(b.props.customPropertyBag().entries().size(), 1u);
}

// ---------------------------------------------------------------- property query

TEST(AcqPropertyQuery, TheBaseOffersNothing) {
    // The base query offers no group. Each has-call returns null, and each get-call throws
    // std::bad_cast with the message "bad cast".
    ccAcqPropertyQuery base;
    EXPECT_EQ(base.hasExposureProp(), nullptr);
    EXPECT_EQ(base.hasCustomProp(), nullptr);
    EXPECT_THROW(base.getTriggerProp(), std::bad_cast);
    try {
        base.getStrobeDelayProp();
        ADD_FAILURE() << "no throw";
    } catch (const std::bad_cast& e) {
        EXPECT_STREQ(e.what(), "bad cast");
    }
}

// The fake offers groups 4, 33 and 25, and every has- and get-call asks the module for its group,
// logged as "group <n>". Before a set is handed over, even offered groups give null. Afterwards,
// an offered group gives the set seen through that member's base. A group the module lacks gives
// null from has and std::bad_cast from get.
TEST(AcqPropertyQuery, MembersAreGivenForTheGroupsTheModuleOffers) {
    Bound b;
    b.rig.fifo.groups = {4, 33, 25};
    ccAcqPropertyQuery* q = b.rig.impl->propertyQuery();
    // No set handed over yet: presence null, give null for offered groups.
    EXPECT_EQ(q->hasExposureProp(), nullptr);
    EXPECT_EQ(q->getExposureProp(), nullptr);
    b.rig.impl->setProps(&b.props);
    EXPECT_EQ(q->hasExposureProp(), static_cast<ccExposureProp*>(&b.props));
    EXPECT_EQ(q->getCustomProp(), static_cast<ccCustomProp*>(&b.props));
    EXPECT_EQ(q->getTriggerFilterProp(), static_cast<ccTriggerFilterProp*>(&b.props));
    b.rig.fifo.log.clear();
    // The strobe delay's group 3 is not offered, and both calls ask for it, so group 3 appears
    // twice in the log.
    EXPECT_EQ(q->hasStrobeDelayProp(), nullptr);
    EXPECT_THROW(q->getStrobeDelayProp(), std::bad_cast);
    EXPECT_EQ(b.rig.fifo.log, (std::vector<std::string>{"group 3", "group 3"}));

    // Every pair asks its own group.
    b.rig.fifo.log.clear();
    // Each has-call asks for its own group once. None of 1, 32, 26, 23, 28, 27, 30 or 31 is
    // offered, so all give null.
    EXPECT_EQ(q->hasTriggerProp(), nullptr);
    EXPECT_EQ(q->hasCameraLocationProp(), nullptr);
    EXPECT_EQ(q->hasOffsetClampProp(), nullptr);
    EXPECT_EQ(q->hasAlphaColorProp(), nullptr);
    EXPECT_EQ(q->hasSampleProp(), nullptr);
    EXPECT_EQ(q->hasCameraTestProp(), nullptr);
    EXPECT_EQ(q->hasCdcCameraCalibrationProp(), nullptr);
    EXPECT_EQ(q->hasCameraBandwidthProp(), nullptr);
    EXPECT_EQ(b.rig.fifo.log, (std::vector<std::string>{"group 1", "group 32", "group 26", "group 23", "group 28",
                                                         "group 27", "group 30", "group 31"}));
    // The set is withdrawn from the implementation again.
    b.rig.impl->setProps(nullptr);

    // Without the module's group interface nothing is offered.
    Rig bare({kIdSettings});
    // A rig built with only kIdSettings lacks the group interface, so presence is null and get
    // throws.
    EXPECT_EQ(bare.impl->propertyQuery()->hasExposureProp(), nullptr);
    EXPECT_THROW(bare.impl->propertyQuery()->getExposureProp(), std::bad_cast);
}

// A bound set starts with the module's pool. Setting a new pool sends "pool set", and a null
// handle is refused with the old pool kept.
TEST(AcqPropsMembers, APoolIsHandedToTheModuleAndRefusedPoolsKeepTheOldOne) {
    Bound b;
    const ccPtrHandle<ccPelRootPool> bound = b.props.pelRootPool();
    ASSERT_TRUE(bound);
    b.props.setPelRootPool(cfDefaultPelRootPool());
    EXPECT_EQ(b.rig.records(), std::vector<std::string>{"pool set"});
    EXPECT_TRUE(b.props.pelRootPool());
    EXPECT_THROW(b.props.setPelRootPool({}), ccPelRootPoolProp::BadParams);
    EXPECT_TRUE(b.props.pelRootPool());

    // Without the module's pool interface the bound set holds no pool.
    Bound bare({kIdSettings});
    // With a rig that lacks the pool interface, the bound set holds no pool.
    EXPECT_FALSE(bare.props.pelRootPool());
}
