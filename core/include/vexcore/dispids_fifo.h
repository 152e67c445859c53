#pragma once
// Dispatch identifiers of the FIFO's setting interfaces, its event, archive
// and internal interfaces, the I/O line interfaces and the image and
// coordinate-space interfaces. Part of the one table (dispids.h).
//
// A setting property and the change its setter fires share one constant:
// the member list declares the property with dispid::X and the setter fires
// fireChange(dispid::X, ...), so the two cannot differ. Where the setter is
// a method (SetROIXYWidthHeight, SetStepsPerLine) the method carries the
// number its change reports.
#include "acq/module/setting_table.h"
#include "vexcore/dispids.h"

namespace vexcore::dispid {

// Interface numbers of our blocks (16 and above; see OwnInterface).
enum OwnFifoInterface : int {
    kBrightnessMultiChannel = 16,
    kContrastMultiChannel = 17,
    kExposure = 18,
    kLookupTable = 19,
    kStrobe = 20,
    kROI = 21,
    kSimultaneous = 22,
    kSample = 23,
    kLineScan = 24,
    kArchive = 25,
    kPersistArchive = 26,
    kIOLineCommon = 27,
    kInputLine = 28,
    kOutputLine = 29,
    kPixelMemory = 30,
    kImage = 31,
    kImageTyped = 32, // the members the 16-bit and planar images add
    kCoordSpaceTree = 33,
    kDisposable = 34,
    kPersistence = 35,
    kCompanionRuntime = 36,
};

// ---- setting information and the FIFO's internal interface (fixed) ----------
inline constexpr DISPID SettingIsPresent = 0x60020000;
inline constexpr DISPID SettingDefaultValue = 0x60020001;
inline constexpr DISPID SettingMinValue = 0x60020002;
inline constexpr DISPID SettingMaxValue = 0x60020003;
inline constexpr DISPID AddDotNetMovePartSink = 0x1001108;
inline constexpr DISPID AddDotNetCompleteSink = 0x1001109;
inline constexpr DISPID AddDotNetOverrunSink = 0x100110A;
inline constexpr DISPID RemoveDotNetMovePartSink = 0x100110B;
inline constexpr DISPID RemoveDotNetCompleteSink = 0x100110C;
inline constexpr DISPID RemoveDotNetOverrunSink = 0x100110D;

// The one notification of each acquisition event interface (move-part,
// complete, overrun): (ticket, trigger number).
inline constexpr DISPID AcqEventNotify = 1;

// ---- setting properties = the changes their setters fire (fixed) --------------
// The scalar settings: from their rows in the one setting table.
#define VEXCORE_SCALAR_DISPID(Iface, Name, Label, Dispid, ...) inline constexpr DISPID Name = Dispid;
VEX_SCALAR_SETTINGS(VEXCORE_SCALAR_DISPID)
#undef VEXCORE_SCALAR_DISPID
// The irregular ones.
// Brightness and contrast.
inline constexpr DISPID Brightness = 0x1001820;
inline constexpr DISPID Contrast = 0x1001830;
inline constexpr DISPID BrightnessMultiChannel = 0x1001930;
inline constexpr DISPID ContrastMultiChannel = 0x1001940;
// Sync.
inline constexpr DISPID SyncModel = 0x1001860;
// The auxiliary light's switch and port.
inline constexpr DISPID AuxLightEnabled = 0x1001814;
inline constexpr DISPID AuxLightPort = 0x1001815;
// Trigger model.
inline constexpr DISPID TriggerModel = 0x10018B0;
// Custom properties.
inline constexpr DISPID CustomPropsAsString = 0x1001111;
// Lookup tables (the change of a table put carries no value).
inline constexpr DISPID LookupTable = 0x1001880;
// Region of interest: the rectangle setter carries the first number of the
// group of three changes that every ROI setter fires; the other two belong
// to no member.
inline constexpr DISPID SetROIXYWidthHeight = 0x1001910;
inline constexpr DISPID ROIChangeGroup[] = {SetROIXYWidthHeight, 0x1001953, 0x1001954};
// Master and slaves: the list of slaves changes when a slave is made.
inline constexpr DISPID Slaves = 0x1001921;
// Sampling (fired with state flags 2).
inline constexpr DISPID SampleX = 0x10010E8;
inline constexpr DISPID SampleY = 0x10010E9;
// Line scan: steps, encoder port, triggering from the encoder.
inline constexpr DISPID SetStepsPerLine = 0x1001842; // its change carries -1
inline constexpr DISPID EncoderPort = 0x1001843;
inline constexpr DISPID TriggerFromEncoder = 0x1001848;

// ---- setting members without a number of their own (ours, slot numbers) ---------
inline constexpr DISPID NumBrightnessChannels = ownBlock(kBrightnessMultiChannel) + 9;
inline constexpr DISPID NumContrastChannels = ownBlock(kContrastMultiChannel) + 9;
inline constexpr DISPID MinExposure = ownBlock(kExposure) + 9;
inline constexpr DISPID NumLookupTables = ownBlock(kLookupTable) + 7;
inline constexpr DISPID StrobeEnabledSupported = ownBlock(kStrobe) + 9;
inline constexpr DISPID GetROIXYWidthHeight = ownBlock(kROI) + 7;
inline constexpr DISPID ROIMode = ownBlock(kROI) + 9;
inline constexpr DISPID IsROIModeSupported = ownBlock(kROI) + 11;
inline constexpr DISPID CreateSlaveAcqFifo = ownBlock(kSimultaneous) + 7;
inline constexpr DISPID Master = ownBlock(kSimultaneous) + 8;
inline constexpr DISPID SupportedSampleXValues = ownBlock(kSample) + 11;
inline constexpr DISPID SupportedSampleYValues = ownBlock(kSample) + 12;
inline constexpr DISPID SampleValuesLocked = ownBlock(kSample) + 13;
inline constexpr DISPID CurrentEncoderCount = ownBlock(kLineScan) + 13;
inline constexpr DISPID NumEncoderPorts = ownBlock(kLineScan) + 18;
inline constexpr DISPID GetStepsPerLine = ownBlock(kLineScan) + 21;
inline constexpr DISPID ResetCounter = ownBlock(kLineScan) + 23;

// ---- archives (ours; the collection members use the common numbers) -------------
inline constexpr DISPID PersistVariant = ownBlock(kArchive) + 7;
inline constexpr DISPID PersistUI1 = ownBlock(kArchive) + 8;
inline constexpr DISPID PersistI2 = ownBlock(kArchive) + 9;
inline constexpr DISPID PersistI4 = ownBlock(kArchive) + 10;
inline constexpr DISPID PersistR4 = ownBlock(kArchive) + 11;
inline constexpr DISPID PersistR8 = ownBlock(kArchive) + 12;
inline constexpr DISPID PersistBoolean = ownBlock(kArchive) + 13;
inline constexpr DISPID PersistString = ownBlock(kArchive) + 14;
inline constexpr DISPID LoadObject = ownBlock(kArchive) + 15;
inline constexpr DISPID SaveObject = ownBlock(kArchive) + 16;
// The persistent object's side (HasChanged keeps its fixed number).
inline constexpr DISPID Persist = ownBlock(kPersistArchive) + 3;
inline constexpr DISPID SuspendChangeDelivery = ownBlock(kPersistArchive) + 4;
inline constexpr DISPID PostLoad = ownBlock(kPersistArchive) + 5;
// The companion runtime's notifications.
inline constexpr DISPID RuntimeShutDown = ownBlock(kCompanionRuntime) + 3;
inline constexpr DISPID RuntimeRestarted = ownBlock(kCompanionRuntime) + 4;
// The persistence service.
inline constexpr DISPID PersistenceSave = ownBlock(kPersistence) + 3;
inline constexpr DISPID PersistenceLoad = ownBlock(kPersistence) + 4;

// ---- I/O lines (properties = their changes, fixed) -----------------------------
inline constexpr DISPID LineEnabled = 0x1001009;
inline constexpr DISPID TriggerMode = 0x100100A;
inline constexpr DISPID DebounceDuration = 0x1001012;
inline constexpr DISPID LineValue = 0x1001014; // also the input line's read-only Value
inline constexpr DISPID PulseMode = 0x1001015;
inline constexpr DISPID PulseDuration = 0x1001016;
// Ours.
inline constexpr DISPID CanBeEnabled = ownBlock(kIOLineCommon) + 9;
inline constexpr DISPID LineNumber = ownBlock(kIOLineCommon) + 10;
inline constexpr DISPID TriggerModeSupported = ownBlock(kInputLine) + 14;
inline constexpr DISPID LineCreateEventSink = ownBlock(kInputLine) + 17;
inline constexpr DISPID LineAddDotNetSink = ownBlock(kInputLine) + 18;
inline constexpr DISPID PulseModeSupported = ownBlock(kOutputLine) + 15;
// Edge events of an input line (one VT_I4 argument, 0).
inline constexpr DISPID RisingEdge = 1;
inline constexpr DISPID FallingEdge = 2;

// ---- images, pixel memory, coordinate space trees (ours) ---------------------------
inline constexpr DISPID Dispose = ownBlock(kDisposable) + 7; // every Dispose member
inline constexpr DISPID MemoryWidth = ownBlock(kPixelMemory) + 7;
inline constexpr DISPID MemoryHeight = ownBlock(kPixelMemory) + 8;
inline constexpr DISPID ElementBytes = ownBlock(kPixelMemory) + 9;
inline constexpr DISPID PlaneCount = ownBlock(kPixelMemory) + 10;
inline constexpr DISPID Disposed = ownBlock(kPixelMemory) + 11;
inline constexpr DISPID MemoryInit = ownBlock(kPixelMemory) + 3;
inline constexpr DISPID ImageWidth = ownBlock(kImage) + 7;
inline constexpr DISPID ImageHeight = ownBlock(kImage) + 8;
inline constexpr DISPID ImageKind = ownBlock(kImage) + 9;
inline constexpr DISPID OffsetX = ownBlock(kImage) + 10;
inline constexpr DISPID OffsetY = ownBlock(kImage) + 12;
inline constexpr DISPID GetClientTransform = ownBlock(kImage) + 14;
inline constexpr DISPID SetClientTransform = ownBlock(kImage) + 15;
inline constexpr DISPID ImageSelectedSpaceName = ownBlock(kImage) + 16;
inline constexpr DISPID ImageCoordinateSpaceTree = ownBlock(kImage) + 18;
inline constexpr DISPID PixelMemory = ownBlock(kImage) + 20;
inline constexpr DISPID GetPixel = ownBlock(kImage) + 22;
inline constexpr DISPID Pixels = ownBlock(kImage) + 23;
inline constexpr DISPID DepthCode = ownBlock(kImageTyped) + 1;
inline constexpr DISPID ColorSpace = ownBlock(kImageTyped) + 2;
inline constexpr DISPID AddSpace = ownBlock(kCoordSpaceTree) + 7;
inline constexpr DISPID SpaceCount = ownBlock(kCoordSpaceTree) + 8;
inline constexpr DISPID SpaceName = ownBlock(kCoordSpaceTree) + 9;
inline constexpr DISPID SpaceParent = ownBlock(kCoordSpaceTree) + 10;
inline constexpr DISPID SpaceTransform = ownBlock(kCoordSpaceTree) + 11;

} // namespace vexcore::dispid
