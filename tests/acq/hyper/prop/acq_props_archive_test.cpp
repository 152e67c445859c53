// Archive forms of the property set and its members: round trips onto
// another bound FIFO with every value pushed, the set's and the analog set's
// older layouts, the members' read-only older versions, and newer versions
// refused.
#include <cmath>

#include "prop_rig.h"

using namespace proptest;

// Tests that the acquisition property set, its analog variant and its individual members survive
// the archive, and that loading pushes values to the bound fake FIFO. A test either changes every
// member with changeAll, stores and loads onto another Bound rig, or feeds hand-written member
// bytes through loadRaw (writeSetGroups, writeRoiLayout). The expect helpers then compare getters
// in the set's version groups, and codesSent and the FIFO log check what the target sent. Older
// layouts must read with defaults for fields they lack, and newer versions must throw
// UnknownVersion. The macro registers proptest::RawBody as a persistent type under the given
// string name.
CC_REGISTER_PERSISTENT(proptest::RawBody, "vextest::RawPropBody");

namespace {

// Every persistent member away from its default (valid on the fake).
void changeAll(ccAcqProps& p) {
    // The set starts enabled; writing false here lets the first test show that the archived enable
    // switch comes from the implementation rather than from this value.
    p.setEnabled(false);
    p.setLowToHigh(false);
    p.setMinTriggerWidth(10e-6);
    p.setMinTriggerPeriod(20e-6);
    p.setTriggerDelay(30e-6);
    p.setIgnoreMissedTrigger(false);
    p.setStrobeEnabled(true);
    p.setStrobePulseDuration(0.0004);
    p.setStrobePolarity(0);
    p.setStrobeDelay(0.0007);
    p.setExposure(0.012);
    p.setSettlingTime(0.3);
    p.setTimeout(5);
    p.setCameraPort(1);
    p.setChargeTransferInterval(0.125);
    p.setHorizontalAdjustment(2.5);
    p.setRoi(ccPelRect(2, 3, 100, 50));
    p.setRoiMode(1);
    p.setSyncModel(ccSyncProp::builtIn(7));
    p.setLightBrightFieldPowerRatio(0.2);
    p.setLightPower(0.4);
    p.setLightDelay(0.06);
    p.setAuxLightPort(2);
    p.setAuxLightBrightFieldPowerRatio(0.6);
    p.setAuxLightPower(0.8);
    // The table runs downward, so table[0] is 255 and table[255] is 0, which differs from an
    // identity ramp in every entry except none.
    std::vector<uint8_t> table(256);
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(255 - i);
    // Only table index 1 is replaced; the other tables keep their previous contents.
    p.setLut(table, 1);
    // Contrast changes on channels 0 and 1 and brightness on channel 2, so each comparison loop
    // sees at least one changed value per kind.
    p.setContrast(0.1, 0);
    p.setContrast(0.2, 1);
    p.setBrightness(0.9, 2);
    p.setFirstPelOffset(0x11);
    p.setResetCounterOnHardwareTrigger(true);
    p.setTestEncoderEnabled(true);
    p.setTestEncoderDirectionPositive(false);
    p.setTriggerFromEncoder(0, 1);
    p.setStepsPerLine(77, 9);
    p.setEncoderPort(1);
    p.setEncoderOffset(-40);
    p.setAcquireDirectionPositive(false);
    p.setUseSingleChannel(true);
    p.setEncoderResolution(3);
    p.setStartAcqOnEncoderCount(500);
    p.setIgnoreBackwardsMotionBetweenAcquires(true);
    p.setIgnoreTooFastEncoder(false);
    p.setClippingEnabled(false);
    p.setLowClip(20);
    p.setHighClip(200);
    p.setOffsetClampMode(2);
    p.setAlphaEnabled(true);
    p.setAlphaValue(4);
    p.setAlphaSecondSwitch(true);
    p.setHighGainMode(1);
    p.setMasterClockFrequency(12.5);
    p.setCameraTestEnabled(true);
    p.setCameraTestPattern(6);
    p.setCameraTestSecondSwitch(true);
    p.setSampleX(2);
    p.setSampleY(4);
    p.setHorizontalReadoutReversed(true);
    p.setVerticalReadoutReversed(true);
    p.setOutlierPixelCorrectionEnabled(true);
    p.setRowColumnCalibrationEnabled(false);
    p.setCameraBandwidth(0.75);
}

// Members by the set's version groups, compared value by value.
void expectGroup0(const ccAcqProps& a, const ccAcqProps& b) {
    // The enable flag is not compared: the archive carries it as the source's implementation
    // reports it, which differs from the false set by changeAll.
    EXPECT_EQ(a.lowToHigh(), b.lowToHigh());
    EXPECT_EQ(a.strobeEnabled(), b.strobeEnabled());
    EXPECT_EQ(a.strobePulseDuration(), b.strobePulseDuration());
    EXPECT_EQ(a.strobePolarity(), b.strobePolarity());
    EXPECT_EQ(a.exposure(), b.exposure());
    EXPECT_EQ(a.timeout(), b.timeout());
    EXPECT_EQ(a.cameraPort(), b.cameraPort());
    EXPECT_EQ(a.chargeTransferInterval(), b.chargeTransferInterval());
    EXPECT_EQ(a.horizontalAdjustment(), b.horizontalAdjustment());
    EXPECT_EQ(a.roi(), b.roi());
    EXPECT_EQ(a.roiMode(), b.roiMode());
    EXPECT_EQ(a.syncModel(), b.syncModel());
    EXPECT_EQ(a.lightBrightFieldPowerRatio(), b.lightBrightFieldPowerRatio());
    EXPECT_EQ(a.lightPower(), b.lightPower());
    EXPECT_EQ(a.lightDelay(), b.lightDelay());
    EXPECT_EQ(a.auxLightPort(), b.auxLightPort());
    EXPECT_EQ(a.auxLightBrightFieldPowerRatio(), b.auxLightBrightFieldPowerRatio());
    EXPECT_EQ(a.auxLightPower(), b.auxLightPower());
}

// Compares the eight members that an analog version 0 stream writes a second time: lookup tables,
// contrast and brightness, first pel offset, encoder control, encoder, clipping, alpha and digital
// camera control.
void expectAnalogEight(const ccAcqProps& a, const ccAcqProps& b) {
    // The loops run to a's counts, so b is assumed to hold at least as many tables and channels;
    // any extra ones in b go unchecked.
    for (int32_t i = 0; i < a.lutTables(); ++i) EXPECT_EQ(a.lut(i), b.lut(i)) << i;
    for (int32_t c = 0; c < a.numContrastChannels(); ++c) {
        EXPECT_EQ(a.contrast(c), b.contrast(c)) << c;
        EXPECT_EQ(a.brightness(c), b.brightness(c)) << c;
    }
    EXPECT_EQ(a.firstPelOffset(), b.firstPelOffset());
    EXPECT_EQ(a.resetCounterOnHardwareTrigger(), b.resetCounterOnHardwareTrigger());
    EXPECT_EQ(a.testEncoderEnabled(), b.testEncoderEnabled());
    EXPECT_EQ(a.testEncoderDirectionPositive(), b.testEncoderDirectionPositive());
    EXPECT_EQ(a.triggerFromEncoderA(), b.triggerFromEncoderA());
    EXPECT_EQ(a.triggerFromEncoderB(), b.triggerFromEncoderB());
    EXPECT_EQ(a.stepsPerLine(), b.stepsPerLine());
    EXPECT_EQ(a.stepsPerLineSixteenths(), b.stepsPerLineSixteenths());
    EXPECT_EQ(a.encoderPort(), b.encoderPort());
    EXPECT_EQ(a.encoderOffset(), b.encoderOffset());
    EXPECT_EQ(a.acquireDirectionPositive(), b.acquireDirectionPositive());
    EXPECT_EQ(a.useSingleChannel(), b.useSingleChannel());
    EXPECT_EQ(a.encoderResolution(), b.encoderResolution());
    EXPECT_EQ(a.startAcqOnEncoderCount(), b.startAcqOnEncoderCount());
    EXPECT_EQ(a.ignoreBackwardsMotionBetweenAcquires(), b.ignoreBackwardsMotionBetweenAcquires());
    EXPECT_EQ(a.ignoreTooFastEncoder(), b.ignoreTooFastEncoder());
    EXPECT_EQ(a.clippingEnabled(), b.clippingEnabled());
    EXPECT_EQ(a.lowClip(), b.lowClip());
    EXPECT_EQ(a.highClip(), b.highClip());
    EXPECT_EQ(a.alphaEnabled(), b.alphaEnabled());
    EXPECT_EQ(a.alphaValue(), b.alphaValue());
    EXPECT_EQ(a.alphaSecondSwitch(), b.alphaSecondSwitch());
    EXPECT_EQ(a.highGainMode(), b.highGainMode());
    EXPECT_EQ(a.masterClockFrequency(), b.masterClockFrequency());
}

// Group 1 matches the members writeSetGroups adds at version 1. Of those members, only the overrun
// callback has no value compared here.
void expectGroup1(const ccAcqProps& a, const ccAcqProps& b) {
    expectAnalogEight(a, b);
    EXPECT_EQ(a.settlingTime(), b.settlingTime());
    EXPECT_EQ(a.strobeDelay(), b.strobeDelay());
}

// Group 2 covers the offset clamp, trigger filter, camera test, sample and readout direction
// members written at version 2.
void expectGroup2(const ccAcqProps& a, const ccAcqProps& b) {
    EXPECT_EQ(a.offsetClampMode(), b.offsetClampMode());
    EXPECT_EQ(a.minTriggerWidth(), b.minTriggerWidth());
    EXPECT_EQ(a.minTriggerPeriod(), b.minTriggerPeriod());
    EXPECT_EQ(a.triggerDelay(), b.triggerDelay());
    EXPECT_EQ(a.ignoreMissedTrigger(), b.ignoreMissedTrigger());
    EXPECT_EQ(a.cameraTestEnabled(), b.cameraTestEnabled());
    EXPECT_EQ(a.cameraTestPattern(), b.cameraTestPattern());
    EXPECT_EQ(a.cameraTestSecondSwitch(), b.cameraTestSecondSwitch());
    EXPECT_EQ(a.sampleX(), b.sampleX());
    EXPECT_EQ(a.sampleY(), b.sampleY());
    EXPECT_EQ(a.horizontalReadoutReversed(), b.horizontalReadoutReversed());
    EXPECT_EQ(a.verticalReadoutReversed(), b.verticalReadoutReversed());
}

// Version 3 adds the camera calibration member with its two flags, and version 4 adds the
// bandwidth member.
void expectGroups3And4(const ccAcqProps& a, const ccAcqProps& b) {
    EXPECT_EQ(a.outlierPixelCorrectionEnabled(), b.outlierPixelCorrectionEnabled());
    EXPECT_EQ(a.rowColumnCalibrationEnabled(), b.rowColumnCalibrationEnabled());
    EXPECT_EQ(a.cameraBandwidth(), b.cameraBandwidth());
}

// Collecting into a set drops repeats and order, so callers check which codes were pushed, not how
// often or in what sequence.
std::set<int32_t> codesSent(const Rig& rig) {
    std::set<int32_t> codes;
    for (const auto& r : rig.fifo.records) codes.insert(r.code);
    return codes;
}

// Writes set-level version `version` of a set: the members of that version's
// groups, each at its newest version.
void writeSetGroups(ccArchive& ar, ccAcqProps& from, uint8_t version) {
    // The set's own version byte is not written here; callers supply it. Members follow in the
    // order the set reads them, and each early return stops after that version's last group. For
    // example, version 2 writes 12 + 11 + 5 = 28 members and stops before the calibration member.
    writeMember<ccTriggerProp>(ar, from);
    writeMember<ccStrobeProp>(ar, from);
    writeMember<ccExposureProp>(ar, from);
    writeMember<ccTimeoutProp>(ar, from);
    writeMember<ccCameraPortProp>(ar, from);
    writeMember<ccMovePartCallbackProp>(ar, from);
    writeMember<ccCompleteCallbackProp>(ar, from);
    writeMember<ccCtiProp>(ar, from);
    writeMember<ccHorizAdjustProp>(ar, from);
    writeMember<ccRoiProp>(ar, from);
    writeMember<ccSyncProp>(ar, from);
    writeMember<ccLightProp>(ar, from);
    if (version < 1) return;
    writeMember<cc8BitInputLutProp>(ar, from);
    writeMember<ccContrastBrightnessProp>(ar, from);
    writeMember<ccFirstPelOffsetProp>(ar, from);
    writeMember<ccEncoderControlProp>(ar, from);
    writeMember<ccEncoderProp>(ar, from);
    writeMember<ccClippingProp>(ar, from);
    writeMember<ccAlphaColorProp>(ar, from);
    writeMember<ccDigitalCameraControlProp>(ar, from);
    writeMember<ccSettlingTimeProp>(ar, from);
    writeMember<ccOverrunCallbackProp>(ar, from);
    writeMember<ccStrobeDelayProp>(ar, from);
    if (version < 2) return;
    writeMember<ccOffsetClampProp>(ar, from);
    writeMember<ccTriggerFilterProp>(ar, from);
    writeMember<ccCameraTestProp>(ar, from);
    writeMember<ccSampleProp>(ar, from);
    writeMember<ccReadoutDirectionProp>(ar, from);
    if (version < 3) return;
    writeMember<ccCdcCameraCalibrationProp>(ar, from);
    if (version < 4) return;
    writeMember<ccCameraBandwidthProp>(ar, from);
}

} // namespace

