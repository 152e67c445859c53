// The stored form of the property set, byte for byte: a set with every
// persistent member away from its default is stored and compared with the
// bytes an earlier build stored for the same values
// (tests/acq/fixtures/analog_props_all_changed.bin), and those bytes load
// back into a set that stores them again unchanged.
#include "prop_rig.h"
#include "tests/support/stored_fixture.h"

using namespace proptest;

namespace {

// Every persistent member of an analog set away from its default.
void changeEveryMember(ccAcqProps& p) {
    p.setEnabled(false);
    p.setLowToHigh(false);
    p.setMinTriggerWidth(11e-6);
    p.setMinTriggerPeriod(21e-6);
    p.setTriggerDelay(31e-6);
    p.setIgnoreMissedTrigger(false);
    p.setStrobeEnabled(true);
    p.setStrobePulseDuration(0.0005);
    p.setStrobePolarity(0);
    p.setStrobeDelay(0.0008);
    p.setExposure(0.013);
    p.setSettlingTime(0.35);
    p.setTimeout(6);
    p.setCameraPort(1);
    p.setChargeTransferInterval(0.375);
    p.setHorizontalAdjustment(3.5);
    p.setRoi(ccPelRect(4, 5, 120, 60));
    p.setRoiMode(1);
    p.setSyncModel(ccSyncProp::builtIn(9));
    p.setLightEnabled(1);
    p.setLightBrightFieldPowerRatio(0.3);
    p.setLightPower(0.45);
    p.setLightDelay(0.07);
    p.setAuxLightPort(3);
    p.setAuxLightBrightFieldPowerRatio(0.65);
    p.setAuxLightPower(0.85);
    std::vector<uint8_t> table(256);
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>((i * 7) & 0xFF);
    p.setLut(table, 0);
    p.setContrast(0.15, 0);
    p.setBrightness(0.85, 0);
    p.setFirstPelOffset(0x21);
    p.setResetCounterOnHardwareTrigger(true);
    p.setTestEncoderEnabled(true);
    p.setTestEncoderDirectionPositive(false);
    p.setTriggerFromEncoder(1, 1);
    p.setStepsPerLine(99, 5);
    p.setEncoderPort(1);
    p.setEncoderOffset(-45);
    p.setAcquireDirectionPositive(false);
    p.setUseSingleChannel(true);
    p.setEncoderResolution(2);
    p.setStartAcqOnEncoderCount(600);
    p.setIgnoreBackwardsMotionBetweenAcquires(true);
    p.setIgnoreTooFastEncoder(false);
    p.setClippingEnabled(false);
    p.setLowClip(25);
    p.setHighClip(205);
    p.setOffsetClampMode(1);
    p.setAlphaEnabled(true);
    p.setAlphaValue(5);
    p.setAlphaSecondSwitch(true);
    p.setHighGainMode(1);
    p.setMasterClockFrequency(13.5);
    p.setCameraTestEnabled(true);
    p.setCameraTestPattern(7);
    p.setCameraTestSecondSwitch(true);
    p.setSampleX(2);
    p.setSampleY(2);
    p.setHorizontalReadoutReversed(true);
    p.setVerticalReadoutReversed(false);
    p.setOutlierPixelCorrectionEnabled(true);
    p.setRowColumnCalibrationEnabled(false);
    p.setCameraBandwidth(0.625);
    p.setCustomProperties(u"Write\tGamma\t1.5\nCommand\tReset\n\r");
}

} // namespace

TEST(AcqPropsStoredForm, EveryMemberChangedStoresTheBytesOfTheEarlierLayout) {
    Rig rig;
    ccAnalogAcqProps props;
    props.bind(rig.impl.get());
    changeEveryMember(props);
    const std::vector<uint8_t> bytes = store(props);
    const std::string written(bytes.begin(), bytes.end());
    const std::string fixture = vextest::storedFixture("tests/acq/fixtures/analog_props_all_changed.bin", written);
    ASSERT_FALSE(fixture.empty()) << "the fixture file is missing";
    EXPECT_EQ(written.size(), fixture.size());
    EXPECT_TRUE(written == fixture) << "the stored form differs from the earlier layout";

    // The earlier bytes load into another bound set, which stores them again.
    Rig other;
    ccAnalogAcqProps loaded;
    loaded.bind(other.impl.get());
    load(std::vector<uint8_t>(fixture.begin(), fixture.end()), loaded);
    const std::vector<uint8_t> again = store(loaded);
    EXPECT_TRUE(std::string(again.begin(), again.end()) == fixture);
    props.bind(nullptr);
    loaded.bind(nullptr);
}
