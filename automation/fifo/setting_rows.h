#pragma once
// The FIFO's regular settings as rows of data: one row per property that
// follows the common pattern (its own check, the unchanged test against the
// cache, the library member in the library's units, prepare when
// auto-prepare is on, cache, change event). The FIFO derives its getters,
// setters and binding reads from the rows; the irregular members are written
// by hand (fifo_settings.cpp). One place to add a setting.
#include <cstdint>

#include "acq/hyper/prop/acq_props.h"
#include "acq/hyper/prop/acq_property_query.h"
#include "platform/com/base/types.h"

namespace vexauto {

// Rows by value type. Names are the property names of the interfaces.
#define VEXFIFO_DOUBLE_ROWS(X)                                                                        \
    X(LightPower) X(LightBrightFieldPowerRatio) X(LightDelay) X(AuxLightPower)                        \
    X(AuxLightBrightFieldPowerRatio) X(HorizontalAdjustment) X(ChargeTransferInterval) X(SettlingTime) \
    X(MasterClockFrequency) X(StrobeDelay) X(StrobePulseDuration) X(CameraBandwidth) X(Exposure)      \
    X(MinTriggerWidth) X(MinTriggerPeriod) X(TriggerDelay)
#define VEXFIFO_BOOL_ROWS(X)                                                                          \
    X(LightEnabled) X(TriggerEnabled) X(TriggerLowToHigh) X(DigitalHighGainSelected) X(StrobeEnabled) \
    X(StrobePulsePolarityHigh) X(HorizontalReadoutReversed) X(VerticalReadoutReversed)                \
    X(IgnoreMissedTrigger) X(OutlierPixelCorrectionEnabled) X(RowColumnCalibrationEnabled)            \
    X(TestEncoderEnabled) X(TestEncoderDirectionPositive) X(AcquireDirectionPositive)                 \
    X(ResetCounterOnHardwareTrigger) X(UseSingleChannel) X(IgnoreBackwardsMotionBetweenAcquires)      \
    X(IgnoreTooFastEncoder)
// Integer rows with a cached getter; EncoderOffset's getter reads the member.
#define VEXFIFO_INT_ROWS(X) X(OffsetClampMode) X(EncoderResolution) X(StartAcqOnEncoderCount)
#define VEXFIFO_PUT_ONLY_INT_ROWS(X) X(EncoderOffset)

namespace row {
enum Id : int32_t {
#define VEXFIFO_ROW_ID(N) N,
    VEXFIFO_DOUBLE_ROWS(VEXFIFO_ROW_ID) VEXFIFO_BOOL_ROWS(VEXFIFO_ROW_ID) VEXFIFO_INT_ROWS(VEXFIFO_ROW_ID)
        VEXFIFO_PUT_ONLY_INT_ROWS(VEXFIFO_ROW_ID)
#undef VEXFIFO_ROW_ID
            count
};
} // namespace row

enum class ceRowType : uint8_t { Double, Bool, Int };

// A setter's own check of the value.
enum class ceRowCheck : uint8_t {
    None,
    Range,        // lo..hi, the range message with the name and the bounds
    RangeNoText,  // lo..hi, E_INVALIDARG without a message
    NonNegative,  // >= 0, the "must not be less than" message with the name and 0
};

struct ccSettingRow {
    const char16_t* name; // the property, or the name its message uses
    uint32_t maskBit;     // the interface the row belongs to
    plat::com::DISPID dispid;
    ceRowType type;
    ceRowCheck check;
    double lo, hi;
    bool checkAfterUnchanged; // the check runs after the unbound and unchanged tests
    double scale;             // automation value / scale = library value (1000: milliseconds)
    bool prepare;             // prepare after the push when auto-prepare is on
    bool offMasterOnly;       // refused on a slave FIFO (0x8004E60C)
    // Binding: whether the member is offered, and its current value.
    bool (*offered)(ccAcqPropertyQuery& q);
    double (*read)(ccAnalogAcqProps& p);
    // The push in the library's units.
    void (*push)(ccAnalogAcqProps& p, double v);
};

// The rows, indexed by row::Id.
const ccSettingRow& settingRow(int32_t id);
// The name a row's setter reports failures under ("put_" and the row's
// name without blanks), made once per row.
const char16_t* settingPutMethod(int32_t id);

} // namespace vexauto