// Round trip of a whole set between two separately bound rigs: every value must reach the target's
// getters and its FIFO.
TEST(AcqPropsArchive, ASetRestoredOntoAnotherFifoPushesEveryValue) {
    Bound source;
    changeAll(source.props);
    // store runs while the source is bound, so values read through the implementation, such as the
    // enable switch, are what gets written.
    const auto bytes = store(source.props);

    Bound target;
    // Loading onto a bound target pushes each restored value to its FIFO. That is why the target's
    // records, and not the source's, are checked.
    load(bytes, target.props);
    expectGroup0(source.props, target.props);
    expectGroup1(source.props, target.props);
    expectGroup2(source.props, target.props);
    expectGroups3And4(source.props, target.props);
    // The enable switch is archived as the source's implementation reads it
    // (the fake answers 1).
    const std::set<int32_t> expected = {
        1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 1014, 1015, 1016,
        1017, 1018, 1019, 1020, 2001, 2002, 2003, 2004, 2006, 2007, 3001, 3002, 3003, 3004, 3005, 3006, 3007,
        3008, 3009, 3010, 3011, 5000, 5001, 5002, 5003, 5004, 5005, 5006, 5007, 5009, 5010, 5011, 6000, 6001,
        6002, 6003, 6006, 8022, 9011, 9012};
    // The expected set leaves out some numbers inside each range, so a code that appears by
    // mistake fails the test as surely as a missing one.
    EXPECT_EQ(codesSent(target.rig), expected);
    // The region line carries 98 and 47 for the rectangle (2, 3, 100, 50), that is 100 - 2 and 50
    // - 3. The steps and encoder-trigger lines echo the values passed to setStepsPerLine and
    // setTriggerFromEncoder.
    for (const char* line : {"trigger enable 1", "roi 2 3 98 47", "steps 77 9", "encoder trigger 0 1", "lut 0 256 1"})
        EXPECT_NE(std::find(target.rig.fifo.log.begin(), target.rig.fifo.log.end(), line), target.rig.fifo.log.end())
            << line;

}

