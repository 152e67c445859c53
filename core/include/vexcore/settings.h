/*
 * Declares the acquisition FIFO's setting interfaces and derives, from one table of
 * interface-and-bit rows, the compile-time facts the FIFO uses to decide which of them it answers.
 * Each interface is a member-list macro handed to VEXCOM_DUAL_INTERFACE.
 * VEXCORE_SETTING_INTERFACES is then expanded into settingMaskBit specializations and the
 * settingInterfaces array, and fifoInterfaceList reads its bits back through those
 * specializations. allSettingBits and settingMaskBitOf are computed from settingInterfaces, and a
 * static_assert stops the build unless every row owns exactly one bit that no other row has.
 */
#pragma once
// The setting interfaces of an acquisition FIFO: one interface per family of
// acquisition settings. A FIFO answers a setting interface only while its
// bit is set in the FIFO's interface mask (decided when the FIFO is bound);
// settingInterfaces below pairs each interface with its bit, and
// fifoInterfaceList gives the order in which the FIFO's late-bound dispatch
// looks names up.
//
// Every property takes its DISPID from dispid:: and its setter fires the
// change with that same constant. Times are in milliseconds.
#include "vexcore/fifo.h"

#include <cstddef>
#include <cstdint>

namespace vexcore {

// ---- brightness and contrast ------------------------------------------------------
#define IVEXACQBRIGHTNESS_MEMBERS(M)                                                               \
    M(PROPGET, Brightness, dispid::Brightness, "Brightness, 0 to 1 (channel 0).", (double* value)) \
    M(PROPPUT, Brightness, dispid::Brightness, "Brightness, 0 to 1 (every channel).",              \
      (double value))
// Every interface in this header follows one pattern. A *_MEMBERS macro lists rows M(kind, name,
// dispid, description, parameters, optional parameter markers) and is passed by name, with
// IDispatch as base, an identifier string and a description, to VEXCOM_DUAL_INTERFACE. A PROPGET
// and PROPPUT pair shares one name and one dispid constant. Here the descriptions make the pair
// asymmetric: the setter writes every channel while the getter reads channel 0 only, so a channel
// changed later through IVexAcqBrightnessMultiChannel does not show up in Brightness. Each
// interface named in the tables below must provide static iid and typeDesc, since those rows take
// their addresses.
VEXCOM_DUAL_INTERFACE(IVexAcqBrightness, ::plat::com::IDispatch,
                      "C0DE2450-5E1A-4C3B-9A2F-6E7D8C9B0A1F", "Brightness of the acquired images.",
                      IVEXACQBRIGHTNESS_MEMBERS)

#define IVEXACQCONTRAST_MEMBERS(M)                                                                 \
    M(PROPGET, Contrast, dispid::Contrast, "Contrast, 0 to 1 (channel 0).", (double* value))       \
    M(PROPPUT, Contrast, dispid::Contrast, "Contrast, 0 to 1 (every channel).", (double value))
VEXCOM_DUAL_INTERFACE(IVexAcqContrast, ::plat::com::IDispatch,
                      "C0DE2451-5E1A-4C3B-9A2F-6E7D8C9B0A1F", "Contrast of the acquired images.",
                      IVEXACQCONTRAST_MEMBERS)

#define IVEXACQBRIGHTNESSMULTICHANNEL_MEMBERS(M)                                                   \
    M(PROPGET, BrightnessMultiChannel, dispid::BrightnessMultiChannel,                             \
      "Brightness of a channel (0 to 2).", (int32_t index, double* value))                         \
    M(PROPPUT, BrightnessMultiChannel, dispid::BrightnessMultiChannel,                             \
      "Brightness of a channel (0 to 2).", (int32_t index, double value))                          \
    M(PROPGET, NumBrightnessChannels, dispid::NumBrightnessChannels,                               \
      "Number of brightness channels.", (int32_t * count))
VEXCOM_DUAL_INTERFACE(IVexAcqBrightnessMultiChannel, ::plat::com::IDispatch,
                      "C0DE2452-5E1A-4C3B-9A2F-6E7D8C9B0A1F", "Brightness per channel.",
                      IVEXACQBRIGHTNESSMULTICHANNEL_MEMBERS)

#define IVEXACQCONTRASTMULTICHANNEL_MEMBERS(M)                                                     \
    M(PROPGET, ContrastMultiChannel, dispid::ContrastMultiChannel,                                 \
      "Contrast of a channel (0 to 2).", (int32_t index, double* value))                           \
    M(PROPPUT, ContrastMultiChannel, dispid::ContrastMultiChannel,                                 \
      "Contrast of a channel (0 to 2).", (int32_t index, double value))                            \
    M(PROPGET, NumContrastChannels, dispid::NumContrastChannels, "Number of contrast channels.",   \
      (int32_t * count))
VEXCOM_DUAL_INTERFACE(IVexAcqContrastMultiChannel, ::plat::com::IDispatch,
                      "C0DE2453-5E1A-4C3B-9A2F-6E7D8C9B0A1F", "Contrast per channel.",
                      IVEXACQCONTRASTMULTICHANNEL_MEMBERS)

// ---- sync, light, trigger --------------------------------------------------------------
#define IVEXACQSYNC_MEMBERS(M)                                                                     \
    M(PROPGET, SyncModel, dispid::SyncModel, "Sync model number (0 to 6).", (int32_t * model))     \
    M(PROPPUT, SyncModel, dispid::SyncModel, "Sync model number (0 to 6).", (int32_t model))
VEXCOM_DUAL_INTERFACE(IVexAcqSync, ::plat::com::IDispatch, "C0DE2454-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "The sync model of the acquisition.", IVEXACQSYNC_MEMBERS)

#define IVEXACQLIGHT_MEMBERS(M)                                                                    \
    M(PROPGET, LightEnabled, dispid::LightEnabled, "True when the light is on.",                   \
      (VARIANT_BOOL * on))                                                                         \
    M(PROPPUT, LightEnabled, dispid::LightEnabled, "True when the light is on.",                   \
      (VARIANT_BOOL on))                                                                           \
    M(PROPGET, LightPower, dispid::LightPower, "Light power, 0 to 1.", (double* power))            \
    M(PROPPUT, LightPower, dispid::LightPower, "Light power, 0 to 1.", (double power))             \
    M(PROPGET, LightBrightFieldPowerRatio, dispid::LightBrightFieldPowerRatio,                     \
      "Share of the light power given to the bright field, 0 to 1.", (double* ratio))              \
    M(PROPPUT, LightBrightFieldPowerRatio, dispid::LightBrightFieldPowerRatio,                     \
      "Share of the light power given to the bright field, 0 to 1.", (double ratio))               \
    M(PROPGET, LightDelay, dispid::LightDelay, "Light delay in milliseconds.", (double* ms))       \
    M(PROPPUT, LightDelay, dispid::LightDelay, "Light delay in milliseconds.", (double ms))        \
    M(PROPGET, AuxLightEnabled, dispid::AuxLightEnabled, "True when the auxiliary light is on.",   \
      (VARIANT_BOOL * on))                                                                         \
    M(PROPPUT, AuxLightEnabled, dispid::AuxLightEnabled, "True when the auxiliary light is on.",   \
      (VARIANT_BOOL on))                                                                           \
    M(PROPGET, AuxLightPort, dispid::AuxLightPort, "Camera port of the auxiliary light.",          \
      (int32_t * port))                                                                            \
    M(PROPPUT, AuxLightPort, dispid::AuxLightPort, "Camera port of the auxiliary light.",          \
      (int32_t port))                                                                              \
    M(PROPGET, AuxLightPower, dispid::AuxLightPower, "Auxiliary light power, 0 to 1.",             \
      (double* power))                                                                             \
    M(PROPPUT, AuxLightPower, dispid::AuxLightPower, "Auxiliary light power, 0 to 1.",             \
      (double power))                                                                              \
    M(PROPGET, AuxLightBrightFieldPowerRatio, dispid::AuxLightBrightFieldPowerRatio,               \
      "Share of the auxiliary light power given to the bright field, 0 to 1.", (double* ratio))    \
    M(PROPPUT, AuxLightBrightFieldPowerRatio, dispid::AuxLightBrightFieldPowerRatio,               \
      "Share of the auxiliary light power given to the bright field, 0 to 1.", (double ratio))
VEXCOM_DUAL_INTERFACE(IVexAcqLight, ::plat::com::IDispatch, "C0DE2455-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "The light and the auxiliary light.", IVEXACQLIGHT_MEMBERS)

#define IVEXACQTRIGGER_MEMBERS(M)                                                                  \
    M(PROPGET, TriggerModel, dispid::TriggerModel,                                                 \
      "Trigger model: 0 Manual, 1 Automatic, 2 Semi-Automatic, 3 Slave, 4 FreeRun.",               \
      (int32_t * model))                                                                           \
    M(PROPPUT, TriggerModel, dispid::TriggerModel,                                                 \
      "Trigger model: 0 Manual, 1 Automatic, 2 Semi-Automatic, 3 Slave, 4 FreeRun.",               \
      (int32_t model))                                                                             \
    M(PROPGET, TriggerEnabled, dispid::TriggerEnabled, "True when triggers are accepted.",         \
      (VARIANT_BOOL * on))                                                                         \
    M(PROPPUT, TriggerEnabled, dispid::TriggerEnabled, "True when triggers are accepted.",         \
      (VARIANT_BOOL on))                                                                           \
    M(PROPGET, TriggerLowToHigh, dispid::TriggerLowToHigh, "True when a rising edge triggers.",    \
      (VARIANT_BOOL * lowToHigh))                                                                  \
    M(PROPPUT, TriggerLowToHigh, dispid::TriggerLowToHigh, "True when a rising edge triggers.",    \
      (VARIANT_BOOL lowToHigh))
VEXCOM_DUAL_INTERFACE(IVexAcqTrigger, ::plat::com::IDispatch,
                      "C0DE2456-5E1A-4C3B-9A2F-6E7D8C9B0A1F", "The trigger of the acquisition.",
                      IVEXACQTRIGGER_MEMBERS)

// ---- single values -------------------------------------------------------------------------
#define IVEXACQHORIZONTALADJUSTMENT_MEMBERS(M)                                                     \
    M(PROPGET, HorizontalAdjustment, dispid::HorizontalAdjustment,                                 \
      "Horizontal adjustment (not negative).", (double* value))                                    \
    M(PROPPUT, HorizontalAdjustment, dispid::HorizontalAdjustment,                                 \
      "Horizontal adjustment (not negative).", (double value))
VEXCOM_DUAL_INTERFACE(IVexAcqHorizontalAdjustment, ::plat::com::IDispatch,
                      "C0DE2457-5E1A-4C3B-9A2F-6E7D8C9B0A1F", "Horizontal adjustment of the image.",
                      IVEXACQHORIZONTALADJUSTMENT_MEMBERS)

#define IVEXACQCHARGETRANSFERINTERVAL_MEMBERS(M)                                                   \
    M(PROPGET, ChargeTransferInterval, dispid::ChargeTransferInterval,                             \
      "Charge transfer interval (not negative).", (double* value))                                 \
    M(PROPPUT, ChargeTransferInterval, dispid::ChargeTransferInterval,                             \
      "Charge transfer interval (not negative).", (double value))
VEXCOM_DUAL_INTERFACE(IVexAcqChargeTransferInterval, ::plat::com::IDispatch,
                      "C0DE2458-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "Charge transfer interval of the camera.",
                      IVEXACQCHARGETRANSFERINTERVAL_MEMBERS)

#define IVEXACQEXPOSURE_MEMBERS(M)                                                                 \
    M(PROPGET, Exposure, dispid::Exposure, "Exposure time in milliseconds.", (double* ms))         \
    M(PROPPUT, Exposure, dispid::Exposure, "Exposure time in milliseconds.", (double ms))          \
    M(PROPGET, MinExposure, dispid::MinExposure,                                                   \
      "Shortest exposure time in milliseconds (0 when unknown).", (double* ms))
VEXCOM_DUAL_INTERFACE(IVexAcqExposure, ::plat::com::IDispatch,
                      "C0DE2459-5E1A-4C3B-9A2F-6E7D8C9B0A1F", "Exposure time of the camera.",
                      IVEXACQEXPOSURE_MEMBERS)

#define IVEXACQLOOKUPTABLE_MEMBERS(M)                                                              \
    M(PROPGET, NumLookupTables, dispid::NumLookupTables, "Number of input lookup tables.",         \
      (int32_t * count))                                                                           \
    M(PROPGET, LookupTable, dispid::LookupTable, "A copy of a lookup table (256 bytes).",          \
      (int32_t index, SAFEARRAY * *table))                                                         \
    M(PROPPUT, LookupTable, dispid::LookupTable,                                                   \
      "Sets a lookup table (256 elements); index -1: every table.",                                \
      (int32_t index, SAFEARRAY * table))
VEXCOM_DUAL_INTERFACE(IVexAcqLookupTable, ::plat::com::IDispatch,
                      "C0DE245A-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "The input lookup tables of the acquisition.", IVEXACQLOOKUPTABLE_MEMBERS)

#define IVEXACQSTROBE_MEMBERS(M)                                                                   \
    M(PROPGET, StrobeEnabled, dispid::StrobeEnabled, "True when the strobe fires.",                \
      (VARIANT_BOOL * on))                                                                         \
    M(PROPPUT, StrobeEnabled, dispid::StrobeEnabled, "True when the strobe fires.",                \
      (VARIANT_BOOL on))                                                                           \
    M(PROPGET, StrobeEnabledSupported, dispid::StrobeEnabledSupported,                             \
      "True when the strobe can be switched on and off.", (VARIANT_BOOL * supported))              \
    M(PROPGET, StrobePulsePolarityHigh, dispid::StrobePulsePolarityHigh,                           \
      "True when the strobe pulse is high.", (VARIANT_BOOL * high))                                \
    M(PROPPUT, StrobePulsePolarityHigh, dispid::StrobePulsePolarityHigh,                           \
      "True when the strobe pulse is high.", (VARIANT_BOOL high))
VEXCOM_DUAL_INTERFACE(IVexAcqStrobe, ::plat::com::IDispatch, "C0DE245B-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "The strobe of the acquisition.", IVEXACQSTROBE_MEMBERS)

#define IVEXACQSTROBEPULSEDURATION_MEMBERS(M)                                                      \
    M(PROPGET, StrobePulseDuration, dispid::StrobePulseDuration,                                   \
      "Strobe pulse duration in milliseconds.", (double* ms))                                      \
    M(PROPPUT, StrobePulseDuration, dispid::StrobePulseDuration,                                   \
      "Strobe pulse duration in milliseconds.", (double ms))
VEXCOM_DUAL_INTERFACE(IVexAcqStrobePulseDuration, ::plat::com::IDispatch,
                      "C0DE245C-5E1A-4C3B-9A2F-6E7D8C9B0A1F", "Duration of the strobe pulse.",
                      IVEXACQSTROBEPULSEDURATION_MEMBERS)

#define IVEXACQSETTLINGTIME_MEMBERS(M)                                                             \
    M(PROPGET, SettlingTime, dispid::SettlingTime, "Settling time in milliseconds.", (double* ms)) \
    M(PROPPUT, SettlingTime, dispid::SettlingTime, "Settling time in milliseconds.", (double ms))
VEXCOM_DUAL_INTERFACE(IVexAcqSettlingTime, ::plat::com::IDispatch,
                      "C0DE245D-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "Settling time before an acquisition.", IVEXACQSETTLINGTIME_MEMBERS)

#define IVEXACQDIGITALCAMERAGAIN_MEMBERS(M)                                                        \
    M(PROPGET, DigitalHighGainSelected, dispid::DigitalHighGainSelected,                           \
      "True when the high gain is selected.", (VARIANT_BOOL * high))                               \
    M(PROPPUT, DigitalHighGainSelected, dispid::DigitalHighGainSelected,                           \
      "True when the high gain is selected.", (VARIANT_BOOL high))
VEXCOM_DUAL_INTERFACE(IVexAcqDigitalCameraGain, ::plat::com::IDispatch,
                      "C0DE245E-5E1A-4C3B-9A2F-6E7D8C9B0A1F", "Gain of a digital camera.",
                      IVEXACQDIGITALCAMERAGAIN_MEMBERS)

#define IVEXACQMASTERCLOCKFREQUENCY_MEMBERS(M)                                                     \
    M(PROPGET, MasterClockFrequency, dispid::MasterClockFrequency,                                 \
      "Master clock frequency, 5 to 40.", (double* frequency))                                     \
    M(PROPPUT, MasterClockFrequency, dispid::MasterClockFrequency,                                 \
      "Master clock frequency, 5 to 40.", (double frequency))
VEXCOM_DUAL_INTERFACE(IVexAcqMasterClockFrequency, ::plat::com::IDispatch,
                      "C0DE245F-5E1A-4C3B-9A2F-6E7D8C9B0A1F", "Master clock of a digital camera.",
                      IVEXACQMASTERCLOCKFREQUENCY_MEMBERS)

// ---- region of interest, master and slaves, sampling ---------------------------------------
#define IVEXACQROI_MEMBERS(M)                                                                      \
    M(METHOD, GetROIXYWidthHeight, dispid::GetROIXYWidthHeight, "The region of interest.",         \
      (int32_t * x, int32_t * y, int32_t * width, int32_t * height))                               \
    M(METHOD, SetROIXYWidthHeight, dispid::SetROIXYWidthHeight, "Sets the region of interest.",    \
      (int32_t x, int32_t y, int32_t width, int32_t height))                                       \
    M(PROPGET, ROIMode, dispid::ROIMode, "Region-of-interest mode (0: off).", (int32_t * mode))    \
    M(PROPPUT, ROIMode, dispid::ROIMode, "Region-of-interest mode (0: off).", (int32_t mode))      \
    M(METHOD, IsROIModeSupported, dispid::IsROIModeSupported,                                      \
      "True when the module supports the mode.", (int32_t mode, VARIANT_BOOL * supported),         \
      ::plat::com::retvalParam())
VEXCOM_DUAL_INTERFACE(IVexAcqROI, ::plat::com::IDispatch, "C0DE2460-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "The region of interest of the acquisition.", IVEXACQROI_MEMBERS)

#define IVEXACQSIMULTANEOUS_MEMBERS(M)                                                             \
    M(METHOD, CreateSlaveAcqFifo, dispid::CreateSlaveAcqFifo,                                      \
      "Creates a FIFO that acquires together with this one, on another camera port.",              \
      (VARIANT_BOOL autoPrepare, IVexAcqFifo * *slave), ::plat::com::retvalParam())                \
    M(PROPGET, Master, dispid::Master, "The master of a slave FIFO (nothing for a master).",       \
      (IVexAcqFifo * *master))                                                                     \
    M(PROPGET, Slaves, dispid::Slaves, "The slaves of a master FIFO, in creation order.",          \
      (SAFEARRAY * *slaves))
VEXCOM_DUAL_INTERFACE(IVexAcqSimultaneous, ::plat::com::IDispatch,
                      "C0DE2461-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "Simultaneous acquisition by a master FIFO and its slaves.",
                      IVEXACQSIMULTANEOUS_MEMBERS)

#define IVEXACQSAMPLE_MEMBERS(M)                                                                   \
    M(PROPGET, SampleX, dispid::SampleX, "Horizontal sampling.", (int32_t * value))                \
    M(PROPPUT, SampleX, dispid::SampleX, "Horizontal sampling.", (int32_t value))                  \
    M(PROPGET, SampleY, dispid::SampleY, "Vertical sampling.", (int32_t * value))                  \
    M(PROPPUT, SampleY, dispid::SampleY, "Vertical sampling.", (int32_t value))                    \
    M(PROPGET, SupportedSampleXValues, dispid::SupportedSampleXValues,                             \
      "The horizontal sampling values.", (SAFEARRAY * *values))                                    \
    M(PROPGET, SupportedSampleYValues, dispid::SupportedSampleYValues,                             \
      "The vertical sampling values.", (SAFEARRAY * *values))                                      \
    M(PROPGET, SampleValuesLocked, dispid::SampleValuesLocked,                                     \
      "True when both directions sample alike.", (VARIANT_BOOL * locked))
VEXCOM_DUAL_INTERFACE(IVexAcqSample, ::plat::com::IDispatch, "C0DE2462-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "Sampling of the acquired images.", IVEXACQSAMPLE_MEMBERS)

// ---- offset clamp, readout direction, trigger filter, strobe delay, calibration -------------
#define IVEXACQOFFSETCLAMP_MEMBERS(M)                                                              \
    M(PROPGET, OffsetClampMode, dispid::OffsetClampMode, "Offset clamp mode (0, 1 or 2).",         \
      (int32_t * mode))                                                                            \
    M(PROPPUT, OffsetClampMode, dispid::OffsetClampMode, "Offset clamp mode (0, 1 or 2).",         \
      (int32_t mode))
VEXCOM_DUAL_INTERFACE(IVexAcqOffsetClamp, ::plat::com::IDispatch,
                      "C0DE2463-5E1A-4C3B-9A2F-6E7D8C9B0A1F", "Offset clamp of the digitizer.",
                      IVEXACQOFFSETCLAMP_MEMBERS)

#define IVEXACQREADOUTDIRECTION_MEMBERS(M)                                                         \
    M(PROPGET, HorizontalReadoutReversed, dispid::HorizontalReadoutReversed,                       \
      "True when the camera reads each line from right to left.", (VARIANT_BOOL * reversed))       \
    M(PROPPUT, HorizontalReadoutReversed, dispid::HorizontalReadoutReversed,                       \
      "True when the camera reads each line from right to left.", (VARIANT_BOOL reversed))         \
    M(PROPGET, VerticalReadoutReversed, dispid::VerticalReadoutReversed,                           \
      "True when the camera reads the lines from bottom to top.", (VARIANT_BOOL * reversed))       \
    M(PROPPUT, VerticalReadoutReversed, dispid::VerticalReadoutReversed,                           \
      "True when the camera reads the lines from bottom to top.", (VARIANT_BOOL reversed))
VEXCOM_DUAL_INTERFACE(IVexAcqReadoutDirection, ::plat::com::IDispatch,
                      "C0DE2464-5E1A-4C3B-9A2F-6E7D8C9B0A1F", "Readout direction of the camera.",
                      IVEXACQREADOUTDIRECTION_MEMBERS)

#define IVEXACQTRIGGERFILTER_MEMBERS(M)                                                            \
    M(PROPGET, MinTriggerWidth, dispid::MinTriggerWidth,                                           \
      "Shortest accepted trigger pulse, 0.003 to 0.258 ms.", (double* ms))                         \
    M(PROPPUT, MinTriggerWidth, dispid::MinTriggerWidth,                                           \
      "Shortest accepted trigger pulse, 0.003 to 0.258 ms.", (double ms))                          \
    M(PROPGET, MinTriggerPeriod, dispid::MinTriggerPeriod,                                         \
      "Shortest accepted trigger period, 0 to 65.5 ms.", (double* ms))                             \
    M(PROPPUT, MinTriggerPeriod, dispid::MinTriggerPeriod,                                         \
      "Shortest accepted trigger period, 0 to 65.5 ms.", (double ms))                              \
    M(PROPGET, TriggerDelay, dispid::TriggerDelay, "Delay after a trigger, 0 to 65.5 ms.",         \
      (double* ms))                                                                                \
    M(PROPPUT, TriggerDelay, dispid::TriggerDelay, "Delay after a trigger, 0 to 65.5 ms.",         \
      (double ms))                                                                                 \
    M(PROPGET, IgnoreMissedTrigger, dispid::IgnoreMissedTrigger,                                   \
      "True when missed triggers are not reported.", (VARIANT_BOOL * ignore))                      \
    M(PROPPUT, IgnoreMissedTrigger, dispid::IgnoreMissedTrigger,                                   \
      "True when missed triggers are not reported.", (VARIANT_BOOL ignore))
VEXCOM_DUAL_INTERFACE(IVexAcqTriggerFilter, ::plat::com::IDispatch,
                      "C0DE2465-5E1A-4C3B-9A2F-6E7D8C9B0A1F", "Filtering of the trigger input.",
                      IVEXACQTRIGGERFILTER_MEMBERS)

#define IVEXACQSTROBEDELAY_MEMBERS(M)                                                              \
    M(PROPGET, StrobeDelay, dispid::StrobeDelay, "Strobe delay in milliseconds.", (double* ms))    \
    M(PROPPUT, StrobeDelay, dispid::StrobeDelay, "Strobe delay in milliseconds.", (double ms))
VEXCOM_DUAL_INTERFACE(IVexAcqStrobeDelay, ::plat::com::IDispatch,
                      "C0DE2466-5E1A-4C3B-9A2F-6E7D8C9B0A1F", "Delay of the strobe.",
                      IVEXACQSTROBEDELAY_MEMBERS)

#define IVEXACQCAMERACALIBRATION_MEMBERS(M)                                                        \
    M(PROPGET, OutlierPixelCorrectionEnabled, dispid::OutlierPixelCorrectionEnabled,               \
      "True when the camera corrects outlier pixels.", (VARIANT_BOOL * on))                        \
    M(PROPPUT, OutlierPixelCorrectionEnabled, dispid::OutlierPixelCorrectionEnabled,               \
      "True when the camera corrects outlier pixels.", (VARIANT_BOOL on))                          \
    M(PROPGET, RowColumnCalibrationEnabled, dispid::RowColumnCalibrationEnabled,                   \
      "True when the camera calibrates rows and columns.", (VARIANT_BOOL * on))                    \
    M(PROPPUT, RowColumnCalibrationEnabled, dispid::RowColumnCalibrationEnabled,                   \
      "True when the camera calibrates rows and columns.", (VARIANT_BOOL on))
VEXCOM_DUAL_INTERFACE(IVexAcqCameraCalibration, ::plat::com::IDispatch,
                      "C0DE2467-5E1A-4C3B-9A2F-6E7D8C9B0A1F", "Calibration switches of the camera.",
                      IVEXACQCAMERACALIBRATION_MEMBERS)

// ---- line scan -------------------------------------------------------------------------------
#define IVEXACQLINESCAN_MEMBERS(M)                                                                 \
    M(PROPGET, TestEncoderEnabled, dispid::TestEncoderEnabled, "True when the test encoder runs.", \
      (VARIANT_BOOL * on))                                                                         \
    M(PROPPUT, TestEncoderEnabled, dispid::TestEncoderEnabled, "True when the test encoder runs.", \
      (VARIANT_BOOL on))                                                                           \
    M(PROPGET, TestEncoderDirectionPositive, dispid::TestEncoderDirectionPositive,                 \
      "True when the test encoder counts up.", (VARIANT_BOOL * positive))                          \
    M(PROPPUT, TestEncoderDirectionPositive, dispid::TestEncoderDirectionPositive,                 \
      "True when the test encoder counts up.", (VARIANT_BOOL positive))                            \
    M(PROPGET, AcquireDirectionPositive, dispid::AcquireDirectionPositive,                         \
      "True when lines are acquired while the encoder counts up.", (VARIANT_BOOL * positive))      \
    M(PROPPUT, AcquireDirectionPositive, dispid::AcquireDirectionPositive,                         \
      "True when lines are acquired while the encoder counts up.", (VARIANT_BOOL positive))        \
    M(PROPGET, CurrentEncoderCount, dispid::CurrentEncoderCount, "The encoder count now.",         \
      (int32_t * count))                                                                           \
    M(PROPGET, ResetCounterOnHardwareTrigger, dispid::ResetCounterOnHardwareTrigger,               \
      "True when a hardware trigger resets the encoder count.", (VARIANT_BOOL * on))               \
    M(PROPPUT, ResetCounterOnHardwareTrigger, dispid::ResetCounterOnHardwareTrigger,               \
      "True when a hardware trigger resets the encoder count.", (VARIANT_BOOL on))                 \
    M(PROPGET, TriggerFromEncoder, dispid::TriggerFromEncoder,                                     \
      "True when the encoder triggers the lines.", (VARIANT_BOOL * on))                            \
    M(PROPPUT, TriggerFromEncoder, dispid::TriggerFromEncoder,                                     \
      "True when the encoder triggers the lines.", (VARIANT_BOOL on))                              \
    M(PROPGET, NumEncoderPorts, dispid::NumEncoderPorts, "Number of encoder ports.",               \
      (int32_t * count))                                                                           \
    M(PROPGET, EncoderPort, dispid::EncoderPort, "The encoder port in use.", (int32_t * port))     \
    M(PROPPUT, EncoderPort, dispid::EncoderPort, "The encoder port in use.", (int32_t port))       \
    M(METHOD, GetStepsPerLine, dispid::GetStepsPerLine,                                            \
      "Encoder steps per line, and sixteenths of a step.",                                         \
      (int32_t * steps, int32_t * sixteenths))                                                     \
    M(METHOD, SetStepsPerLine, dispid::SetStepsPerLine,                                            \
      "Sets the encoder steps per line (1 to 4095) and sixteenths of a step (0 to 15).",           \
      (int32_t steps, int32_t sixteenths))                                                         \
    M(METHOD, ResetCounter, dispid::ResetCounter, "Resets the encoder count.", ())                 \
    M(PROPGET, EncoderOffset, dispid::EncoderOffset, "Encoder count at which acquisition starts.", \
      (int32_t * offset))                                                                          \
    M(PROPPUT, EncoderOffset, dispid::EncoderOffset, "Encoder count at which acquisition starts.", \
      (int32_t offset))                                                                            \
    M(PROPGET, UseSingleChannel, dispid::UseSingleChannel,                                         \
      "True when one encoder channel is used.", (VARIANT_BOOL * on))                               \
    M(PROPPUT, UseSingleChannel, dispid::UseSingleChannel,                                         \
      "True when one encoder channel is used.", (VARIANT_BOOL on))                                 \
    M(PROPGET, StartAcqOnEncoderCount, dispid::StartAcqOnEncoderCount,                             \
      "Encoder count after a start at which the acquisition begins.", (int32_t * count))           \
    M(PROPPUT, StartAcqOnEncoderCount, dispid::StartAcqOnEncoderCount,                             \
      "Encoder count after a start at which the acquisition begins.", (int32_t count))             \
    M(PROPGET, IgnoreBackwardsMotionBetweenAcquires, dispid::IgnoreBackwardsMotionBetweenAcquires, \
      "True when backward motion between acquisitions is not counted.", (VARIANT_BOOL * ignore))   \
    M(PROPPUT, IgnoreBackwardsMotionBetweenAcquires, dispid::IgnoreBackwardsMotionBetweenAcquires, \
      "True when backward motion between acquisitions is not counted.", (VARIANT_BOOL ignore))     \
    M(PROPGET, EncoderResolution, dispid::EncoderResolution, "Encoder resolution (0, 1 or 2).",    \
      (int32_t * resolution))                                                                      \
    M(PROPPUT, EncoderResolution, dispid::EncoderResolution, "Encoder resolution (0, 1 or 2).",    \
      (int32_t resolution))                                                                        \
    M(PROPGET, IgnoreTooFastEncoder, dispid::IgnoreTooFastEncoder,                                 \
      "True when an encoder faster than the line rate is not reported.", (VARIANT_BOOL * ignore))  \
    M(PROPPUT, IgnoreTooFastEncoder, dispid::IgnoreTooFastEncoder,                                 \
      "True when an encoder faster than the line rate is not reported.", (VARIANT_BOOL ignore))
VEXCOM_DUAL_INTERFACE(IVexAcqLineScan, ::plat::com::IDispatch,
                      "C0DE2468-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "Line-scan acquisition driven by an encoder.", IVEXACQLINESCAN_MEMBERS)

// ---- camera bandwidth, custom properties -----------------------------------------------------
#define IVEXACQ1394DCAM_MEMBERS(M)                                                                 \
    M(PROPGET, CameraBandwidth, dispid::CameraBandwidth, "Share of the bus bandwidth, 0 to 1.",    \
      (double* share))                                                                             \
    M(PROPPUT, CameraBandwidth, dispid::CameraBandwidth, "Share of the bus bandwidth, 0 to 1.",    \
      (double share))
VEXCOM_DUAL_INTERFACE(IVexAcq1394DCAM, ::plat::com::IDispatch,
                      "C0DE2469-5E1A-4C3B-9A2F-6E7D8C9B0A1F", "Bus bandwidth of the camera.",
                      IVEXACQ1394DCAM_MEMBERS)

#define IVEXACQCUSTOMPROPERTIES_MEMBERS(M)                                                         \
    M(PROPGET, CustomPropsAsString, dispid::CustomPropsAsString, "The custom properties as text.", \
      (BSTR * text))                                                                               \
    M(PROPPUT, CustomPropsAsString, dispid::CustomPropsAsString, "The custom properties as text.", \
      (BSTR text))
VEXCOM_DUAL_INTERFACE(IVexAcqCustomProperties, ::plat::com::IDispatch,
                      "C0DE246A-5E1A-4C3B-9A2F-6E7D8C9B0A1F", "Custom properties of the camera.",
                      IVEXACQCUSTOMPROPERTIES_MEMBERS)

// ---- the interface mask ----------------------------------------------------------------------
// Each setting interface and its bit in the FIFO's interface mask, in the
// order of the FIFO's late-bound lookup.
#define VEXCORE_SETTING_INTERFACES(X)                                                              \
    X(IVexAcqBrightness, 0x1)                                                                      \
    X(IVexAcqContrast, 0x2)                                                                        \
    X(IVexAcqBrightnessMultiChannel, 0x4000000)                                                    \
    X(IVexAcqContrastMultiChannel, 0x8000000)                                                      \
    X(IVexAcqSync, 0x8)                                                                            \
    X(IVexAcqLight, 0x10)                                                                          \
    X(IVexAcqTrigger, 0x20)                                                                        \
    X(IVexAcqHorizontalAdjustment, 0x40)                                                           \
    X(IVexAcqChargeTransferInterval, 0x80)                                                         \
    X(IVexAcqExposure, 0x100)                                                                      \
    X(IVexAcqLookupTable, 0x200)                                                                   \
    X(IVexAcqStrobe, 0x400)                                                                        \
    X(IVexAcqSettlingTime, 0x2000)                                                                 \
    X(IVexAcqDigitalCameraGain, 0x4000)                                                            \
    X(IVexAcqMasterClockFrequency, 0x1000000)                                                      \
    X(IVexAcqROI, 0x8000)                                                                          \
    X(IVexAcqSimultaneous, 0x10000)                                                                \
    X(IVexAcqOffsetClamp, 0x20000)                                                                 \
    X(IVexAcqSample, 0x40000)                                                                      \
    X(IVexAcqReadoutDirection, 0x80000)                                                            \
    X(IVexAcqTriggerFilter, 0x100000)                                                              \
    X(IVexAcqStrobeDelay, 0x200000)                                                                \
    X(IVexAcqCameraCalibration, 0x400000)                                                          \
    X(IVexAcqLineScan, 0x800000)                                                                   \
    X(IVexAcqStrobePulseDuration, 0x2000000)                                                       \
    X(IVexAcq1394DCAM, 0x10000000)                                                                 \
    X(IVexAcqCustomProperties, 0x20000000)

// The mask bit of a setting interface, 0 for every other interface:
// settingMaskBit<IVexAcqLight> == 0x10. For conditional entries of a QI
// table: qiEntryIf<Fifo, I, &Fifo::has<settingMaskBit<I>>>().
template <class I> inline constexpr uint32_t settingMaskBit = 0;
// Turns each table row into an explicit specialization of the variable template above.
// X(IVexAcqLight, 0x10) becomes "template <> inline constexpr uint32_t
// settingMaskBit<IVexAcqLight> = 0x10;", and interfaces without a row, such as IVexAcqFifo or
// IVexAcqSettingInfo, keep the primary value 0. These specializations must come before anything
// reads settingMaskBit<I> for a listed I, so this expansion precedes both arrays. Reading the
// template first would instantiate the primary for that I, and a later specialization would be
// ill-formed. inline gives each variable one definition across all translation units that include
// this header.
#define VEXCORE_SETTING_BIT(I, bit) template <> inline constexpr uint32_t settingMaskBit<I> = bit;
// Expands all 27 rows. Their bits do not rise with the row order (IVexAcqBrightnessMultiChannel,
// third, owns 0x4000000), so a bit says nothing about where its interface sits in the lookup. The
// #undef that follows leaves the helper name unbound outside this spot.
VEXCORE_SETTING_INTERFACES(VEXCORE_SETTING_BIT)
#undef VEXCORE_SETTING_BIT

// One interface the FIFO may answer: its mask bit (0: answered whatever the
// mask), identifier, description and name.
struct FifoInterface {
    // Bit this interface owns in the FIFO's mask, taken from settingMaskBit<I>. It is 0 for the
    // four rows of fifoInterfaceList that are not in the setting table: IVexAcqFifo, IVexObject,
    // IVexChangeEventConfiguration and IVexAcqSettingInfo. Since mask & 0 is always 0, a mask test
    // alone cannot tell those rows apart, and a 0 here has to be checked on its own. The
    // static_assert below keeps 0 out of every setting row, so the value is unambiguous.
    uint32_t maskBit;
    // Points at the interface's static identifier rather than holding a copy, which keeps each row
    // a constant expression built from addresses of static objects. settingMaskBitOf compares the
    // pointed-to values, not the pointers. A caller may therefore pass any IID object equal to the
    // interface's, such as one received with a query.
    const plat::com::IID* iid;
    // Taken as &I::typeDesc: a pointer to a function that returns the interface's member
    // description by reference. The row can be built at compile time while the description is
    // obtained only when the function is called. Because fifoInterfaceList keeps these in lookup
    // order, an interface earlier in that list is searched before a later one.
    const plat::com::InterfaceDesc& (*typeDesc)();
    // Interface name as a UTF-16 literal spelled exactly like the C++ type, e.g. u"IVexAcqLight".
    // String literals have static storage, so the pointer stays valid for the whole run and
    // nothing owns or frees it.
    const char16_t* name;
};

#define VEXCORE_FIFO_INTERFACE_ROW(I, ...)                                                         \
    FifoInterface{settingMaskBit<I>, &I::iid, &I::typeDesc, u"" #I},

// The 27 setting interfaces with their bits.
inline constexpr FifoInterface settingInterfaces[] = {
    VEXCORE_SETTING_INTERFACES(VEXCORE_FIFO_INTERFACE_ROW)};

// Every interface whose members the FIFO's late-bound dispatch reaches, in
// lookup order: its own, the common ones, the settings (the setting
// information just before the custom properties).
inline constexpr FifoInterface fifoInterfaceList[] = {
    VEXCORE_FIFO_INTERFACE_ROW(IVexAcqFifo)                   //
    VEXCORE_FIFO_INTERFACE_ROW(IVexObject)                    //
    VEXCORE_FIFO_INTERFACE_ROW(IVexChangeEventConfiguration)  //
    VEXCORE_FIFO_INTERFACE_ROW(IVexAcqBrightness)             //
    VEXCORE_FIFO_INTERFACE_ROW(IVexAcqContrast)               //
    VEXCORE_FIFO_INTERFACE_ROW(IVexAcqBrightnessMultiChannel) //
    VEXCORE_FIFO_INTERFACE_ROW(IVexAcqContrastMultiChannel)   //
    VEXCORE_FIFO_INTERFACE_ROW(IVexAcqSync)                   //
    VEXCORE_FIFO_INTERFACE_ROW(IVexAcqLight)                  //
    VEXCORE_FIFO_INTERFACE_ROW(IVexAcqTrigger)                //
    VEXCORE_FIFO_INTERFACE_ROW(IVexAcqHorizontalAdjustment)   //
    VEXCORE_FIFO_INTERFACE_ROW(IVexAcqChargeTransferInterval) //
    VEXCORE_FIFO_INTERFACE_ROW(IVexAcqExposure)               //
    VEXCORE_FIFO_INTERFACE_ROW(IVexAcqLookupTable)            //
    VEXCORE_FIFO_INTERFACE_ROW(IVexAcqStrobe)                 //
    VEXCORE_FIFO_INTERFACE_ROW(IVexAcqSettlingTime)           //
    VEXCORE_FIFO_INTERFACE_ROW(IVexAcqDigitalCameraGain)      //
    VEXCORE_FIFO_INTERFACE_ROW(IVexAcqMasterClockFrequency)   //
    VEXCORE_FIFO_INTERFACE_ROW(IVexAcqROI)                    //
    VEXCORE_FIFO_INTERFACE_ROW(IVexAcqSimultaneous)           //
    VEXCORE_FIFO_INTERFACE_ROW(IVexAcqOffsetClamp)            //
    VEXCORE_FIFO_INTERFACE_ROW(IVexAcqSample)                 //
    VEXCORE_FIFO_INTERFACE_ROW(IVexAcqReadoutDirection)       //
    VEXCORE_FIFO_INTERFACE_ROW(IVexAcqTriggerFilter)          //
    VEXCORE_FIFO_INTERFACE_ROW(IVexAcqStrobeDelay)            //
    VEXCORE_FIFO_INTERFACE_ROW(IVexAcqCameraCalibration)      //
    VEXCORE_FIFO_INTERFACE_ROW(IVexAcqLineScan)               //
    VEXCORE_FIFO_INTERFACE_ROW(IVexAcqStrobePulseDuration)    //
    VEXCORE_FIFO_INTERFACE_ROW(IVexAcq1394DCAM)               //
    VEXCORE_FIFO_INTERFACE_ROW(IVexAcqSettingInfo)            //
    VEXCORE_FIFO_INTERFACE_ROW(IVexAcqCustomProperties)       //
};
#undef VEXCORE_FIFO_INTERFACE_ROW

// Every bit a bound FIFO may set.
inline constexpr uint32_t allSettingBits = [] {
    // An immediately invoked lambda, evaluated at compile time because the variable is constexpr,
    // so the mask of known bits follows the table without a hand-kept constant. The accumulator
    // starts with no bit set.
    uint32_t all = 0;
    // ORs the bits of all 27 rows. With the bits distinct, as checked below, the result is
    // 0x3FFFE7FB: bits 0 to 29 set except 0x4, 0x800 and 0x1000. A FIFO mask with any bit outside
    // this value sets a bit that no setting interface owns.
    for (const FifoInterface& s : settingInterfaces)
        all |= s.maskBit;
    // Adding a row to VEXCORE_SETTING_INTERFACES enlarges this value with no further edit.
    // Removing one drops its bit here just as automatically.
    return all;
}();

// The mask bit of a setting interface by identifier; 0 for any other.
constexpr uint32_t settingMaskBitOf(const plat::com::IID& iid) {
    // Runtime counterpart of settingMaskBit<I>: it searches the same 27 rows by identifier instead
    // of by type, in table order, and returns at the first match. Interfaces outside the setting
    // table, including IVexAcqFifo and IVexAcqSettingInfo, fall through to 0 even though they
    // appear in fifoInterfaceList. The scan is linear over a constexpr array, so its cost grows
    // with the table and nothing is cached between calls.
    for (const FifoInterface& s : settingInterfaces)
        if (*s.iid == iid) return s.maskBit;
    // 0 cannot be mistaken for a real bit, because the static_assert below requires every row's
    // bit to be non-zero. A caller can therefore read 0 as "not a setting interface".
    return 0;
}

namespace detail {
// Each setting owns one bit of its own.
constexpr bool settingBitsAreDistinct() {
    // Bits claimed by the rows already visited, so a later row that reuses one is caught. uint32_t
    // holds the highest bit in the table, 0x20000000.
    uint32_t seen = 0;
    // Visits the rows in table order inside a constant evaluation. The first failing row ends the
    // scan, so one bad row is enough to fail the whole check.
    for (const FifoInterface& s : settingInterfaces) {
        // Rejects three kinds of row. A zero bit would own nothing. For several bits, m & (m - 1)
        // clears the lowest set bit and stays non-zero only when another remains: 0x10 & 0x0F = 0
        // passes, while 0x18 & 0x17 = 0x10 fails. For an overlap, a bit already in seen belongs to
        // an earlier row, so a second row with 0x20 fails after IVexAcqTrigger.
        if (s.maskBit == 0 || (s.maskBit & (s.maskBit - 1)) != 0 || (seen & s.maskBit) != 0)
            return false;
        // Claims this row's bit so that later rows are checked against it.
        seen |= s.maskBit;
    }
    // Reached only when all 27 rows passed all three checks.
    return true;
}
// Runs the check wherever this header is compiled. A duplicated, zero or multi-bit value in
// VEXCORE_SETTING_INTERFACES stops the build with this message, so two interfaces can never share
// one mask bit. Both settingMaskBitOf's unambiguous 0 and allSettingBits holding exactly one bit
// per row depend on this assertion.
static_assert(settingBitsAreDistinct(), "every setting interface needs a mask bit of its own");
} // namespace detail

} // namespace vexcore
