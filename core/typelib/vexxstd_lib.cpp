/*
 * Describes the vexxstd type library: a fixed list of interface descriptors, then the FIFO
 * interfaces from their table, plus a fixed list of core class descriptors. The description is
 * built once, on the first call of vexxstdLibDesc. A namespace-scope registration object hands
 * that accessor to the type library machinery during static initialization.
 */
#include "core/typelib/vexxstd_lib.h"

#include <algorithm>

#include "core/collection/line_collections.h"
#include "core/collection/string_collection.h"
#include "core/coordspace/space_tree.h"
#include "core/dictionary/message_dictionary.h"
#include "core/image/images.h"
#include "core/image/pixel_memory.h"
#include "vexcore/archive.h"
#include "vexcore/board.h"
#include "vexcore/coordspace.h"
#include "vexcore/image.h"
#include "vexcore/ioline.h"
#include "vexcore/settings.h"
#include "vexcore/services.h"

namespace vexcore {

namespace {

// Every interface of the automation layer but the servers' dispatch-only
// ones: the common, board, collection and service interfaces, then the
// FIFO's (its setting interfaces from their one table), lines, images and
// archives.
std::vector<const InterfaceDesc& (*)()> allInterfaces() {
    // The order of this list is the order of the library's interfaces; the FIFO entries are
    // appended after it.
    std::vector<const InterfaceDesc& (*)()> list = {
        &IVexObject::typeDesc, &IVexChangeEventConfiguration::typeDesc, &IVexComInternal::typeDesc,
        &IVexChangeEvent::typeDesc, &IVexApartmentNeutral::typeDesc, &IVexApartmentNeutralAlt::typeDesc,
        &IVexStringCollection::typeDesc, &IVexInputLines::typeDesc, &IVexOutputLines::typeDesc,
        &IVexLineCollectionAdd::typeDesc, &IVexLinkDevice::typeDesc, &IVexLinkCamera::typeDesc,
        &IVexLinkCameras::typeDesc, &IVexLinkChannels::typeDesc, &IVexDiscreteIO::typeDesc,
        &IVexFrameGrabber::typeDesc, &IVexFrameGrabbers::typeDesc, &IVexFrameGrabberModule::typeDesc,
        &IVexMessageDictionary::typeDesc, &IVexAcqSettingInfo::typeDesc, &IVexAcqFifoInternal::typeDesc,
        &IVexAcqFifoEvents::typeDesc, &IVexAcqMovePartEvent::typeDesc, &IVexAcqCompleteEvent::typeDesc,
        &IVexAcqOverrunEvent::typeDesc, &IVexArchive::typeDesc, &IVexPersistArchive::typeDesc,
        &IVexIOLine::typeDesc, &IVexInputLine::typeDesc, &IVexOutputLine::typeDesc,
        &IVexInputLineInternal::typeDesc, &IVexInputLineEvents::typeDesc, &IVexDisposable::typeDesc,
        &IVexPixelMemory::typeDesc, &IVexPixelMemoryInit::typeDesc, &IVexImage::typeDesc,
        &IVexImage16::typeDesc, &IVexImagePlanar::typeDesc, &IVexCoordSpaceTree::typeDesc};
    // std::find skips a FIFO entry whose descriptor function is already listed, so each interface
    // appears once even if the FIFO table repeats one of the fixed entries.
    for (const FifoInterface& f : fifoInterfaceList)
        if (std::find(list.begin(), list.end(), f.typeDesc) == list.end()) list.push_back(f.typeDesc);
    return list;
}

} // namespace

const TypeLibDesc& vexxstdLibDesc() {
    // As a function-local static it is built on the first call from any translation unit. This
    // means allInterfaces and the class descriptors are read only then, not in the order static
    // objects happen to be initialized. The version is 1.0.
    static const TypeLibDesc d{LIBID_VexxStd,
                               1,
                               0,
                               u"vexxstd",
                               u"Vexora Standard Type Library",
                               u"vexxstd.chm",
                               allInterfaces(),
                               {&stringCollectionClassDesc, &messageDictionaryClassDesc, &pixelMemoryClassDesc,
                                &image8ClassDesc, &image16ClassDesc, &imagePlanarClassDesc,
                                &coordSpaceTreeClassDesc, &inputLinesClassDesc, &outputLinesClassDesc}};
    return d;
}

namespace {
// Constructed during static initialization of this file. It receives the accessor rather than the
// description itself, so the library data is built only when the accessor is called.
const TypeLibRegistration registration(&vexxstdLibDesc);
}

} // namespace vexcore