// The analog set is bound to its own rigs and compared through the same group helpers, so its
// layout must restore every member the plain set restores.
TEST(AcqPropsArchive, AnAnalogSetRoundTripRestoresEveryMember) {
    Rig from, to;
    ccAnalogAcqProps a, b;
    a.bind(from.impl.get());
    b.bind(to.impl.get());
    changeAll(a);
    load(store(a), b);
    expectGroup0(a, b);
    expectGroup1(a, b);
    expectGroup2(a, b);
    expectGroups3And4(a, b);
    // Both sets are detached from the rig implementations before the test ends.
    a.bind(nullptr);
    b.bind(nullptr);
}

TEST(AcqPropsArchive, OlderSetVersionsRestoreOnlyTheirGroups) {
    // Each pass writes only the groups that exist at that set version, then checks that later
    // groups keep the target's prior values.
    for (uint8_t version = 0; version <= 4; ++version) {
        Bound from, to;
        ccAcqProps& source = from.props;
        ccAcqProps& target = to.props;
        changeAll(source);
        // These target values differ from both the source's values and the defaults, so a check
        // can tell a restored field from one left alone. For example, at version 1 settlingTime
        // becomes 0.3, while offsetClampMode stays 1 and cameraBandwidth stays 0.25.
        target.setExposure(0.5);
        target.setSettlingTime(7);
        target.setOffsetClampMode(1);
        target.setRowColumnCalibrationEnabled(false);
        target.setCameraBandwidth(0.25);
        loadRaw<ccAcqProps>(version, [&](ccArchive& ar) { writeSetGroups(ar, source, version); }, target);
        EXPECT_EQ(target.exposure(), source.exposure()) << int(version);
        EXPECT_EQ(target.settlingTime(), version >= 1 ? source.settlingTime() : 7) << int(version);
        EXPECT_EQ(target.offsetClampMode(), version >= 2 ? source.offsetClampMode() : 1) << int(version);
        // changeAll turns outlier correction on, so the target reports true exactly when the
        // version-3 calibration member was read.
        EXPECT_EQ(target.outlierPixelCorrectionEnabled(), version >= 3) << int(version);
        EXPECT_EQ(target.cameraBandwidth(), version >= 4 ? source.cameraBandwidth() : 0.25) << int(version);
        if (version >= 1) expectGroup1(source, target);
        if (version >= 2) expectGroup2(source, target);
        expectGroup0(source, target);
    }
}

