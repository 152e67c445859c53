#pragma once
// The acquisition FIFO's scalar settings, each declared once as one row of
// data. Everything about a scalar setting that more than one layer needs is
// read from here:
//   - the automation DISPIDs (vexcore/dispids_fifo.h),
//   - the automation FIFO's getters, setters, checks and change events
//     (automation/fifo/setting_rows.*) and its persistence keys
//     (automation/fifo/fifo_persist.cpp),
//   - the library property members' send path (the code the module receives,
//     acq/fifo/acq_fifo_impl.h) and their checks (acq/hyper/prop),
//   - the listing tools show (acq/hyper/prop/setting_listing.h).
// The irregular settings (region of interest, lookup tables, sync and
// trigger models, channels, sampling, encoder steps and ports, custom
// properties) are written by hand where they are used.
//
// The header includes nothing and holds tokens only: a row's tokens are
// resolved where a user expands the table (vexmod:: codes where
// acq/module/module_interface.h is seen, property classes where
// acq/hyper/prop/acq_props.h is). New setting: one row here, then the
// module's handling of its code.
//
// Columns of VEX_SCALAR_SETTINGS(X), one X(...) per setting:
//   Iface    automation interface that carries the property
//   Name     property name (also the library's send and the DISPID's name)
//   Label    the name its failure messages use
//   Dispid   automation DISPID of the property and of its change event
//   Code     module setting code (vexmod::), 0 when the library sends none
//   Kind     Double, Bool, Int, or IntLive (integer whose getter reads the
//            library member instead of the cache)
//   Unit     the automation unit ("ms", "" for fractions, counts, switches)
//   Scale    automation value / Scale = library value (1000: ms -> s)
//   Check    None, Range (Lo..Hi, the range message), RangeNoText (Lo..Hi,
//            E_INVALIDARG alone), NonNegative (the "not less than 0" message)
//   Lo, Hi   the range, in automation units
//   After    1: the check runs after the unbound and unchanged tests
//   Prepare  1: a change prepares the FIFO when auto-prepare is on
//   Slave    1: a slave FIFO refuses the put (it follows its master)
//   Default  the library member's default, in library units
//   Key      the persistence key
//   Class    the library property class that holds the value
//   Group    the property query's group (ccAcqPropertyQuery::has<Group>)
//   Get, Set the library member's getter and setter
//   Send     Single: the implementation sends it as one record
//            (cc_AcqFifo::set<Name>, generated from the row); Own: it goes
//            with others through a member of its own (trigger filter,
//            readout direction, calibration, trigger switch and polarity)
//
// Rows are in the automation FIFO's row order (doubles, switches, integers).

