#pragma once
// The contract between the acquisition library and an acquisition module: the
// dynamic library that does the board work. This header is the only thing the
// two sides share (a module may also use the archive format constants to
// write one exception). Both sides are built with the same compiler and ABI.
//
// Decisions fixed here, for every module:
// - Objects are abstract C++ classes whose virtual functions are, in order,
//   query(out, id), addRef(), release(), then operation 1, 2, ... of the
//   interface. query gives a new reference (or null and a nonzero status).
//   Each numbered interface below is a face of a module object reached by
//   query(out, id); a face's own operations follow the three common ones.
// - Statuses are int32_t; 0 is success. After a nonzero status the library
//   asks the root for lastError (interface 21, operation 3) and throws the
//   exception archived in the error object (interface 27), or
//   ccUnknownFG::MissingFunctionality when there is none.
// - The entry point is extern "C" ccIUnknown* GetComponentInterface(), which
//   returns one reference to the root object.
// - Text is UTF-16 (char16_t) unless an operation says narrow text; lengths
//   count code units.
// - 64-bit: every address that a 32-bit build passed in an int32 field
//   (image data operation 15, plane addresses of interface 51, the pool
//   image's pelAddress, the name pointer of cc_VidFmtBasics) is pointer-sized
//   here; cc_VidFmtBasics is 24 bytes instead of 20.
// - Wherever an operation takes "a format", the module receives a pointer to
//   the format's cc_VidFmtRecord; its basics carry the name.
// - Semaphore handles that cross the boundary (input-line watches, pool
//   requests) are handles of the operating-system layer (vexplat); the module
//   releases and duplicates them through that layer's C entry set.
// - Callback wrappers handed to the module are borrowed: the module never
//   calls them after FIFO main operation 3 with 0 has returned (the library
//   deletes them right after).
// - The module keeps its last error per thread.
// - On a completion timeout a module returns kModStatusTimeout and its last
//   error is an archived ccTimeout::Expired, so either reading of the status
//   gives ccTimeout::Expired.
// - Module files: the library searches "*vexnv2400d_.so" (ending compared in
//   any case), then "vexnv2400dr.so", along the module search path, whose
//   elements are separated by ';'. The FGSim registry value "moduleName"
//   (HKLM "SOFTWARE\Vexora\QVL\utconfig") names a module path that is loaded
//   first.
#include <cstdint>

// Extensions of a format record: library objects the module does not read.
class cc_VidFmtSignalInfo;
class cc_VidFmtTimingInfo;
class cc_VidFmtCameraInfo;
class cc_VidFmtCamLinkInfo;