// An analog version 0 stream holds a full version-4 set followed by the eight analog members
// again. The second copy must win for those eight.
TEST(AcqPropsArchive, AnAnalogVersionZeroReadsTheEightMembersAgain) {
    Bound firstRig, secondRig;
    ccAcqProps& first = firstRig.props;
    ccAcqProps& second = secondRig.props;
    changeAll(first);
    // These values differ from both first's values and the defaults. For example, an all-42 table
    // cannot be confused with first's downward ramp or with an identity table.
    second.setLut(std::vector<uint8_t>(256, 42));
    second.setContrast(0.33);
    second.setFirstPelOffset(3);
    second.setResetCounterOnHardwareTrigger(false);
    second.setStepsPerLine(9, 1);
    second.setLowClip(1);
    second.setAlphaValue(77);
    second.setMasterClockFrequency(6);
    Rig targetRig;
    ccAnalogAcqProps target;
    target.bind(targetRig.impl.get());
    loadRaw<ccAnalogAcqProps>(
        0,
        [&](ccArchive& ar) {
            // The headers are written by hand here: set version 4, then analog version 0, ahead of
            // the set body.
            uint8_t setVersion = 4, persistentVersion = 0;
            ar.archive(setVersion).archive(persistentVersion);
            writeSetGroups(ar, first, 4);
            writeMember<cc8BitInputLutProp>(ar, second);
            writeMember<ccContrastBrightnessProp>(ar, second);
            writeMember<ccFirstPelOffsetProp>(ar, second);
            writeMember<ccEncoderControlProp>(ar, second);
            writeMember<ccEncoderProp>(ar, second);
            writeMember<ccClippingProp>(ar, second);
            writeMember<ccAlphaColorProp>(ar, second);
            writeMember<ccDigitalCameraControlProp>(ar, second);
        },
        target, false);
    // The eight members match second, not first, which shows the repeated copy was applied after
    // the set's own.
    expectAnalogEight(second, target);
    expectGroup0(first, target);
    expectGroup2(first, target);
    EXPECT_EQ(target.settlingTime(), first.settlingTime());
    target.bind(nullptr);
}

