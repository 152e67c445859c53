#pragma once
// The one table of dispatch identifiers of the automation layer. Every member
// of every automation interface takes its DISPID from here, and so does every
// change event a setter fires, so a property and the change it reports can
// never drift apart.
//
// Identifiers come in two kinds:
//  - fixed ones, which clients have always seen (the 0x100xxxx numbers of the
//    object, board, FIFO, setting and line interfaces);
//  - our own, for the members that never had one: a reserved block of 256
//    numbers per interface, ownBlock(interface number) + slot.
// tests/core/dispid_test.cpp proves that no dispatch surface of the server
// (the _Disp interfaces and the FIFO's joined list) gives two different
// members one DISPID.
#include "platform/com/base/types.h"

namespace vexcore::dispid {

using plat::com::DISPID;

// Our block for interface number n (see the table of interface numbers).
constexpr DISPID ownBlock(int n) { return 0x1100000 + (n << 8); }

// Interface numbers of our blocks.
enum OwnInterface : int {
    kFrameGrabber = 1,
    kFrameGrabbers = 2,
    kStringCollection = 3,
    kMessageDictionary = 4,
    kComInternal = 5,
    kAcqFifo = 6,
    kLineCollection = 7,
    kLinkCamera = 8,
    kLinkCameras = 9,
    kIOLine = 10,
    // 16 and above: the FIFO's setting, archive, image and tree interfaces.
};

// ---- the common object (fixed) ---------------------------------------------
inline constexpr DISPID GetLocalComputerName = 0x100A001;
inline constexpr DISPID Clone = 0x100A022;
inline constexpr DISPID CreateObject = 0x100A02A;
inline constexpr DISPID Tag = 0x100A02B;
inline constexpr DISPID HasChanged = 0x100B011;
inline constexpr DISPID SuspendEventDelivery = 0x1003005;
inline constexpr DISPID ResumeAndFireEvent = 0x1003006;
inline constexpr DISPID EventDeliverySuspended = 0x1003007;
// The change notification of every change-event point, and the FIFO's flush.
inline constexpr DISPID ChangeEvent = 0x1D20;
inline constexpr DISPID FlushEvent = 0x1D21;
// Several properties changed while delivery was suspended.
inline constexpr DISPID SeveralChanged = -1;

// ---- the companion link (ours) ----------------------------------------------
inline constexpr DISPID GetImpl = ownBlock(kComInternal) + 1;
inline constexpr DISPID SetImpl = ownBlock(kComInternal) + 2;

// ---- board collection --------------------------------------------------------
inline constexpr DISPID NewEnum = -4;   // DISPID_NEWENUM
inline constexpr DISPID Item = 0;       // DISPID_VALUE
inline constexpr DISPID Count = ownBlock(kFrameGrabbers) + 1;
inline constexpr DISPID FindItem = ownBlock(kFrameGrabbers) + 2;
inline constexpr DISPID ModuleName = 0x100104A;

// ---- board (IVexFrameGrabber: ours, slot numbers) ------------------------------
inline constexpr DISPID BoardName = ownBlock(kFrameGrabber) + 7;
inline constexpr DISPID SerialNumber = ownBlock(kFrameGrabber) + 8;
inline constexpr DISPID BoardIndex = ownBlock(kFrameGrabber) + 9;
inline constexpr DISPID AvailableVideoFormats = ownBlock(kFrameGrabber) + 10;
inline constexpr DISPID GetAvailableVideoFormatOptions = ownBlock(kFrameGrabber) + 11;
inline constexpr DISPID BoardNumCameraPorts = ownBlock(kFrameGrabber) + 12;
inline constexpr DISPID NumBoardCameraPorts = ownBlock(kFrameGrabber) + 13;
inline constexpr DISPID SupportsPixelFormat = ownBlock(kFrameGrabber) + 14;
inline constexpr DISPID CreateAcqFifo = ownBlock(kFrameGrabber) + 15;
inline constexpr DISPID SameHardware = ownBlock(kFrameGrabber) + 16;
inline constexpr DISPID Disconnect = ownBlock(kFrameGrabber) + 17;
inline constexpr DISPID UniqueID = ownBlock(kFrameGrabber) + 18;
// Discrete I/O and link channels of the board (fixed).
inline constexpr DISPID InputLines = 0x1001001;
inline constexpr DISPID OutputLines = 0x1001002;
inline constexpr DISPID NumVexLinkChannels = 0x10010E1;
inline constexpr DISPID VexLinkCameras = 0x10010E2;
inline constexpr DISPID VexLinkDevice = 0x10010E3;
inline constexpr DISPID Address = 0x10010D0;
inline constexpr DISPID DeviceName = 0x10010D1;

// ---- link camera (ours) --------------------------------------------------------
inline constexpr DISPID LinkCameraAvailableVideoFormats = ownBlock(kLinkCamera) + 9;
inline constexpr DISPID LinkCameraCreateAcqFifo = ownBlock(kLinkCamera) + 10;

// ---- string and line collections (ours) -----------------------------------------
inline constexpr DISPID CollectionAdd = ownBlock(kStringCollection) + 1;
inline constexpr DISPID CollectionKey = ownBlock(kStringCollection) + 2;
inline constexpr DISPID CollectionFindKey = ownBlock(kStringCollection) + 3;
inline constexpr DISPID CollectionRemove = ownBlock(kStringCollection) + 4;
inline constexpr DISPID CollectionClear = ownBlock(kStringCollection) + 5;

// ---- message dictionary (ours) ----------------------------------------------------
inline constexpr DISPID DictInitialize = ownBlock(kMessageDictionary) + 1;
inline constexpr DISPID DictGetText = ownBlock(kMessageDictionary) + 2;
inline constexpr DISPID DictFormat = ownBlock(kMessageDictionary) + 3;
inline constexpr DISPID DictGetHelpFile = ownBlock(kMessageDictionary) + 4;
inline constexpr DISPID DictLanguage = ownBlock(kMessageDictionary) + 5;
inline constexpr DISPID DictSetLanguage = ownBlock(kMessageDictionary) + 6;

} // namespace vexcore::dispid