#define VEX_SCALAR_SETTINGS(X)                                                                                         \
    /* ---- doubles */                                                                                                 \
    X(IVexAcqLight, LightPower, "LightPower", 0x1001810, vexmod::kSetLightPower, Double, "", 1, Range, 0, 1, 0, 1,     \
      0, 0.0, "LightPower", ccLightProp, LightProp, lightPower, setLightPower, Single)                                 \
    X(IVexAcqLight, LightBrightFieldPowerRatio, "LightBrightFieldPowerRatio", 0x1001812,                               \
      vexmod::kSetLightBrightFieldPowerRatio, Double, "", 1, Range, 0, 1, 0, 1, 0, 0.0,                                \
      "LightBrightFieldPowerRatio", ccLightProp, LightProp, lightBrightFieldPowerRatio,                                \
      setLightBrightFieldPowerRatio, Single)                                                                           \
    X(IVexAcqLight, LightDelay, "LightDelay", 0x1001813, vexmod::kSetLightDelay, Double, "ms", 1000, NonNegative, 0,   \
      0, 0, 1, 0, 0.03, "LightDelay", ccLightProp, LightProp, lightDelay, setLightDelay, Single)                       \
    X(IVexAcqLight, AuxLightPower, "AuxLightPower", 0x1001816, vexmod::kSetAuxLightPower, Double, "", 1, Range, 0,     \
      1, 0, 1, 0, 0.0, "AuxLightPower", ccLightProp, LightProp, auxLightPower, setAuxLightPower, Single)               \
    X(IVexAcqLight, AuxLightBrightFieldPowerRatio, "AuxLightBrightFieldPowerRatio", 0x1001817,                         \
      vexmod::kSetAuxLightBrightFieldPowerRatio, Double, "", 1, Range, 0, 1, 0, 1, 0, 0.0,                             \
      "AuxLightBrightFieldPowerRatio", ccLightProp, LightProp, auxLightBrightFieldPowerRatio,                          \
      setAuxLightBrightFieldPowerRatio, Single)                                                                        \
    X(IVexAcqHorizontalAdjustment, HorizontalAdjustment, "HorizontalAdjustment", 0x1001850,                            \
      vexmod::kSetHorizontalAdjustment, Double, "", 1, NonNegative, 0, 0, 0, 1, 0, 0.0, "HorizontalAdjustment",        \
      ccHorizAdjustProp, HorizAdjustProp, horizontalAdjustment, setHorizontalAdjustment, Single)                       \
    X(IVexAcqChargeTransferInterval, ChargeTransferInterval, "ChargeTransferInterval", 0x1001870,                      \
      vexmod::kSetChargeTransferInterval, Double, "", 1, NonNegative, 0, 0, 0, 1, 0, 0.0,                              \
      "ChargeTransferInterval", ccCtiProp, CtiProp, chargeTransferInterval, setChargeTransferInterval, Single)         \
    X(IVexAcqSettlingTime, SettlingTime, "Settling Time", 0x10018C0, vexmod::kSetSettlingTime, Double, "ms", 1000,     \
      NonNegative, 0, 0, 0, 1, 1, 0.0, "SettlingTime", ccSettlingTimeProp, SettlingTimeProp, settlingTime,             \
      setSettlingTime, Single)                                                                                         \
    X(IVexAcqMasterClockFrequency, MasterClockFrequency, "MasterClockFrequency", 0x10018F8,                            \
      vexmod::kSetMasterClockFrequency, Double, "MHz", 1, Range, 5, 40, 1, 1, 0, 32.0, "MasterClockFrequency",         \
      ccDigitalCameraControlProp, DigitalCameraControlProp, masterClockFrequency, setMasterClockFrequency, Single)     \
    X(IVexAcqStrobeDelay, StrobeDelay, "StrobeDelay", 0x10010F2, vexmod::kSetStrobeDelay, Double, "ms", 1000, None,    \
      0, 0, 0, 1, 0, 0.0, "StrobeDelay", ccStrobeDelayProp, StrobeDelayProp, strobeDelay, setStrobeDelay, Single)      \
    X(IVexAcqStrobePulseDuration, StrobePulseDuration, "StrobePulseDuration", 0x10018A1,                               \
      vexmod::kSetStrobePulseDuration, Double, "ms", 1000, NonNegative, 0, 0, 0, 1, 0, 0.00002,                        \
      "StrobePulseDuration", ccStrobeProp, StrobeProp, strobePulseDuration, setStrobePulseDuration, Single)            \
    X(IVexAcq1394DCAM, CameraBandwidth, "CameraBandwidth", 0x1001950, vexmod::kSetCameraBandwidth, Double, "", 1,      \
      Range, 0, 1, 0, 1, 0, 1.0, "CameraBandwidth", ccCameraBandwidthProp, CameraBandwidthProp, cameraBandwidth,       \
      setCameraBandwidth, Single)                                                                                      \
    X(IVexAcqExposure, Exposure, "Exposure", 0x1001890, vexmod::kSetExposure, Double, "ms", 1000, NonNegative, 0,      \
      0, 0, 1, 0, 0.00002, "Exposure", ccExposureProp, ExposureProp, exposure, setExposure, Single)                    \
    X(IVexAcqTriggerFilter, MinTriggerWidth, "MinTriggerWidth", 0x10010EE, vexmod::kSetMinTriggerWidth, Double,        \
      "ms", 1000, RangeNoText, 0.003, 0.258, 0, 1, 0, 0.000005, "MinTriggerWidth", ccTriggerFilterProp,                \
      TriggerFilterProp, minTriggerWidth, setMinTriggerWidth, Own)                                                     \
    X(IVexAcqTriggerFilter, MinTriggerPeriod, "MinTriggerPeriod", 0x10010EF, vexmod::kSetMinTriggerPeriod, Double,     \
      "ms", 1000, RangeNoText, 0, 65.5, 0, 1, 0, 0.0, "MinTriggerPeriod", ccTriggerFilterProp, TriggerFilterProp,      \
      minTriggerPeriod, setMinTriggerPeriod, Own)                                                                      \
    X(IVexAcqTriggerFilter, TriggerDelay, "TriggerDelay", 0x10010F0, vexmod::kSetTriggerDelay, Double, "ms", 1000,     \
      RangeNoText, 0, 65.5, 0, 1, 0, 0.0, "TriggerDelay", ccTriggerFilterProp, TriggerFilterProp, triggerDelay,        \
      setTriggerDelay, Own)                                                                                            \
    /* ---- switches */                                                                                                \
    X(IVexAcqLight, LightEnabled, "LightEnabled", 0x1001811, vexmod::kSetLightEnabled, Bool, "", 1, None, 0, 0, 0,     \
      1, 0, 0.0, "LightEnabled", ccLightProp, LightProp, lightEnabled, setLightEnabled, Single)                        \
    /* Every FIFO holds its trigger switch; switching it prepares nothing. */                                          \
    X(IVexAcqTrigger, TriggerEnabled, "TriggerEnabled", 0x10018B1, 0, Bool, "", 1, None, 0, 0, 0, 0, 0, 1.0,           \
      "TriggerEnabled", ccTriggerProp, TriggerSwitch, enabled, setEnabled, Own)                                        \
    X(IVexAcqTrigger, TriggerLowToHigh, "TriggerLowToHigh", 0x10018B2, vexmod::kSetTriggerLowToHigh, Bool, "", 1,      \
      None, 0, 0, 0, 1, 0, 1.0, "TriggerLowToHigh", ccTriggerProp, TriggerProp, lowToHigh, setLowToHigh, Own)          \
    X(IVexAcqDigitalCameraGain, DigitalHighGainSelected, "DigitalHighGainSelected", 0x10018F0,                         \
      vexmod::kSetDigitalHighGain, Bool, "", 1, None, 0, 0, 0, 1, 0, 0.0, "DigitalHighGainSelected",                   \
      ccDigitalCameraControlProp, DigitalCameraControlProp, highGainMode, setHighGainMode, Single)                     \
    X(IVexAcqStrobe, StrobeEnabled, "StrobeEnabled", 0x10018A0, vexmod::kSetStrobeEnabled, Bool, "", 1, None, 0, 0,    \
      0, 1, 0, 0.0, "StrobeEnabled", ccStrobeProp, StrobeProp, strobeEnabled, setStrobeEnabled, Single)                \
    X(IVexAcqStrobe, StrobePulsePolarityHigh, "StrobePulsePolarityHigh", 0x10018A2, vexmod::kSetStrobePolarityHigh,    \
      Bool, "", 1, None, 0, 0, 0, 1, 0, 1.0, "StrobePulsePolarityHigh", ccStrobeProp, StrobeProp, strobePolarity,      \
      setStrobePolarity, Single)                                                                                       \
    X(IVexAcqReadoutDirection, HorizontalReadoutReversed, "HorizontalReadoutReversed", 0x10010EB,                      \
      vexmod::kSetHorizontalReadoutReversed, Bool, "", 1, None, 0, 0, 0, 1, 0, 0.0, "HorizontalReadoutReversed",       \
      ccReadoutDirectionProp, ReadoutDirectionProp, horizontalReadoutReversed, setHorizontalReadoutReversed, Own)      \
    X(IVexAcqReadoutDirection, VerticalReadoutReversed, "VerticalReadoutReversed", 0x10010EC,                          \
      vexmod::kSetVerticalReadoutReversed, Bool, "", 1, None, 0, 0, 0, 1, 0, 0.0, "VerticalReadoutReversed",           \
      ccReadoutDirectionProp, ReadoutDirectionProp, verticalReadoutReversed, setVerticalReadoutReversed, Own)          \
    X(IVexAcqTriggerFilter, IgnoreMissedTrigger, "IgnoreMissedTrigger", 0x1001113, vexmod::kSetIgnoreMissedTrigger,    \
      Bool, "", 1, None, 0, 0, 0, 1, 0, 1.0, "IgnoreMissedTrigger", ccTriggerFilterProp, TriggerFilterProp,            \
      ignoreMissedTrigger, setIgnoreMissedTrigger, Own)                                                                \
    X(IVexAcqCameraCalibration, OutlierPixelCorrectionEnabled, "OutlierPixelCorrectionEnabled", 0x10010F3,             \
      vexmod::kSetOutlierPixelCorrection, Bool, "", 1, None, 0, 0, 0, 1, 0, 0.0, "OutlierPixelCorrectionEnabled",      \
      ccCdcCameraCalibrationProp, CdcCameraCalibrationProp, outlierPixelCorrectionEnabled,                             \
      setOutlierPixelCorrectionEnabled, Own)                                                                           \
    X(IVexAcqCameraCalibration, RowColumnCalibrationEnabled, "RowColumnCalibrationEnabled", 0x10010F4,                 \
      vexmod::kSetRowColumnCalibration, Bool, "", 1, None, 0, 0, 0, 1, 0, 1.0, "RowColumnCalibrationEnabled",          \
      ccCdcCameraCalibrationProp, CdcCameraCalibrationProp, rowColumnCalibrationEnabled,                               \
      setRowColumnCalibrationEnabled, Own)                                                                             \
    X(IVexAcqLineScan, TestEncoderEnabled, "TestEncoderEnabled", 0x1001840, vexmod::kSetTestEncoderEnabled, Bool,      \
      "", 1, None, 0, 0, 0, 1, 0, 0.0, "TestEncoderEnabled", ccEncoderProp, LineScanProps, testEncoderEnabled,         \
      setTestEncoderEnabled, Single)                                                                                   \
    X(IVexAcqLineScan, TestEncoderDirectionPositive, "TestEncoderDirectionPositive", 0x1001841,                        \
      vexmod::kSetTestEncoderDirectionPositive, Bool, "", 1, None, 0, 0, 0, 1, 0, 1.0,                                 \
      "TestEncoderDirectionPositive", ccEncoderProp, LineScanProps, testEncoderDirectionPositive,                      \
      setTestEncoderDirectionPositive, Single)                                                                         \
    X(IVexAcqLineScan, AcquireDirectionPositive, "AcquireDirectionPositive", 0x1001845,                                \
      vexmod::kSetAcquireDirectionPositive, Bool, "", 1, None, 0, 0, 0, 1, 0, 1.0, "AcquireDirectionPositive",         \
      ccEncoderProp, LineScanProps, acquireDirectionPositive, setAcquireDirectionPositive, Single)                     \
    X(IVexAcqLineScan, ResetCounterOnHardwareTrigger, "ResetCounterOnHardwareTrigger", 0x1001847,                      \
      vexmod::kSetResetCounterOnHardwareTrigger, Bool, "", 1, None, 0, 0, 0, 1, 0, 0.0,                                \
      "ResetCounterOnHardwareTrigger", ccEncoderControlProp, LineScanProps, resetCounterOnHardwareTrigger,             \
      setResetCounterOnHardwareTrigger, Single)                                                                        \
    X(IVexAcqLineScan, UseSingleChannel, "UseSingleChannel", 0x100184A, vexmod::kSetUseSingleChannel, Bool, "", 1,     \
      None, 0, 0, 0, 1, 0, 0.0, "UseSingleChannel", ccEncoderProp, LineScanProps, useSingleChannel,                    \
      setUseSingleChannel, Single)                                                                                     \
    X(IVexAcqLineScan, IgnoreBackwardsMotionBetweenAcquires, "IgnoreBackwardsMotionBetweenAcquires", 0x100103A,        \
      vexmod::kSetIgnoreBackwardsMotion, Bool, "", 1, None, 0, 0, 0, 1, 0, 0.0, "IgnoreBECBA", ccEncoderProp,          \
      LineScanProps, ignoreBackwardsMotionBetweenAcquires, setIgnoreBackwardsMotionBetweenAcquires, Single)            \
    X(IVexAcqLineScan, IgnoreTooFastEncoder, "IgnoreTooFastEncoder", 0x1001112, vexmod::kSetIgnoreTooFastEncoder,      \
      Bool, "", 1, None, 0, 0, 0, 1, 0, 1.0, "IgnoreTooFastEncoder", ccEncoderProp, LineScanProps,                     \
      ignoreTooFastEncoder, setIgnoreTooFastEncoder, Single)                                                           \
    /* ---- integers (the enumerations 0..2 are refused without a message) */                                         \
    X(IVexAcqOffsetClamp, OffsetClampMode, "OffsetClampMode", 0x10010E6, vexmod::kSetOffsetClampMode, Int, "", 1,      \
      RangeNoText, 0, 2, 1, 1, 0, 0.0, "OffsetClampMode", ccOffsetClampProp, OffsetClampProp, offsetClampMode,         \
      setOffsetClampMode, Single)                                                                                      \
    X(IVexAcqLineScan, EncoderResolution, "EncoderResolution", 0x100103B, vexmod::kSetEncoderResolution, Int, "", 1,   \
      RangeNoText, 0, 2, 1, 1, 0, 0.0, "EncoderResolution", ccEncoderProp, LineScanProps, encoderResolutionChoice,     \
      setEncoderResolution, Single)                                                                                    \
    X(IVexAcqLineScan, StartAcqOnEncoderCount, "StartAcqOnEncoderCount", 0x1001038,                                    \
      vexmod::kSetStartAcqOnEncoderCount, Int, "", 1, None, 0, 0, 0, 1, 0, 0.0, "StartAcqOnEncoderCount",              \
      ccEncoderProp, LineScanProps, startAcqOnEncoderCount, setStartAcqOnEncoderCount, Single)                         \
    X(IVexAcqLineScan, EncoderOffset, "EncoderOffset", 0x1001849, vexmod::kSetEncoderOffset, IntLive, "", 1, None,     \
      0, 0, 0, 1, 0, 0.0, "EncoderOffset", ccEncoderProp, LineScanProps, encoderOffset, setEncoderOffset, Single)