// Each loader refuses a version one above or beyond the highest it reads. The set reads up to 4,
// the analog set up to 1, exposure up to 0, and the encoder up to 5. A null writer works because
// the version check throws before any body is read.
TEST(AcqPropsArchive, NewerVersionsAreRefused) {
    ccAcqProps props;
    EXPECT_THROW(loadRaw<ccAcqProps>(5, nullptr, props), ccArchive::UnknownVersion);
    ccAnalogAcqProps analog;
    EXPECT_THROW(loadRaw<ccAnalogAcqProps>(2, nullptr, analog), ccArchive::UnknownVersion);
    ccExposureProp exposure;
    EXPECT_THROW(loadRaw<ccExposureProp>(1, nullptr, exposure), ccArchive::UnknownVersion);
    ccEncoderProp encoder;
    EXPECT_THROW(loadRaw<ccEncoderProp>(6, nullptr, encoder), ccArchive::UnknownVersion);

    // A newer member inside a set stops the restore there: earlier members stay applied.
    Bound b;
    // The source is unbound; it only supplies values for the two members written before the bad
    // one.
    ccAcqProps source;
    source.setStrobeEnabled(true);
    try {
        loadRaw<ccAcqProps>(
            4,
            [&](ccArchive& ar) {
                writeMember<ccTriggerProp>(ar, source);
                writeMember<ccStrobeProp>(ar, source);
                // This byte sits where the exposure member's version is read; 1 is above the
                // version 0 that exposure accepts.
                uint8_t newer = 1;
                ar.archive(newer);
                double v = 1;
                ar.archive(v);
            },
            b.props);
        ADD_FAILURE() << "no throw";
    } catch (const ccArchive::UnknownVersion& e) {
        // The exception message names the member class whose version was refused.
        EXPECT_NE(std::string(e.what()).find("ccExposureProp"), std::string::npos) << e.what();
    }
    // The strobe member, read before the failure, keeps its restored value, while exposure stays
    // at 0.00002 and ignores the 1 in the stream.
    EXPECT_TRUE(b.props.strobeEnabled());
    EXPECT_EQ(b.props.exposure(), 0.00002);
}

// Each block feeds a member a version-0 or version-1 body and checks how missing or differently
// typed fields are read.
TEST(AcqPropsArchive, MemberOlderVersionsReadAsTheyWere) {
    {
        ccStrobeDelayProp p;
        // Version 0 stores the delay as whole microseconds: 250 becomes 0.00025 seconds.
        loadRaw<ccStrobeDelayProp>(0, [](ccArchive& ar) { uint32_t us = 250; ar.archive(us); }, p);
        EXPECT_DOUBLE_EQ(p.strobeDelay(), 0.00025);
    }
    {
        ccTriggerFilterProp p;
        p.setIgnoreMissedTrigger(false);
        // Version 0 holds only width, period and delay; the missed-trigger flag reads as true even
        // though it was set false beforehand.
        loadRaw<ccTriggerFilterProp>(0, [](ccArchive& ar) {
            double w = 4e-6, per = 1e-3, d = 2e-3;
            ar.archive(w).archive(per).archive(d);
        }, p);
        EXPECT_TRUE(p.ignoreMissedTrigger());
        EXPECT_EQ(p.minTriggerWidth(), 4e-6);
        EXPECT_EQ(p.minTriggerPeriod(), 1e-3);
        EXPECT_EQ(p.triggerDelay(), 2e-3);
    }
    {
        ccAlphaColorProp p;
        p.setAlphaEnabled(true);
        // Version 0 holds the value and the second switch but no enable flag, so alpha reads as
        // disabled after being enabled.
        loadRaw<ccAlphaColorProp>(0, [](ccArchive& ar) {
            int32_t v = 21;
            uint8_t second = 1;
            ar.archive(v).archive(second);
        }, p);
        EXPECT_FALSE(p.alphaEnabled());
        EXPECT_EQ(p.alphaValue(), 21);
        EXPECT_TRUE(p.alphaSecondSwitch());
    }
    {
        ccSyncProp p;
        p.setSyncModel(ccSyncProp::builtIn(3));
        // The version-0 integer is read and discarded, and the model resets to the default.
        loadRaw<ccSyncProp>(0, [](ccArchive& ar) { int32_t ignored = 9; ar.archive(ignored); }, p);
        EXPECT_EQ(p.syncModel(), ccSyncProp::defaultModel());
        // Version 1: an unknown code reads as "Default".
        p.setSyncModel(ccSyncProp::builtIn(3));
        loadRaw<ccSyncProp>(1, [](ccArchive& ar) { uint32_t code = 99; ar.archive(code); }, p);
        EXPECT_EQ(p.syncModel(), ccSyncProp::defaultModel());
    }
    {
        // Version 0 has the rectangle with its own version byte but no mode, so the mode reads as
        // 0.
        ccRoiProp p;
        loadRaw<ccRoiProp>(0, [](ccArchive& ar) {
            uint8_t rectVersion = 0;
            int32_t l = 1, t = 2, r = 3, b = 4;
            ar.archive(rectVersion).archive(l).archive(t).archive(r).archive(b);
        }, p);
        EXPECT_EQ(p.roi(), ccPelRect(1, 2, 3, 4));
        EXPECT_EQ(p.roiMode(), 0);
    }
    {
        ccEncoderProp p;
        p.setStepsPerLine(5, 7);
        p.setUseSingleChannel(true);
        // Version 0 has a single trigger flag, which maps to encoder A = 1 and B = 0, and has no
        // sixteenths, which read as 0.
        loadRaw<ccEncoderProp>(0, [](ccArchive& ar) {
            uint8_t on = 1, positive = 0, trigger = 1, acquire = 0;
            int32_t steps = 12, port = 1, offset = 3;
            ar.archive(on).archive(positive).archive(trigger).archive(steps).archive(port).archive(offset).archive(acquire);
        }, p);
        EXPECT_TRUE(p.testEncoderEnabled());
        EXPECT_FALSE(p.testEncoderDirectionPositive());
        EXPECT_EQ(p.triggerFromEncoderA(), 1);
        EXPECT_EQ(p.triggerFromEncoderB(), 0);
        EXPECT_EQ(p.stepsPerLine(), 12);
        EXPECT_EQ(p.stepsPerLineSixteenths(), 0);
        EXPECT_EQ(p.encoderPort(), 1);
        EXPECT_EQ(p.encoderOffset(), 3);
        EXPECT_FALSE(p.acquireDirectionPositive());
        EXPECT_TRUE(p.useSingleChannel()); // not in version 0
    }
}