namespace vexcore::dispid {

// ---- acquisition FIFO (IVexAcqFifo) ------------------------------------------------
inline constexpr DISPID SelectedSpaceName = 0x1001800;
inline constexpr DISPID CoordinateSpaceTree = 0x1001801;
inline constexpr DISPID TimeoutEnabled = 0x1001802;
inline constexpr DISPID Timeout = 0x1001803;
inline constexpr DISPID CameraPort = 0x1001804;
inline constexpr DISPID AutoPrepareEnabled = 0x1001805;
inline constexpr DISPID PixelFormat = 0x1001818;
inline constexpr DISPID AcquiredPixelFormat = ownBlock(kAcqFifo) + 15;
inline constexpr DISPID FifoFrameGrabber = ownBlock(kAcqFifo) + 20;
inline constexpr DISPID VideoFormat = ownBlock(kAcqFifo) + 21;
inline constexpr DISPID Acquire = ownBlock(kAcqFifo) + 22;
inline constexpr DISPID StartAcquire = ownBlock(kAcqFifo) + 23;
inline constexpr DISPID CompleteAcquire = ownBlock(kAcqFifo) + 24;
inline constexpr DISPID CompleteAcquireEx = ownBlock(kAcqFifo) + 25;
inline constexpr DISPID Flush = ownBlock(kAcqFifo) + 26;
inline constexpr DISPID FifoNumCameraPorts = ownBlock(kAcqFifo) + 27;
inline constexpr DISPID GetFifoState = ownBlock(kAcqFifo) + 28;
inline constexpr DISPID Prepare = ownBlock(kAcqFifo) + 31;
inline constexpr DISPID FifoCreateEventSink = ownBlock(kAcqFifo) + 32;

} // namespace vexcore::dispid
#include "vexcore/dispids_fifo.h"
