#include "core/typelib/vexxstd_lib.h"

#include "core/collection/string_collection.h"
#include "core/dictionary/message_dictionary.h"
#include "vexcore/board.h"
#include "vexcore/services.h"

namespace vexcore {

const TypeLibDesc& vexxstdLibDesc() {
    static const TypeLibDesc d{LIBID_VexxStd,
                               1,
                               0,
                               u"vexxstd",
                               u"Vexora Standard Type Library",
                               u"vexxstd.chm",
                               {&IVexObject::typeDesc, &IVexChangeEventConfiguration::typeDesc,
                                &IVexComInternal::typeDesc, &IVexChangeEvent::typeDesc,
                                &IVexApartmentNeutral::typeDesc, &IVexApartmentNeutralAlt::typeDesc,
                                &IVexStringCollection::typeDesc, &IVexInputLines::typeDesc,
                                &IVexOutputLines::typeDesc, &IVexLineCollectionAdd::typeDesc,
                                &IVexAcqFifo::typeDesc, &IVexLinkDevice::typeDesc, &IVexLinkCamera::typeDesc,
                                &IVexLinkCameras::typeDesc, &IVexLinkChannels::typeDesc,
                                &IVexDiscreteIO::typeDesc, &IVexFrameGrabber::typeDesc,
                                &IVexFrameGrabbers::typeDesc, &IVexFrameGrabberModule::typeDesc,
                                &IVexMessageDictionary::typeDesc},
                               {&stringCollectionClassDesc, &messageDictionaryClassDesc}};
    return d;
}

namespace {
const TypeLibRegistration registration(&vexxstdLibDesc);
}

} // namespace vexcore