// A version-4 encoder body carries resolution and start count, which must be kept. The codes show
// which values reached the FIFO: 5009 is pushed, while 5008 and 5011 are not.
TEST(AcqPropsArchive, EncoderVersionFourKeepsTheResolutionWithoutSendingIt) {
    Rig rig;
    ccEncoderProp encoder;
    encoder.bind(rig.impl.get());
    loadRaw<ccEncoderProp>(4, [&](ccArchive& ar) {
        // Field order is fixed by the reader. The enable, direction and three trigger bytes come
        // first, then steps and sixteenths, port, offset, the acquire and single-channel bytes,
        // resolution, start count, and the backwards-motion byte.
        uint8_t on = 0, positive = 1, either = 1, a = 1, bb = 0, acquire = 1, single = 0, backwards = 1;
        int32_t steps = 3, sixteenths = 2, port = 0, offset = 0, resolution = 9, start = 17;
        ar.archive(on).archive(positive).archive(either).archive(a).archive(bb).archive(steps).archive(sixteenths);
        ar.archive(port).archive(offset).archive(acquire).archive(single).archive(resolution).archive(start).archive(backwards);
    }, encoder);
    EXPECT_EQ(encoder.encoderResolution(), 9);
    EXPECT_EQ(encoder.startAcqOnEncoderCount(), 17);
    EXPECT_EQ(encoder.stepsPerLineSixteenths(), 2);
    EXPECT_TRUE(encoder.ignoreBackwardsMotionBetweenAcquires());
    // No too-fast-encoder field is written at version 4, yet it reads true.
    EXPECT_TRUE(encoder.ignoreTooFastEncoder());
    const auto codes = codesSent(rig);
    EXPECT_EQ(codes.count(5008), 0u);
    EXPECT_EQ(codes.count(5009), 1u);
    EXPECT_EQ(codes.count(5011), 0u);
}

