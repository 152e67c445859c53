// The server's type library "Vexora2400d": its five classes and their
// dispatch-only interfaces; every other interface comes from the core
// type library.
#include "automation/server_ids.h"
#include "platform/com/typelib/persist_types.h"
#include "platform/com/typelib/type_library.h"

namespace vexauto {

using namespace plat::com;
using namespace vexcore;

// Each descriptor is a function-local static, built on first call; serverLibDesc lists these
// functions by pointer rather than the descriptors themselves.
const CoclassDesc& boardCollectionClassDesc() {
    // Only this class carries TYPEFLAG_FCANCREATE; the other four are TYPEFLAG_FHIDDEN, as their
    // descriptions say they come from this collection or from a board.
    static const CoclassDesc d{CLSID_VexFrameGrabber2400ds,
                               u"VexFrameGrabber2400ds",
                               u"Class which holds a collection of Vexora 2400d frame grabbers.",
                               TYPEFLAG_FCANCREATE,
                               {{&IVexFrameGrabbers::typeDesc, IMPLTYPEFLAG_FDEFAULT},
                                {&IVexFrameGrabberModule::typeDesc, 0},
                                {&IVexObject::typeDesc, 0}}};
    return d;
}

// The board class has no kClasses row or script of its own; server_module.cpp writes its CLSID key
// inside the collection's script.
const CoclassDesc& boardClassDesc() {
    static const CoclassDesc d{CLSID_VexFrameGrabber2400d,
                               u"VexFrameGrabber2400d",
                               u"This object may only be created from the VexFrameGrabber2400ds class.",
                               TYPEFLAG_FHIDDEN,
                               {{&IVexFrameGrabber::typeDesc, IMPLTYPEFLAG_FDEFAULT},
                                {&IVexDiscreteIO::typeDesc, 0},
                                {&IVexLinkChannels::typeDesc, 0},
                                {&IVexLinkDevice::typeDesc, 0}}};
    return d;
}

// IVexAcqFifoEvents is both default and source, the default outgoing interface; the three event
// interfaces after it are further sources. The persist descriptors come from persist_types.h.
const CoclassDesc& fifoClassDesc() {
    static const CoclassDesc d{CLSID_VexAcqFifo2400d,
                               u"VexAcqFifo2400d",
                               u"This object may only be created from a VexFrameGrabber2400d class.",
                               TYPEFLAG_FHIDDEN,
                               {{&IVexAcqFifo::typeDesc, IMPLTYPEFLAG_FDEFAULT},
                                {&IVexAcqSettingInfo::typeDesc, 0},
                                {&IVexAcqFifoInternal::typeDesc, 0},
                                {&IVexObject::typeDesc, 0},
                                {&IVexPersistArchive::typeDesc, 0},
                                {&persistStreamTypeDesc, 0},
                                {&persistTypeDesc, 0},
                                {&IVexChangeEventConfiguration::typeDesc, 0},
                                {&IVexAcqFifoEvents::typeDesc, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE},
                                {&IVexAcqMovePartEvent::typeDesc, IMPLTYPEFLAG_FSOURCE},
                                {&IVexAcqCompleteEvent::typeDesc, IMPLTYPEFLAG_FSOURCE},
                                {&IVexAcqOverrunEvent::typeDesc, IMPLTYPEFLAG_FSOURCE}}};
    return d;
}

const CoclassDesc& linkCameraClassDesc() {
    static const CoclassDesc d{CLSID_VexLinkCamera2400d,
                               u"VexLinkCamera2400d",
                               u"This object may only be accessed from an IVexLinkCameras collection.",
                               TYPEFLAG_FHIDDEN,
                               {{&IVexLinkCamera::typeDesc, IMPLTYPEFLAG_FDEFAULT},
                                {&IVexLinkDevice::typeDesc, 0},
                                {&IVexObject::typeDesc, 0}}};
    return d;
}

const CoclassDesc& linkCameraCollectionClassDesc() {
    static const CoclassDesc d{CLSID_VexLinkCamera2400ds,
                               u"VexLinkCamera2400ds",
                               u"Class which holds a collection of Vexora 2400d link cameras.",
                               TYPEFLAG_FHIDDEN,
                               {{&IVexLinkCameras::typeDesc, IMPLTYPEFLAG_FDEFAULT}, {&IVexObject::typeDesc, 0}}};
    return d;
}

const TypeLibDesc& serverLibDesc() {
    // Version 1.0 with the help file vexx2400d.chm. The five dispatch interfaces are listed in the
    // same order as the classes, but the class list puts the board class last.
    static const TypeLibDesc d{LIBID_Vexora2400d,
                               1,
                               0,
                               u"Vexora2400d",
                               u"Vexora 2400d Type Library",
                               u"vexx2400d.chm",
                               {&IVexFrameGrabber2400ds_Disp::typeDesc, &IVexFrameGrabber2400d_Disp::typeDesc,
                                &IVexAcqFifo2400d_Disp::typeDesc,
                                &IVexLinkCamera2400d_Disp::typeDesc, &IVexLinkCamera2400ds_Disp::typeDesc},
                               {&boardCollectionClassDesc, &fifoClassDesc, &linkCameraClassDesc,
                                &linkCameraCollectionClassDesc, &boardClassDesc}};
    return d;
}

namespace {
// Holds the function rather than the descriptor, so the descriptor is built only when first asked
// for. The same serverLibDesc is passed to registerServer and to UnRegisterTypeLib.
const TypeLibRegistration registration(&serverLibDesc);
}

} // namespace vexauto
