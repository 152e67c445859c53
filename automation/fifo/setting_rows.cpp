#include "automation/fifo/setting_rows.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "acq/fifo/trigger_prop.h"
#include "vexcore/dispids.h"
#include "vexcore/dispids_fifo.h"

namespace vexauto {

namespace {

namespace d = vexcore::dispid;
using T = ceRowType;
using C = ceRowCheck;
using P = ccAnalogAcqProps;
using Q = ccAcqPropertyQuery;

bool light(Q& q) { return q.hasLightProp() != nullptr; }
bool trigger(Q& q) { return q.hasTriggerProp() != nullptr; }
bool always(Q&) { return true; }
bool horiz(Q& q) { return q.hasHorizAdjustProp() != nullptr; }
bool cti(Q& q) { return q.hasCtiProp() != nullptr; }
bool settling(Q& q) { return q.hasSettlingTimeProp() != nullptr; }
bool digital(Q& q) { return q.hasDigitalCameraControlProp() != nullptr; }
bool strobeDelay(Q& q) { return q.hasStrobeDelayProp() != nullptr; }
bool strobe(Q& q) { return q.hasStrobeProp() != nullptr; }
bool bandwidth(Q& q) { return q.hasCameraBandwidthProp() != nullptr; }
bool exposure(Q& q) { return q.hasExposureProp() != nullptr; }
bool filter(Q& q) { return q.hasTriggerFilterProp() != nullptr; }
bool readout(Q& q) { return q.hasReadoutDirectionProp() != nullptr; }
bool calibration(Q& q) { return q.hasCdcCameraCalibrationProp() != nullptr; }
bool clamp(Q& q) { return q.hasOffsetClampProp() != nullptr; }
bool lineScan(Q& q) { return q.hasEncoderControlProp() != nullptr || q.hasEncoderProp() != nullptr; }

constexpr uint32_t kLight = 0x10, kTrigger = 0x20, kHoriz = 0x40, kCti = 0x80, kExposure = 0x100,
                   kStrobe = 0x400, kSettling = 0x2000, kGain = 0x4000, kClock = 0x1000000, kClamp = 0x20000,
                   kReadout = 0x80000, kFilter = 0x100000, kStrobeDelay = 0x200000, kCalibration = 0x400000,
                   kLineScan = 0x800000, kPulse = 0x2000000, kBandwidth = 0x10000000;

// name, bit, dispid, type, check, lo, hi, check after unchanged, scale, prepare, refused on a slave,
// offered, read, push
const ccSettingRow kRows[row::count] = {
    // ---- double
    {u"LightPower", kLight, d::LightPower, T::Double, C::Range, 0, 1, false, 1, true, false, light,
     [](P& p) { return p.lightPower(); }, [](P& p, double v) { p.setLightPower(v); }},
    {u"LightBrightFieldPowerRatio", kLight, d::LightBrightFieldPowerRatio, T::Double, C::Range, 0, 1, false, 1,
     true, false, light, [](P& p) { return p.lightBrightFieldPowerRatio(); },
     [](P& p, double v) { p.setLightBrightFieldPowerRatio(v); }},
    {u"LightDelay", kLight, d::LightDelay, T::Double, C::NonNegative, 0, 0, false, 1000, true, false, light,
     [](P& p) { return p.lightDelay(); }, [](P& p, double v) { p.setLightDelay(v); }},
    {u"AuxLightPower", kLight, d::AuxLightPower, T::Double, C::Range, 0, 1, false, 1, true, false, light,
     [](P& p) { return p.auxLightPower(); }, [](P& p, double v) { p.setAuxLightPower(v); }},
    {u"AuxLightBrightFieldPowerRatio", kLight, d::AuxLightBrightFieldPowerRatio, T::Double, C::Range, 0, 1, false,
     1, true, false, light, [](P& p) { return p.auxLightBrightFieldPowerRatio(); },
     [](P& p, double v) { p.setAuxLightBrightFieldPowerRatio(v); }},
    {u"HorizontalAdjustment", kHoriz, d::HorizontalAdjustment, T::Double, C::NonNegative, 0, 0, false, 1, true,
     false, horiz, [](P& p) { return p.horizontalAdjustment(); },
     [](P& p, double v) { p.setHorizontalAdjustment(v); }},
    {u"ChargeTransferInterval", kCti, d::ChargeTransferInterval, T::Double, C::NonNegative, 0, 0, false, 1, true,
     false, cti, [](P& p) { return p.chargeTransferInterval(); },
     [](P& p, double v) { p.setChargeTransferInterval(v); }},
    {u"Settling Time", kSettling, d::SettlingTime, T::Double, C::NonNegative, 0, 0, false, 1000, true, true,
     settling, [](P& p) { return p.settlingTime(); }, [](P& p, double v) { p.setSettlingTime(v); }},
    {u"MasterClockFrequency", kClock, d::MasterClockFrequency, T::Double, C::Range, 5, 40, true, 1, true, false,
     digital, [](P& p) { return p.masterClockFrequency(); }, [](P& p, double v) { p.setMasterClockFrequency(v); }},
    {u"StrobeDelay", kStrobeDelay, d::StrobeDelay, T::Double, C::None, 0, 0, false, 1000, true, false, strobeDelay,
     [](P& p) { return p.strobeDelay(); }, [](P& p, double v) { p.setStrobeDelay(v); }},
    {u"StrobePulseDuration", kPulse, d::StrobePulseDuration, T::Double, C::NonNegative, 0, 0, false, 1000, true,
     false, strobe, [](P& p) { return p.strobePulseDuration(); },
     [](P& p, double v) { p.setStrobePulseDuration(v); }},
    {u"CameraBandwidth", kBandwidth, d::CameraBandwidth, T::Double, C::Range, 0, 1, false, 1, true, false,
     bandwidth, [](P& p) { return p.cameraBandwidth(); }, [](P& p, double v) { p.setCameraBandwidth(v); }},
    {u"Exposure", kExposure, d::Exposure, T::Double, C::NonNegative, 0, 0, false, 1000, true, false, exposure,
     [](P& p) { return p.exposure(); }, [](P& p, double v) { p.setExposure(v); }},
    {u"MinTriggerWidth", kFilter, d::MinTriggerWidth, T::Double, C::RangeNoText, 0.003, 0.258, false, 1000, true,
     false, filter, [](P& p) { return p.minTriggerWidth(); }, [](P& p, double v) { p.setMinTriggerWidth(v); }},
    {u"MinTriggerPeriod", kFilter, d::MinTriggerPeriod, T::Double, C::RangeNoText, 0, 65.5, false, 1000, true,
     false, filter, [](P& p) { return p.minTriggerPeriod(); }, [](P& p, double v) { p.setMinTriggerPeriod(v); }},
    {u"TriggerDelay", kFilter, d::TriggerDelay, T::Double, C::RangeNoText, 0, 65.5, false, 1000, true, false,
     filter, [](P& p) { return p.triggerDelay(); }, [](P& p, double v) { p.setTriggerDelay(v); }},
    // ---- bool
    {u"LightEnabled", kLight, d::LightEnabled, T::Bool, C::None, 0, 0, false, 1, true, false, light,
     [](P& p) { return p.lightEnabled() != 0 ? 1.0 : 0.0; }, [](P& p, double v) { p.setLightEnabled(v != 0); }},
    // Every FIFO caches its trigger enable; switching it prepares nothing.
    {u"TriggerEnabled", kTrigger, d::TriggerEnabled, T::Bool, C::None, 0, 0, false, 1, false, false, always,
     [](P& p) { return p.ccTriggerProp::enabled() ? 1.0 : 0.0; },
     [](P& p, double v) { p.ccTriggerProp::setEnabled(v != 0); }},
    {u"TriggerLowToHigh", kTrigger, d::TriggerLowToHigh, T::Bool, C::None, 0, 0, false, 1, true, false, trigger,
     [](P& p) { return p.lowToHigh() ? 1.0 : 0.0; }, [](P& p, double v) { p.setLowToHigh(v != 0); }},
    {u"DigitalHighGainSelected", kGain, d::DigitalHighGainSelected, T::Bool, C::None, 0, 0, false, 1, true, false,
     digital, [](P& p) { return p.highGainMode() != 0 ? 1.0 : 0.0; },
     [](P& p, double v) { p.setHighGainMode(v != 0 ? 1 : 0); }},
    {u"StrobeEnabled", kStrobe, d::StrobeEnabled, T::Bool, C::None, 0, 0, false, 1, true, false, strobe,
     [](P& p) { return p.strobeEnabled() ? 1.0 : 0.0; }, [](P& p, double v) { p.setStrobeEnabled(v != 0); }},
    {u"StrobePulsePolarityHigh", kStrobe, d::StrobePulsePolarityHigh, T::Bool, C::None, 0, 0, false, 1, true,
     false, strobe, [](P& p) { return p.strobePolarity() != 0 ? 1.0 : 0.0; },
     [](P& p, double v) { p.setStrobePolarity(v != 0 ? 1 : 0); }},
    {u"HorizontalReadoutReversed", kReadout, d::HorizontalReadoutReversed, T::Bool, C::None, 0, 0, false, 1, true,
     false, readout, [](P& p) { return p.horizontalReadoutReversed() ? 1.0 : 0.0; },
     [](P& p, double v) { p.setHorizontalReadoutReversed(v != 0); }},
    {u"VerticalReadoutReversed", kReadout, d::VerticalReadoutReversed, T::Bool, C::None, 0, 0, false, 1, true,
     false, readout, [](P& p) { return p.verticalReadoutReversed() ? 1.0 : 0.0; },
     [](P& p, double v) { p.setVerticalReadoutReversed(v != 0); }},
    {u"IgnoreMissedTrigger", kFilter, d::IgnoreMissedTrigger, T::Bool, C::None, 0, 0, false, 1, true, false,
     filter, [](P& p) { return p.ignoreMissedTrigger() ? 1.0 : 0.0; },
     [](P& p, double v) { p.setIgnoreMissedTrigger(v != 0); }},
    {u"OutlierPixelCorrectionEnabled", kCalibration, d::OutlierPixelCorrectionEnabled, T::Bool, C::None, 0, 0,
     false, 1, true, false, calibration, [](P& p) { return p.outlierPixelCorrectionEnabled() ? 1.0 : 0.0; },
     [](P& p, double v) { p.setOutlierPixelCorrectionEnabled(v != 0); }},
    {u"RowColumnCalibrationEnabled", kCalibration, d::RowColumnCalibrationEnabled, T::Bool, C::None, 0, 0, false,
     1, true, false, calibration, [](P& p) { return p.rowColumnCalibrationEnabled() ? 1.0 : 0.0; },
     [](P& p, double v) { p.setRowColumnCalibrationEnabled(v != 0); }},
    {u"TestEncoderEnabled", kLineScan, d::TestEncoderEnabled, T::Bool, C::None, 0, 0, false, 1, true, false,
     lineScan, [](P& p) { return p.testEncoderEnabled() ? 1.0 : 0.0; },
     [](P& p, double v) { p.setTestEncoderEnabled(v != 0); }},
    {u"TestEncoderDirectionPositive", kLineScan, d::TestEncoderDirectionPositive, T::Bool, C::None, 0, 0, false, 1,
     true, false, lineScan, [](P& p) { return p.testEncoderDirectionPositive() ? 1.0 : 0.0; },
     [](P& p, double v) { p.setTestEncoderDirectionPositive(v != 0); }},
    {u"AcquireDirectionPositive", kLineScan, d::AcquireDirectionPositive, T::Bool, C::None, 0, 0, false, 1, true,
     false, lineScan, [](P& p) { return p.acquireDirectionPositive() ? 1.0 : 0.0; },
     [](P& p, double v) { p.setAcquireDirectionPositive(v != 0); }},
    {u"ResetCounterOnHardwareTrigger", kLineScan, d::ResetCounterOnHardwareTrigger, T::Bool, C::None, 0, 0, false,
     1, true, false, lineScan, [](P& p) { return p.resetCounterOnHardwareTrigger() ? 1.0 : 0.0; },
     [](P& p, double v) { p.setResetCounterOnHardwareTrigger(v != 0); }},
    {u"UseSingleChannel", kLineScan, d::UseSingleChannel, T::Bool, C::None, 0, 0, false, 1, true, false, lineScan,
     [](P& p) { return p.useSingleChannel() ? 1.0 : 0.0; }, [](P& p, double v) { p.setUseSingleChannel(v != 0); }},
    {u"IgnoreBackwardsMotionBetweenAcquires", kLineScan, d::IgnoreBackwardsMotionBetweenAcquires, T::Bool, C::None,
     0, 0, false, 1, true, false, lineScan,
     [](P& p) { return p.ignoreBackwardsMotionBetweenAcquires() ? 1.0 : 0.0; },
     [](P& p, double v) { p.setIgnoreBackwardsMotionBetweenAcquires(v != 0); }},
    {u"IgnoreTooFastEncoder", kLineScan, d::IgnoreTooFastEncoder, T::Bool, C::None, 0, 0, false, 1, true, false,
     lineScan, [](P& p) { return p.ignoreTooFastEncoder() ? 1.0 : 0.0; },
     [](P& p, double v) { p.setIgnoreTooFastEncoder(v != 0); }},
    // ---- integer (enumerations 0..2 refused without a message)
    {u"OffsetClampMode", kClamp, d::OffsetClampMode, T::Int, C::RangeNoText, 0, 2, true, 1, true, false, clamp,
     [](P& p) { return static_cast<double>(p.offsetClampMode()); },
     [](P& p, double v) { p.setOffsetClampMode(static_cast<int32_t>(v)); }},
    {u"EncoderResolution", kLineScan, d::EncoderResolution, T::Int, C::RangeNoText, 0, 2, true, 1, true, false,
     lineScan,
     [](P& p) {
         const int32_t r = p.encoderResolution();
         return (r == 1 || r == 2) ? static_cast<double>(r) : 0.0;
     },
     [](P& p, double v) { p.setEncoderResolution(static_cast<int32_t>(v)); }},
    {u"StartAcqOnEncoderCount", kLineScan, d::StartAcqOnEncoderCount, T::Int, C::None, 0, 0, false, 1, true, false,
     lineScan, [](P& p) { return static_cast<double>(p.startAcqOnEncoderCount()); },
     [](P& p, double v) { p.setStartAcqOnEncoderCount(static_cast<int32_t>(v)); }},
    {u"EncoderOffset", kLineScan, d::EncoderOffset, T::Int, C::None, 0, 0, false, 1, true, false, lineScan,
     [](P& p) { return static_cast<double>(p.encoderOffset()); },
     [](P& p, double v) { p.setEncoderOffset(static_cast<int32_t>(v)); }},
};

} // namespace

const ccSettingRow& settingRow(int32_t id) { return kRows[id]; }

const char16_t* settingPutMethod(int32_t id) {
    static const std::vector<std::u16string> names = [] {
        std::vector<std::u16string> out;
        for (const ccSettingRow& r : kRows) {
            std::u16string method = u"put_";
            for (const char16_t* c = r.name; *c; ++c)
                if (*c != u' ') method += *c;
            out.push_back(std::move(method));
        }
        return out;
    }();
    return names[static_cast<size_t>(id)].c_str();
}

} // namespace vexauto