// Lookup-table member layouts by version, on both bound and unbound members.
TEST(AcqPropsArchive, LookupTableVersions) {
    std::vector<uint8_t> ones(256, 1), twos(256, 2);
    {
        // Version 0: one table for every table.
        Rig rig;
        cc8BitInputLutProp lut;
        lut.bind(rig.impl.get());
        // A single 256-byte block is copied into all three tables of the bound implementation,
        // giving one log line per table index 0 to 2.
        loadRaw<cc8BitInputLutProp>(0, [&](ccArchive& ar) { ar.archiveBlock(ones.data(), 256); }, lut);
        for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(lut.lut(i), ones) << i;
        EXPECT_EQ(rig.records(), (std::vector<std::string>{"lut 1 256 0", "lut 1 256 1", "lut 1 256 2"}));
    }
    {
        // Version 1, two equal tables: a single table stays single.
        cc8BitInputLutProp p;
        // The member is unbound here, so the table count comes from the stream alone.
        loadRaw<cc8BitInputLutProp>(1, [&](ccArchive& ar) {
            ar.archiveBlock(twos.data(), 256);
            ar.archiveBlock(twos.data(), 256);
        }, p);
        EXPECT_EQ(p.lutTables(), 1);
        EXPECT_EQ(p.lut(0), twos);
        // Two different tables make two.
        loadRaw<cc8BitInputLutProp>(1, [&](ccArchive& ar) {
            ar.archiveBlock(ones.data(), 256);
            ar.archiveBlock(twos.data(), 256);
        }, p);
        EXPECT_EQ(p.lutTables(), 2);
        EXPECT_EQ(p.lut(0), ones);
        EXPECT_EQ(p.lut(1), twos);
    }
    {
        // Version 2 counts must match the bound implementation (256 x 3).
        Rig rig;
        cc8BitInputLutProp lut;
        lut.bind(rig.impl.get());
        // Version 2 writes entry and table counts, then the bytes. 512 entries do not match the
        // bound 256 x 3, so the load throws BadParams, the size stays 256 and nothing is sent.
        EXPECT_THROW(loadRaw<cc8BitInputLutProp>(2, [&](ccArchive& ar) {
            int32_t entries = 512, tables = 3;
            ar.archive(entries).archive(tables);
            std::vector<uint8_t> bytes(512 * 3, 5);
            ar.archiveBlock(bytes.data(), bytes.size());
        }, lut), cc8BitInputLutProp::BadParams);
        EXPECT_EQ(lut.lutEntries(), 256);
        EXPECT_TRUE(rig.records().empty());
        // Matching counts restore every table.
        loadRaw<cc8BitInputLutProp>(2, [&](ccArchive& ar) {
            int32_t entries = 256, tables = 3;
            ar.archive(entries).archive(tables);
            std::vector<uint8_t> bytes(256 * 3, 6);
            ar.archiveBlock(bytes.data(), bytes.size());
        }, lut);
        EXPECT_EQ(lut.lut(2), std::vector<uint8_t>(256, 6));
        EXPECT_EQ(rig.records(), (std::vector<std::string>{"lut 6 256 0", "lut 6 256 1", "lut 6 256 2"}));
    }
    {
        // A count the stream cannot hold is refused before anything is allocated.
        cc8BitInputLutProp p;
        // 0x10000000 entries times 0x40 tables is 2^34 bytes, far more than the stream holds after
        // its two counts. The read ends with Eof, and the entry count stays 256.
        EXPECT_THROW(loadRaw<cc8BitInputLutProp>(2, [&](ccArchive& ar) {
            int32_t entries = 0x10000000, tables = 0x40;
            ar.archive(entries).archive(tables);
        }, p), ccArchive::Eof);
        EXPECT_EQ(p.lutEntries(), 256);
        // Tables of no entries hold no bytes, so any count of them is
        // restored without storage (two billion of them would not fit).
        loadRaw<cc8BitInputLutProp>(2, [&](ccArchive& ar) {
            int32_t entries = 0, tables = 0x7FFFFFFF;
            ar.archive(entries).archive(tables);
        }, p);
        EXPECT_EQ(p.lutEntries(), 0);
        EXPECT_EQ(p.lutTables(), 0x7FFFFFFF);
        EXPECT_TRUE(p.lut(0x7FFFFFFE).empty());
        EXPECT_THROW(p.setLut({1}, 7), cc8BitInputLutProp::BadParams);
        // Sized again, the tables are identity ramps once more.
        p.setLutSize(256, 2);
        EXPECT_EQ(p.lut(1)[200], 200);
    }
}

// Contrast and brightness version 2 store every channel. Untouched channels carry 0.5 and are
// pushed as well.
TEST(AcqPropsArchive, ContrastVersionTwoHoldsEveryChannel) {
    Rig from, to;
    ccContrastBrightnessProp source, target;
    source.bind(from.impl.get());
    target.bind(to.impl.get());
    // Clearing the target's log beforehand means the records compared below come from the load
    // alone.
    to.fifo.log.clear();
    source.setContrast(0.1, 0);
    source.setBrightness(0.8, 2);
    load(store(source), target);
    EXPECT_EQ(target.contrast(0), 0.1);
    EXPECT_EQ(target.contrast(1), 0.5);
    EXPECT_EQ(target.brightness(2), 0.8);
    // Records go channel by channel, contrast then brightness. 1019 carries the contrast, as the
    // 0.1 on channel 0 shows, and 1020 carries the brightness, as the 0.8 on channel 2 shows.
    EXPECT_EQ(to.records(), (std::vector<std::string>{"set 1019 0 0.1", "set 1020 0 0.5", "set 1019 1 0.5",
                                                      "set 1020 1 0.5", "set 1019 2 0.5", "set 1020 2 0.8"}));
    ccContrastBrightnessProp p;
    // A version-2 body with a channel count of 0 is refused with BadParams.
    EXPECT_THROW(loadRaw<ccContrastBrightnessProp>(2, [](ccArchive& ar) { int32_t n = 0; ar.archive(n); }, p),
                 ccContrastBrightnessProp::BadParams);
}