namespace vexmod {

using Status = int32_t;
using OsHandle = std::uintptr_t; // a handle of the operating-system layer

constexpr Status kModOk = 0;
// Timeout statuses (also turned into ccTimeout exceptions by cfCheckStatus).
constexpr Status kModStatusTimeout = static_cast<Status>(0x80000061u);
constexpr Status kModStatusTimeoutCancelled = static_cast<Status>(0x80000062u);
constexpr Status kModStatusTimeoutAbandoned = static_cast<Status>(0x80000064u);
// A plain failure with the exception in the last error.
constexpr Status kModStatusFailed = -1;

// ---------------------------------------------------------------------------
// Interface ids.
enum InterfaceId : int32_t {
    kIdUnknown = 0,
    // Root object.
    kIdRoot = 21,            // lastError; the face also answers 115 / 35
    kIdBoards = 22,          // board enumeration
    kIdStartup = 100,        // background start-up
    kIdFormatList = 35,      // video formats without pixel kind
    kIdFormatListKinds = 115, // video formats with pixel kind
    kIdError = 27,           // error object: archived exception bytes
    // Board probe ids, in probe order.
    kIdProbe2400cm = 64,
    kIdProbe2400l = 53,
    kIdProbe2400d = 72,
    kIdProbe2402 = 70,
    kIdProbe2420 = 63,
    kIdProbe3304 = 67,
    kIdProbe3300l = 105,     // also: line numbers start at 8 (on the id-23 object)
    kIdProbe3700 = 42,
    kIdProbe1394DCAM = 44,
    kIdProbe3600 = 68,
    kIdProbeGigE = 97,
    kIdProbeImagingDevice = 106,
    // Board object faces.
    kIdFrameGrabber = 23,
    kIdFifoFactory = 49,     // on the id-23 object
    kIdBoardKind = 66,       // on the id-23 object
    kIdBoardIdentity = 116,
    kIdNVSize = 81,
    kIdNVMemory = 52,
    kIdLines = 54,
    kIdIOConfig = 80,        // on the id-23 object
    kIdFeatures = 103,
    kIdGigEExtraA = 104,
    kIdGigEExtraB = 107,
    kIdFeatureLists = 113,   // on the id-23 object
    kIdLineBase8 = 105,      // on the id-23 object (presence only)
    // Link channels and cameras.
    kIdLinkCamera = 71,
    // FIFO faces.
    kIdFifo = 24,
    kIdSettingInfoList = 46, // on the id-24 object
    kIdSettingInfo = 47,
    kIdPrepareOld = 28,
    kIdReadyToPrepare = 29,
    kIdCallbacks = 30,
    kIdInfoCallbacks = 31,
    kIdSettings = 38,
    kIdGeometry = 40,
    kIdPropertyQuery = 43,
    kIdPassThrough = 45,
    kIdPoolControl = 61,
    kIdMaster = 65,
    kIdEncoder = 75,
    kIdCameraLocation = 76,
    kIdSampleValues = 83,
    kIdExchangeRecord = 92,
    kIdPassThrough3 = 93,
    kIdCustomProperties = 111,
    kIdPrepare = 118,
    kIdROIModes = 120,
    // Result (image) object.
    kIdImageStorage = 51,
    kIdImageData = 25,
    kIdLocalImage = 26,
    // Acquisition information object.
    kIdAcqInfo = 32,
    kIdAcqStatusText = 108,
    kIdAcqExtra = 96,
    // Library objects handed to the module.
    kIdCompleteArgs = 33,
    kIdTriggerModel = 34,
    kIdTriggerModel2 = 91,
    kIdPelPool = 59,
    kIdPelPoolThreads = 114,
    kIdPoolImageOld = 60,
    kIdPoolImage = 79,
    // I/O line object.
    kIdLine = 69,
};

// ---------------------------------------------------------------------------
// The common shape of every object on both sides.
class ccIUnknown {
public:
    virtual Status query(void** out, int32_t id) = 0;
    virtual int32_t addRef() = 0;
    virtual int32_t release() = 0;

protected:
    ~ccIUnknown() = default;
};

// ---------------------------------------------------------------------------
// Records.

// Fixed part of a video format (24 bytes on 64-bit).
struct cc_VidFmtBasics {
    const char16_t* name; // NUL-terminated
    uint32_t width;
    uint32_t height;
    uint32_t bitsPerPel;
    uint8_t interlaced;
    uint8_t halfSize;
    uint8_t listed;
    uint8_t boardTimed;
};
static_assert(sizeof(cc_VidFmtBasics) == 24, "cc_VidFmtBasics layout");


// What the module receives wherever an operation takes a format.
struct cc_VidFmtRecord {
    const cc_VidFmtBasics* basics;
    const cc_VidFmtSignalInfo* signalInfo;   // may be null
    const cc_VidFmtTimingInfo* timingInfo;   // may be null
    const cc_VidFmtCameraInfo* cameraInfo;   // may be null
    const cc_VidFmtCamLinkInfo* camLinkInfo; // may be null
    int32_t pixelKind;                       // module numbering; -1 none
};

constexpr int32_t kPixelKindNone = -1;
constexpr int32_t kPixelKindNullFormat = 4097;

// One setting sent to (operation 2) or read from (operation 3) interface 38.
struct cc_SettingRecord {
    int32_t code;     // setting code
    int32_t index;    // channel for per-channel settings, else -1
    double value;     // int32 and one-byte values are sent as doubles
    int32_t valid;    // 0 when sent; a read sets it nonzero when it supplied the value
    int32_t reserved; // 0
};
static_assert(sizeof(cc_SettingRecord) == 24, "cc_SettingRecord layout");

// Setting codes.
enum SettingCode : int32_t {
    kSetExposure = 1000,
    kSetCameraPort = 1001,
    kSetSettlingTime = 1002,
    kSetTimeout = 1003,
    kSetStrobeEnabled = 1004,
    kSetStrobePulseDuration = 1005,
    kSetStrobePolarityHigh = 1006,
    kSetStrobeDelay = 1007,
    kSetTriggerLowToHigh = 1008,
    kSetChargeTransferInterval = 1009,
    kSetAlphaValue = 1010,
    kSetHorizontalAdjustment = 1011,
    kSetAlphaSwitch = 1012,
    kSetAlphaSecondSwitch = 1013,
    kSetClipping = 1014,
    kSetClipLow = 1015,
    kSetClipHigh = 1016,
    kSetSyncModel = 1017,
    kSetCameraBandwidth = 1018,
    kSetContrast = 1019,
    kSetBrightness = 1020,
    kSetLightBrightFieldPowerRatio = 2001,
    kSetLightPower = 2002,
    kSetLightDelay = 2003,
    kSetAuxLightPort = 2004,
    kSetAuxLightBrightFieldPowerRatio = 2006,
    kSetAuxLightPower = 2007,
    kSetLightEnabled = 2008,
    kSetDigitalHighGain = 3001,
    kSetMasterClockFrequency = 3002,
    kSetCameraTestSwitch = 3003,
    kSetCameraTestPattern = 3004,
    kSetCameraTestSecondSwitch = 3005,
    kSetHorizontalReadoutReversed = 3006,
    kSetVerticalReadoutReversed = 3007,
    kSetOutlierPixelCorrection = 3008,
    kSetOutlierParameterA = 3009,
    kSetOutlierParameterB = 3010,
    kSetRowColumnCalibration = 3011,
    kSetResetCounterOnHardwareTrigger = 5000,
    kSetTestEncoderEnabled = 5001,
    kSetTestEncoderDirectionPositive = 5002,
    kSetEncoderPort = 5003,
    kSetAcquireDirectionPositive = 5004,
    kSetEncoderOffset = 5005,
    kSetFirstPelOffset = 5006,
    kSetUseSingleChannel = 5007,
    kSetEncoderResolution = 5008,
    kSetStartAcqOnEncoderCount = 5009,
    kSetIgnoreBackwardsMotion = 5010,
    kSetIgnoreTooFastEncoder = 5011,
    kSetMinTriggerWidth = 6000,
    kSetMinTriggerPeriod = 6001,
    kSetTriggerDelay = 6002,
    kSetOffsetClampMode = 6003,
    kSetROIMode = 6006,
    kSetIgnoreMissedTrigger = 8022,
    kSetSimultaneousAcquisition = 9008,
    kSetSampleX = 9011,
    kSetSampleY = 9012,
    kSetCameraCalibrationAvailable = 9013,
};

// Value kinds of a setting information item (operation 5 of interface 47).
enum SettingKind : int32_t { kKindDouble = 0, kKindInt32 = 1, kKindBool = 2, kKindUInt8 = 3, kKindNone = 4 };

// Acquisition status bits of the information object (interface 32, op 1).
enum AcqStatusBit : int32_t {
    kAcqAborted = 0x2,
    kAcqHardwareError = 0x4,
    kAcqTimedOut = 0x8,
    kAcqOverrun = 0x10,
    kAcqNoImageMemory = 0x20,
    kAcqTriggerTooFast = 0x40,
    kAcqEncoderError = 0x80,
    kAcqCameraError = 0x100,
};

// Image storage kinds (interface 51, operation 1).
enum StorageKind : int32_t { kStorageLocal = 0, kStorageData = 1, kStoragePlanes = 3 };

// Module line edges (interface 69): 1 high-to-low, 2 low-to-high, 3 either, 4 none.
enum ModuleEdge : int32_t { kEdgeFalling = 1, kEdgeRising = 2, kEdgeEither = 3, kEdgeOther = 4 };

// ---------------------------------------------------------------------------
// Root object.

class ccIModRoot : public ccIUnknown { // 21
public:
    virtual Status reserved1() = 0;
    virtual Status reserved2() = 0;
    // The calling thread's last error object (answers 27), or null.
    virtual Status lastError(ccIUnknown** out) = 0;
};

class ccIModFormatList : public ccIUnknown { // 35
public:
    virtual Status count(int32_t* out) = 0;
    // Null buffer: *length receives the length (without NUL). Otherwise at
    // most *length units are written, NUL-terminated when room is left.
    virtual Status name(int32_t index, int32_t* length, char16_t* buffer) = 0;
    virtual Status size(int32_t index, int32_t* width, int32_t* height, int32_t* bitsPerPel) = 0;
};

class ccIModFormatListKinds : public ccIModFormatList { // 115
public:
    virtual Status pixelKind(int32_t index, int32_t* kind) = 0; // -1 none
};

class ccIModBoards : public ccIUnknown { // 22
public:
    virtual Status count(int32_t* out) = 0;
    virtual Status name(int32_t index, int32_t* length, char16_t* buffer) = 0;
    virtual Status board(ccIUnknown** out, int32_t index) = 0;
};

class ccIModStartup : public ccIUnknown { // 100
public:
    virtual Status start() = 0;
    // Negative or infinite seconds: without limit. *done 0 keeps it pending.
    virtual Status wait(double seconds, int32_t* done) = 0;
};

class ccIModError : public ccIUnknown { // 27
public:
    // Null buffer: *size receives the byte count. The bytes are a seekable
    // archive holding one exception.
    virtual Status bytes(int32_t* size, uint8_t* buffer) = 0;
};

// ---------------------------------------------------------------------------
// Board object.

class ccIModProbeFlag : public ccIUnknown { // 64 (nonzero: 2400c), 67 (nonzero: 3304)
public:
    virtual Status flag(int32_t* out) = 0;
};

class ccIMod2400d : public ccIUnknown { // 72
public:
    // The port's channel object (answers 71); never null with status 0.
    virtual Status channel(int32_t port, ccIUnknown** out) = 0;
};

class ccIModFrameGrabber : public ccIUnknown { // 23
public:
    virtual Status numCameraPorts(int32_t* out) = 0;
    virtual Status isSupported(const cc_VidFmtRecord* format, int32_t* out) = 0;
    virtual Status newFifo(ccIUnknown** out, const cc_VidFmtRecord* format) = 0;
    virtual Status numCameraPortsFor(const cc_VidFmtRecord* format, int32_t* out) = 0;
    virtual Status boardFormatFlag(int32_t* out) = 0;
    virtual Status serialNumber(int32_t* length, char16_t* buffer) = 0;
};

class ccIModFifoFactory : public ccIUnknown { // 49
public:
    virtual Status newFifo(ccIUnknown** out, const cc_VidFmtRecord* format, int32_t pixelKind) = 0;
    // pixelKind -1: any kind.
    virtual Status isSupported(const cc_VidFmtRecord* format, int32_t pixelKind, int32_t* out) = 0;
};

class ccIModBoardKind : public ccIUnknown { // 66
public:
    virtual Status kind(int32_t* out) = 0;
};

class ccIModBoardIdentity : public ccIUnknown { // 116
public:
    virtual Status disconnect(int32_t on) = 0;
    virtual Status uniqueId(int32_t* length, char16_t* buffer) = 0; // *length 256 on entry
};

class ccIModNVSize : public ccIUnknown { // 81
public:
    virtual Status size(int32_t* bytes) = 0;
};

// The serial number is the text at offset 0, at most 16 bytes, ending at the
// first NUL.
class ccIModNVMemory : public ccIUnknown { // 52
public:
    virtual Status read(int32_t offset, int32_t count, uint8_t* buffer) = 0;
    virtual Status write(int32_t offset, int32_t count, const uint8_t* buffer) = 0;
};

class ccIModLines : public ccIUnknown { // 54
public:
    virtual Status counts(int32_t* inputs, int32_t* outputs) = 0;
    // direction 0 output, 1 input; the object answers 69.
    virtual Status line(ccIUnknown** out, int32_t direction, int32_t number) = 0;
};

class ccIModIOConfig : public ccIUnknown { // 80
public:
    virtual Status setConfig(int32_t configurationId) = 0;
};

class ccIModFeatures : public ccIUnknown { // 103; narrow texts of at most 255 characters
public:
    virtual Status run(const char* name) = 0;
    virtual Status value(const char* name, int32_t* length, char* buffer) = 0; // *length 256
    virtual Status set(const char* a, const char* b) = 0;
};

class ccIModFeatureLists : public ccIUnknown { // 113; texts out: *length 256 on entry
public:
    virtual Status item(const char16_t* text, int32_t i, int32_t* length, char16_t* buffer) = 0;
    virtual Status kind(const char16_t* text, int32_t* out) = 0;
    virtual Status secondItem(const char16_t* text, int32_t i, int32_t* length, char16_t* buffer) = 0;
    virtual Status text(const char16_t* text, int32_t which, int32_t* length, char16_t* buffer) = 0;
};

// The module's camera object: the 71 face of a port's channel object.
class ccIModLinkCamera : public ccIUnknown { // 71
public:
    virtual Status present(int32_t* out) = 0;
    virtual Status reserved2() = 0;
    virtual Status name(int32_t* length, char16_t* buffer) = 0; // *length 256
    virtual Status accepts(const cc_VidFmtRecord* format, int32_t* out) = 0;
};

// ---------------------------------------------------------------------------
// FIFO object.

class ccCallbackWrapObj;
class ccCallbackInfoWrapObj;

class ccIModFifo : public ccIUnknown { // 24
public:
    virtual Status start(int32_t ticket, int32_t* started) = 0;                 // 1
    virtual Status complete(ccIUnknown* args, ccIUnknown** result) = 0;         // 2
    virtual Status setTriggerEnabled(int32_t on) = 0;                            // 3
    virtual Status triggerEnabled(int32_t* out) = 0;                             // 4
    virtual Status setTriggerCode(int32_t code) = 0;                             // 5: 0..3
    virtual Status setTriggerModel(ccIUnknown* model) = 0;                       // 6: valid during the call
    virtual Status flush() = 0;                                                  // 7
    virtual Status query8(int32_t* out) = 0;                                     // 8
    virtual Status query9(int32_t* out) = 0;                                     // 9
    virtual Status query10(int32_t* out) = 0;                                    // 10
    virtual Status isBusy(int32_t* out) = 0;                                     // 11
    virtual Status query12(int32_t* out) = 0;                                    // 12
    virtual Status query13(int32_t* out) = 0;                                    // 13
    virtual Status pendingAcqs(int32_t* out) = 0;                                // 14
    virtual Status completedAcqs(int32_t* out) = 0;                              // 15
    virtual Status query16(int32_t* out) = 0;                                    // 16
};

class ccIModSettingInfoList : public ccIUnknown { // 46
public:
    virtual Status item(ccIUnknown** out, int32_t i) = 0; // null after the last
};

class ccIModSettingInfo : public ccIUnknown { // 47
public:
    virtual Status code(int32_t* out) = 0;
    virtual Status minimum(double* out) = 0;
    virtual Status maximum(double* out) = 0;
    virtual Status defaultValue(double* out) = 0;
    virtual Status kind(int32_t* out) = 0;
};

class ccIModPrepareOld : public ccIUnknown { // 28
public:
    virtual Status prepare(double seconds, int32_t* ok) = 0;
};

class ccIModPrepare : public ccIUnknown { // 118
public:
    virtual Status prepare(double remainingSeconds, int32_t* ok, char16_t* text256) = 0;
};

class ccIModReadyToPrepare : public ccIUnknown { // 29
public:
    virtual Status readyToPrepare(const void* portSpec, int32_t* out) = 0;
};

class ccIModCallbacks : public ccIUnknown { // 30; null stops delivery
public:
    virtual Status setComplete(ccCallbackWrapObj* cb) = 0;
    virtual Status setMovePart(ccCallbackWrapObj* cb) = 0;
    virtual Status setOverrun(ccCallbackWrapObj* cb) = 0;
};

class ccIModInfoCallbacks : public ccIUnknown { // 31
public:
    virtual Status setComplete(ccCallbackInfoWrapObj* cb) = 0;
    virtual Status setMovePart(ccCallbackInfoWrapObj* cb) = 0;
    virtual Status setOverrun(ccCallbackInfoWrapObj* cb) = 0;
};

class ccIModSettings : public ccIUnknown { // 38
public:
    virtual Status reserved1() = 0;
    virtual Status setSetting(cc_SettingRecord* record) = 0;
    virtual Status getSetting(cc_SettingRecord* record) = 0;
};

class ccIModGeometry : public ccIUnknown { // 40
public:
    virtual Status setROI(int32_t x, int32_t y, int32_t width, int32_t height) = 0;            // 1
    virtual Status channelCount(int32_t* out) = 0;                                            // 2
    virtual Status setLookupTable(const uint8_t* table, int32_t length, int32_t channel) = 0;   // 3
    virtual Status lookupTableLength(int32_t* out) = 0;                                       // 4
    virtual Status numCameraPorts(int32_t* out) = 0;                                          // 5
    virtual Status chargeTransferInterval(double* out) = 0;                                   // 6
    virtual Status horizontalAdjustment(double* out) = 0;                                     // 7
    virtual Status fullWindow(int32_t* x, int32_t* y, int32_t* width, int32_t* height) = 0;   // 8
    virtual Status syncModel(int32_t* out) = 0;                                               // 9
    virtual Status defaultSyncModel(int32_t* out) = 0;                                        // 10
};

class ccIModPropertyQuery : public ccIUnknown { // 43
public:
    virtual Status hasGroup(int32_t group, int32_t* present) = 0;
};

class ccIModPassThrough : public ccIUnknown { // 45
public:
    virtual Status pass1(int32_t code, void* data) = 0;
    virtual Status pass2(int32_t code, void* data) = 0;
};

class ccIModPassThrough3 : public ccIUnknown { // 93 (asked 3, 2, 1)
public:
    virtual Status pass1(int32_t code, void* data) = 0;
    virtual Status pass2(int32_t code, void* data) = 0;
    virtual Status pass3(int32_t code, void* data) = 0;
};

class ccIModPoolControl : public ccIUnknown { // 61
public:
    virtual Status poolState(int32_t* out) = 0;
    virtual Status poolCounts(int32_t* a, int32_t* b) = 0;
    virtual Status setPool(ccIUnknown* bridge) = 0; // a ccNVTypPelPool or null
};

class ccIModMaster : public ccIUnknown { // 65; arguments are 24 faces
public:
    virtual Status canBeSlaveOf(ccIUnknown* other, int32_t* out) = 0;
    virtual Status setMaster(ccIUnknown* master) = 0;
};

class ccIModEncoder : public ccIUnknown { // 75
public:
    virtual Status triggerFromEncoder(int32_t a, int32_t b) = 0;          // 1
    virtual Status setStepsPerLine(int32_t steps, int32_t sixteenths) = 0; // 2
    virtual Status encoderPorts(int32_t* out) = 0;                         // 3
    virtual Status encoderQuery(int32_t* out) = 0;                         // 4
    virtual Status encoderCount(int32_t* out) = 0;                         // 5
    virtual Status resetEncoderCount() = 0;                                // 6
};

class ccIModCameraLocation : public ccIUnknown { // 76; camera = a 71 face
public:
    virtual Status locationOk(ccIUnknown* camera, int32_t* out) = 0;
    virtual Status setLocation(ccIUnknown* camera) = 0;
};

class ccIModSampleValues : public ccIUnknown { // 83
public:
    virtual Status value(int32_t* out, int32_t i) = 0; // 0 ends the list
};

class ccIModExchangeRecord : public ccIUnknown { // 92
public:
    virtual Status exchange(cc_SettingRecord* record) = 0;
};

class ccIModCustomProperties : public ccIUnknown { // 111
public:
    virtual Status set(const char16_t* text) = 0;
};

class ccIModROIModes : public ccIUnknown { // 120
public:
    virtual Status supported(int32_t mode, int32_t* out) = 0;
};

// ---------------------------------------------------------------------------
// Result (image) object of FIFO main operation 2.

class ccIModImageStorage : public ccIUnknown { // 51
public:
    virtual Status storageKind(int32_t* out) = 0;
    virtual Status planeAddress(int32_t plane, void** address) = 0;
    virtual Status pixelKind(int32_t* out) = 0;
};

class ccIModImageData : public ccIUnknown { // 25 and 26
public:
    virtual Status origin(int32_t* x, int32_t* y) = 0;                                     // 1
    virtual Status reserved2() = 0;                                                        // 2
    virtual Status reserved3() = 0;                                                        // 3
    virtual Status reserved4() = 0;                                                        // 4
    virtual Status rowLength(int32_t* out) = 0;                                            // 5
    virtual Status height(int32_t* out) = 0;                                               // 6
    virtual Status width(int32_t* out) = 0;                                                // 7
    virtual Status window(int32_t* x, int32_t* y, int32_t* width, int32_t* height) = 0;     // 8
    virtual Status translation(double* tx, double* ty) = 0;                                // 9
    virtual Status matrix(double* a, double* b, double* c, double* d) = 0;                  // 10
    virtual Status originPresent(int32_t* out) = 0;                                        // 11
    virtual Status transformPresent(int32_t* out) = 0;                                     // 12
    virtual Status imagePresent(int32_t* out) = 0;                                         // 13
    virtual Status remote(int32_t* out) = 0;                                               // 14
    virtual Status pelAddress(void** out) = 0;                                             // 15
};

// Acquisition information object (callbacks and completion).
class ccIModAcqInfo : public ccIUnknown { // 32
public:
    virtual Status status(int32_t* status, int32_t* detail) = 0;
    virtual Status ticket(int32_t* out) = 0;
    virtual Status triggerNumber(int32_t* out) = 0;
};

class ccIModAcqStatusText : public ccIUnknown { // 108
public:
    virtual Status text(int32_t* length, char16_t* buffer) = 0; // *length 256 on entry
};

class ccIModAcqExtra : public ccIUnknown { // 96
public:
    virtual Status extra(int64_t* out) = 0;
};

// ---------------------------------------------------------------------------
// Library objects handed to the module.

// Completion arguments (ids 0, 33); lives for one call.
class ccICompleteArgs : public ccIUnknown {
public:
    virtual Status localCopy(int32_t* out) = 0;
    virtual Status secondFlag(int32_t* out) = 0;
    virtual Status timeout(double* seconds) = 0; // +infinity: no limit
    virtual Status setCompleted(int32_t word) = 0;
    virtual Status setInfo(ccIUnknown* info) = 0; // answers 32, 108, 96
};

// Trigger descriptor (ids 0, 34, 91); valid during the call only.
class ccITriggerModel : public ccIUnknown {
public:
    // Flag n (0..12) is operation n+1.
    virtual Status flag0(int32_t* out) = 0;
    virtual Status flag1(int32_t* out) = 0;
    virtual Status flag2(int32_t* out) = 0;
    virtual Status flag3(int32_t* out) = 0;
    virtual Status flag4(int32_t* out) = 0;
    virtual Status flag5(int32_t* out) = 0;
    virtual Status flag6(int32_t* out) = 0;
    virtual Status flag7(int32_t* out) = 0;
    virtual Status flag8(int32_t* out) = 0;
    virtual Status flag9(int32_t* out) = 0;
    virtual Status flag10(int32_t* out) = 0;
    virtual Status flag11(int32_t* out) = 0;
    virtual Status flag12(int32_t* out) = 0;
};

// Callback wrappers (borrowed by the module; see the decisions above).
class ccCallbackWrapObj : public ccIUnknown {
public:
    virtual Status call() = 0;
};

class ccCallbackInfoWrapObj : public ccIUnknown {
public:
    virtual Status call(ccIUnknown* info) = 0;
};

// Pool bridge (ids 0 and 59; 114 gives ccIPelPoolThreads). Counts are not
// interlocked: the module serialises addRef/release on each bridge object.
class ccIPelPool : public ccIUnknown {
public:
    virtual Status hintA(int32_t* out) = 0;
    virtual Status hintB(int32_t* out) = 0;
    // kind 8: packed RGB16 pels; 1: packed RGB32; any other: bytes. The
    // semaphore is duplicated by the library; the wait ends at a root, the
    // timeout, or when *cancel is nonzero. Status 0 whether or not an image
    // was obtained (*out null then).
    virtual Status getImage(ccIUnknown** out, int32_t width, int32_t height, int32_t kind, OsHandle semaphore,
                            double timeoutSeconds, const volatile uint8_t* cancel) = 0;
};

class ccIPelPoolThreads : public ccIUnknown { // 114
public:
    virtual Status threadExit() = 0;
};

class ccIPoolImageOld : public ccIUnknown { // 60
public:
    virtual Status pelAddress(void** out) = 0;
};

class ccIPoolImage : public ccIUnknown { // 79
public:
    virtual Status pelAddress(void** out) = 0;
    virtual Status pelPitch(int32_t* out) = 0; // in pels
};

// ---------------------------------------------------------------------------
// I/O line object.

class ccIModLine : public ccIUnknown { // 69
public:
    virtual Status lineNumber(int32_t* out) = 0;                         // 1
    virtual Status setEnabled(int32_t on) = 0;                           // 2
    virtual Status enabled(int32_t* out) = 0;                            // 3
    virtual Status canBeEnabled(int32_t* out) = 0;                       // 4
    virtual Status value(int32_t* out) = 0;                              // 5
    virtual Status setValue(int32_t level) = 0;                          // 6
    virtual Status pulse(int32_t level, double seconds, int32_t flag) = 0; // 7
    virtual Status edgeSupported(int32_t edge, int32_t* out) = 0;        // 8
    virtual Status releaseEdge(int32_t edge) = 0;                        // 9
    virtual Status addWatch(OsHandle semaphore, int32_t edge) = 0;       // 10
    virtual Status removeWatch(OsHandle semaphore, int32_t edge) = 0;    // 11: synchronous
};

// ---------------------------------------------------------------------------
// Entry points.
extern "C" {
using GetComponentInterfaceFn = ccIUnknown* (*)();
}
constexpr const char* kEntryPointName = "GetComponentInterface";

} // namespace vexmod
