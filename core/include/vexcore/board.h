/*
 * Declares the board-side automation interfaces, each as a member-list macro expanded by
 * VEXCOM_DUAL_INTERFACE with an IID and help text. IVexFrameGrabbers holds the boards of a family.
 * An IVexFrameGrabber reports its formats and ports and creates IVexAcqFifo objects. Link devices
 * form a tree: IVexLinkChannels is a device with numbered channels, each giving the device on it.
 * IVexLinkCameras collects the cameras reachable from a device, and each IVexLinkCamera can create
 * a FIFO of its own. IVexDiscreteIO gives a device's input and output line collections.
 */
#pragma once
// The interfaces of the board collection, the board, its discrete I/O and
// its link channels, and of the link cameras on those channels.
#include "vexcore/acqfifo.h"
#include "vexcore/collections.h"

namespace vexcore {

// Address and DeviceName are inherited by every interface that names IVexLinkDevice as its base:
// IVexLinkCamera and IVexLinkChannels. Code holding either can therefore read them without a
// further query. The link-camera and board collections follow one pattern: _NewEnum, Count, Item
// by index, and FindItem, which returns -1 for an object not in the collection.
// GetAvailableVideoFormatOptions and CreateAcqFifo on the board use retvalParam() on their
// trailing output, like the camera's CreateAcqFifo. The camera's CreateAcqFifo takes no port,
// while the board's takes cameraPort. SameHardware compares two board objects, and Disconnect both
// disconnects and reconnects, chosen by its flag.
#define IVEXLINKDEVICE_MEMBERS(M)                                                          \
    M(PROPGET, Address, dispid::Address, "Address of device.", (BSTR * address))           \
    M(PROPGET, DeviceName, dispid::DeviceName, "Name of device.", (BSTR * name))
// Unlike the interfaces rooted directly at IDispatch, this one is the base of the camera and
// channel interfaces.
VEXCOM_DUAL_INTERFACE(IVexLinkDevice, ::plat::com::IDispatch, "C0DE2430-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "A device in the link device tree.", IVEXLINKDEVICE_MEMBERS)

#define IVEXLINKCAMERA_MEMBERS(M)                                                                           \
    M(PROPGET, AvailableVideoFormats, dispid::LinkCameraAvailableVideoFormats,                             \
      "The video formats this camera accepts.", (IVexStringCollection * *formats))                         \
    M(METHOD, CreateAcqFifo, dispid::LinkCameraCreateAcqFifo, "Creates an acquisition FIFO on this camera.", \
      (BSTR videoFormat, int32_t second, VARIANT_BOOL autoPrepare, IVexAcqFifo** fifo),                    \
      ::plat::com::retvalParam())
VEXCOM_DUAL_INTERFACE(IVexLinkCamera, IVexLinkDevice, "C0DE2431-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "A camera on a link channel.", IVEXLINKCAMERA_MEMBERS)

#define IVEXLINKCAMERAS_MEMBERS(M)                                                                     \
    M(PROPGET, _NewEnum, dispid::NewEnum, "Enumerates the cameras.", (IUnknown * *enumerator))        \
    M(PROPGET, Count, dispid::Count, "Number of cameras.", (int32_t * count))                          \
    M(PROPGET, Item, dispid::Item, "The camera at an index.", (int32_t index, IVexLinkCamera * *camera)) \
    M(METHOD, FindItem, dispid::FindItem, "Index of the camera, -1 when it is not in the collection.", \
      (IVexLinkCamera * camera, int32_t * index), ::plat::com::retvalParam())
VEXCOM_DUAL_INTERFACE(IVexLinkCameras, ::plat::com::IDispatch, "C0DE2432-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "The link cameras reachable from a device.", IVEXLINKCAMERAS_MEMBERS)

#define IVEXLINKCHANNELS_MEMBERS(M)                                                                          \
    M(PROPGET, NumVexLinkChannels, dispid::NumVexLinkChannels, "Number of channels.", (int32_t * count))    \
    M(PROPGET, VexLinkDevice, dispid::VexLinkDevice,                                                        \
      "Returns the device on the given channel or nothing if there is no device on that channel.",          \
      (int32_t channel, IVexLinkDevice * *device))                                                          \
    M(PROPGET, VexLinkCameras, dispid::VexLinkCameras,                                                      \
      "Returns all the cameras that can be reached from this device. If TraverseHubs is true then this "    \
      "will include those that are connected to any hubs.",                                                 \
      (VARIANT_BOOL traverseHubs, IVexLinkCameras * *cameras), ::plat::com::optionalParam(0, true))
VEXCOM_DUAL_INTERFACE(IVexLinkChannels, IVexLinkDevice, "C0DE2433-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "A device with numbered link channels.", IVEXLINKCHANNELS_MEMBERS)

#define IVEXDISCRETEIO_MEMBERS(M)                                                                              \
    M(PROPGET, InputLines, dispid::InputLines, "Collection of input lines provided by this device.",          \
      (IVexInputLines * *lines))                                                                               \
    M(PROPGET, OutputLines, dispid::OutputLines, "Collection of output lines provided by this device.",       \
      (IVexOutputLines * *lines))
VEXCOM_DUAL_INTERFACE(IVexDiscreteIO, ::plat::com::IDispatch, "C0DE2434-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "The discrete input and output lines of a device.", IVEXDISCRETEIO_MEMBERS)

#define IVEXFRAMEGRABBER_MEMBERS(M)                                                                              \
    M(PROPGET, Name, dispid::BoardName, "Name of the board.", (BSTR * name))                                    \
    M(PROPGET, SerialNumber, dispid::SerialNumber, "Serial number of the board.", (BSTR * serial))              \
    M(PROPGET, BoardIndex, dispid::BoardIndex, "Position of the board among the boards of its family.",         \
      (int32_t * index))                                                                                        \
    M(PROPGET, AvailableVideoFormats, dispid::AvailableVideoFormats,                                            \
      "The video formats the board's cameras accept, channel by channel.", (IVexStringCollection * *formats))   \
    M(METHOD, GetAvailableVideoFormatOptions, dispid::GetAvailableVideoFormatOptions,                           \
      "Distinct descriptions of the matching video formats, keyed by format position.",                        \
      (int32_t fields, BSTR manufacturer, BSTR model, BSTR resolution, BSTR driveType, BSTR options,            \
       IVexStringCollection** texts),                                                                           \
      ::plat::com::retvalParam())                                                                               \
    M(PROPGET, NumCameraPorts, dispid::BoardNumCameraPorts, "Number of camera ports for a video format.",       \
      (BSTR videoFormat, int32_t * count))                                                                      \
    M(PROPGET, NumBoardCameraPorts, dispid::NumBoardCameraPorts, "Number of camera ports of the board.",        \
      (int32_t * count))                                                                                        \
    M(PROPGET, SupportsPixelFormat, dispid::SupportsPixelFormat, "True when images of the pixel format can be made.", \
      (int32_t pixelFormat, VARIANT_BOOL * supported))                                                          \
    M(METHOD, CreateAcqFifo, dispid::CreateAcqFifo, "Creates an acquisition FIFO for a video format and port.", \
      (BSTR videoFormat, int32_t second, int32_t cameraPort, VARIANT_BOOL autoPrepare, IVexAcqFifo** fifo),     \
      ::plat::com::retvalParam())                                                                               \
    M(METHOD, SameHardware, dispid::SameHardware, "True when the other object stands for the same board.",      \
      (IVexFrameGrabber * other, VARIANT_BOOL * same), ::plat::com::retvalParam())                              \
    M(METHOD, Disconnect, dispid::Disconnect, "Disconnects the board (true) or connects it again.",            \
      (VARIANT_BOOL disconnect))                                                                                \
    M(PROPGET, UniqueID, dispid::UniqueID, "Unique identifier text of the board.", (BSTR * id))
VEXCOM_DUAL_INTERFACE(IVexFrameGrabber, ::plat::com::IDispatch, "C0DE2435-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "A frame-grabber board.", IVEXFRAMEGRABBER_MEMBERS)

#define IVEXFRAMEGRABBERS_MEMBERS(M)                                                                         \
    M(PROPGET, _NewEnum, dispid::NewEnum, "Enumerates the boards.", (IUnknown * *enumerator))               \
    M(PROPGET, Count, dispid::Count, "Number of boards.", (int32_t * count))                                 \
    M(PROPGET, Item, dispid::Item, "The board at an index.", (int32_t index, IVexFrameGrabber * *board))    \
    M(METHOD, FindItem, dispid::FindItem, "Index of the board, -1 when it is not in the collection.",        \
      (IVexFrameGrabber * board, int32_t * index), ::plat::com::retvalParam())
VEXCOM_DUAL_INTERFACE(IVexFrameGrabbers, ::plat::com::IDispatch, "C0DE2436-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "The boards of a frame-grabber family.", IVEXFRAMEGRABBERS_MEMBERS)

#define IVEXFRAMEGRABBERMODULE_MEMBERS(M) \
    M(PROPGET, Name, dispid::ModuleName, "Name of the frame grabber module.", (BSTR * name))
VEXCOM_DUAL_INTERFACE(IVexFrameGrabberModule, ::plat::com::IDispatch, "C0DE2437-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "A frame-grabber family.", IVEXFRAMEGRABBERMODULE_MEMBERS)

} // namespace vexcore