TEST(AcqPropsArchive, CustomPropertiesAloneWriteTheirText) {
    ccCustomProp a, b;
    // The text mixes tabs, newlines and a trailing carriage return. Both the raw text and the
    // parsed bag entries must come back equal.
    a.setCustomProperties(u"Write\tx\t1\nCommand\tgo\n\r");
    load(store(a), b);
    EXPECT_EQ(b.customProperties(), a.customProperties());
    EXPECT_EQ(b.customPropertyBag().entries(), a.customPropertyBag().entries());
}

// The region of interest is stored as the rectangle in its own archive form
// (a version byte 0, then left, top, right, bottom), then the mode.
namespace {

// Writes the region member's stored layout by hand.
void writeRoiLayout(ccArchive& ar, uint8_t rectVersion, int32_t l, int32_t t, int32_t r, int32_t b, int32_t mode) {
    // Member version 1 is written first, then the rectangle's version byte, its four edges, and
    // finally the mode.
    uint8_t memberVersion = 1;
    ar.archive(memberVersion).archive(rectVersion).archive(l).archive(t).archive(r).archive(b).archive(mode);
}

} // namespace

TEST(AcqPropsArchive, TheRegionIsStoredAsTheRectangleFormThenTheMode) {
    // Written: exactly the rectangle's own form after the member's version.
    ccAcqProps props;
    props.setRoi(ccPelRect(1, 2, 30, 40));
    ccMemoryOutArchive written;
    writeMember<ccRoiProp>(written, props);
    ccMemoryOutArchive expected;
    writeRoiLayout(expected, 0, 1, 2, 30, 40, 0);
    // The member's output must match the hand layout byte for byte, with mode 0 since none was
    // set.
    EXPECT_EQ(written.finish(), expected.finish());

    // Read alone, from the layout.
    ccRoiProp alone;
    // loadRaw supplies member version 1 itself, so the body starts at the rectangle's version
    // byte.
    loadRaw<ccRoiProp>(1, [](ccArchive& ar) {
        uint8_t rectVersion = 0;
        int32_t l = 1, t = 2, r = 30, b = 40, mode = 0;
        ar.archive(rectVersion).archive(l).archive(t).archive(r).archive(b).archive(mode);
    }, alone);
    EXPECT_EQ(alone.roi(), ccPelRect(1, 2, 30, 40));

    // Read inside a set: the region reaches the module as stored, and the
    // members after it read their own fields.
    Bound from, to;
    changeAll(from.props);
    // A version-0 set whose region member is written by hand with mode 1; the members around it
    // come from changeAll's values.
    loadRaw<ccAcqProps>(0, [&](ccArchive& ar) {
        writeMember<ccTriggerProp>(ar, from.props);
        writeMember<ccStrobeProp>(ar, from.props);
        writeMember<ccExposureProp>(ar, from.props);
        writeMember<ccTimeoutProp>(ar, from.props);
        writeMember<ccCameraPortProp>(ar, from.props);
        writeMember<ccMovePartCallbackProp>(ar, from.props);
        writeMember<ccCompleteCallbackProp>(ar, from.props);
        writeMember<ccCtiProp>(ar, from.props);
        writeMember<ccHorizAdjustProp>(ar, from.props);
        writeRoiLayout(ar, 0, 1, 2, 30, 40, 1);
        writeMember<ccSyncProp>(ar, from.props);
        writeMember<ccLightProp>(ar, from.props);
    }, to.props);
    EXPECT_EQ(to.props.roi(), ccPelRect(1, 2, 30, 40));
    EXPECT_EQ(to.props.roiMode(), 1);
    // The module line carries 29 and 38 for the rectangle (1, 2, 30, 40), that is 30 - 1 and 40 -
    // 2.
    EXPECT_NE(std::find(to.rig.fifo.log.begin(), to.rig.fifo.log.end(), "roi 1 2 29 38"), to.rig.fifo.log.end());
    // Sync and light, read after the hand-written region, match the source, so the region consumed
    // exactly its own bytes.
    EXPECT_EQ(to.props.syncModel(), from.props.syncModel());
    EXPECT_EQ(to.props.lightPower(), from.props.lightPower());
    EXPECT_EQ(to.props.auxLightPower(), from.props.auxLightPower());

    // A rectangle of a newer form is refused.
    ccRoiProp newer;
    // Rectangle version 1 is newer than the 0 the member reads. It is refused, and the region
    // keeps its default empty rectangle.
    EXPECT_THROW(loadRaw<ccRoiProp>(1, [](ccArchive& ar) {
        uint8_t rectVersion = 1;
        int32_t l = 1, t = 2, r = 30, b = 40, mode = 0;
        ar.archive(rectVersion).archive(l).archive(t).archive(r).archive(b).archive(mode);
    }, newer), ccArchive::UnknownVersion);
    EXPECT_EQ(newer.roi(), ccPelRect());
}
