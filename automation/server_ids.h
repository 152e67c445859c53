/*
 * Declares the server's type library, application and class identifiers, the dispatch-only
 * interfaces that merge several vexcore interfaces into one dispatch surface per class, and
 * accessors for the coclass and type library descriptions.
 */
#pragma once
// Identifiers of the server "vexx2400d": its type library, application,
// classes and programmatic identifiers, and the dispatch-only interfaces
// of its classes ("to be used by dispatch clients only").
#include "platform/com/typelib/interface_macros.h"
#include "vexcore/archive.h"
#include "vexcore/board.h"
#include "vexcore/fifo.h"

namespace vexauto {

using plat::com::CLSID;
using plat::com::GUID;
using plat::com::makeGuid;

// The server's identifiers here and in line_ids.h share one suffix and differ in the first group,
// so a new identifier must take a first group not yet used.
inline constexpr GUID LIBID_Vexora2400d = makeGuid("C0DE2700-5E1A-4C3B-9A2F-6E7D8C9B0A1F");
inline constexpr GUID APPID_Vexora2400d = makeGuid("C0DE2701-5E1A-4C3B-9A2F-6E7D8C9B0A1F");

// The "2400ds" class is the collection of boards, whose dispatch surface joins IVexFrameGrabbers
// with the module interface; the "2400d" class is one board.
inline constexpr CLSID CLSID_VexFrameGrabber2400ds = makeGuid("C0DE2710-5E1A-4C3B-9A2F-6E7D8C9B0A1F");
inline constexpr CLSID CLSID_VexAcqFifo2400d = makeGuid("C0DE2711-5E1A-4C3B-9A2F-6E7D8C9B0A1F");
inline constexpr CLSID CLSID_VexLinkCamera2400d = makeGuid("C0DE2712-5E1A-4C3B-9A2F-6E7D8C9B0A1F");
inline constexpr CLSID CLSID_VexLinkCamera2400ds = makeGuid("C0DE2713-5E1A-4C3B-9A2F-6E7D8C9B0A1F");
inline constexpr CLSID CLSID_VexFrameGrabber2400d = makeGuid("C0DE2714-5E1A-4C3B-9A2F-6E7D8C9B0A1F");

// Each dispatch-only interface gathers the members of the listed interfaces into one surface for
// dispatch clients; the board's adds discrete I/O and link channels to the frame grabber members.
VEXCOM_DISPATCH_INTERFACE(IVexFrameGrabber2400ds_Disp, "C0DE2720-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                          "Interface to be used by dispatch clients only.", ::vexcore::IVexFrameGrabbers,
                          ::vexcore::IVexFrameGrabberModule, ::vexcore::IVexObject)
VEXCOM_DISPATCH_INTERFACE(IVexFrameGrabber2400d_Disp, "C0DE2721-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                          "Interface to be used by dispatch clients only.", ::vexcore::IVexFrameGrabber,
                          ::vexcore::IVexDiscreteIO, ::vexcore::IVexLinkChannels, ::vexcore::IVexObject)

// The coclass descriptions of the server's type library.
const plat::com::CoclassDesc& boardCollectionClassDesc();
// Class templates take these accessors' addresses as arguments, e.g. ccComponentBase with
// &linkCameraClassDesc, so each must stay a function with external linkage.
const plat::com::CoclassDesc& boardClassDesc();
const plat::com::CoclassDesc& fifoClassDesc();
const plat::com::CoclassDesc& linkCameraClassDesc();
const plat::com::CoclassDesc& linkCameraCollectionClassDesc();
const plat::com::TypeLibDesc& serverLibDesc();

} // namespace vexauto

namespace vexauto {
// Unlike the line surfaces, the FIFO's surface includes IVexPersistArchive, alongside its setting
// information, internal members and change event configuration.
VEXCOM_DISPATCH_INTERFACE(IVexAcqFifo2400d_Disp, "C0DE2724-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                          "Interface to be used by dispatch clients only.", ::vexcore::IVexAcqFifo,
                          ::vexcore::IVexAcqSettingInfo, ::vexcore::IVexAcqFifoInternal, ::vexcore::IVexObject,
                          ::vexcore::IVexChangeEventConfiguration, ::vexcore::IVexPersistArchive)
VEXCOM_DISPATCH_INTERFACE(IVexLinkCamera2400d_Disp, "C0DE2722-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                          "Interface to be used by dispatch clients only.", ::vexcore::IVexLinkCamera,
                          ::vexcore::IVexObject)
VEXCOM_DISPATCH_INTERFACE(IVexLinkCamera2400ds_Disp, "C0DE2723-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                          "Interface to be used by dispatch clients only.", ::vexcore::IVexLinkCameras,
                          ::vexcore::IVexObject)
} // namespace vexauto
