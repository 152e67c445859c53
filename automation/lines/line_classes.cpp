// The class descriptions of the I/O line objects (their class information).
#include "automation/lines/line_ids.h"
#include "platform/com/typelib/type_library.h"

namespace vexauto {

using namespace plat::com;
using namespace vexcore;

// A function-local static, built on the first call and returned by reference for the rest of the
// process; the coclass is hidden from browsers.
const CoclassDesc& inputLineClassDesc() {
    // Five implemented interfaces: IVexInputLine is the default incoming one, IVexChangeEvent the
    // default source, and IVexInputLineEvents a second source.
    static const CoclassDesc d{CLSID_VexInputLineQVL,
                               u"VexInputLine",
                               u"An input line of a Vexora 2400d frame grabber.",
                               TYPEFLAG_FHIDDEN,
                               {{&IVexInputLine::typeDesc, IMPLTYPEFLAG_FDEFAULT},
                                {&IVexObject::typeDesc, 0},
                                {&IVexChangeEventConfiguration::typeDesc, 0},
                                {&IVexChangeEvent::typeDesc, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE},
                                {&IVexInputLineEvents::typeDesc, IMPLTYPEFLAG_FSOURCE}}};
    return d;
}

const CoclassDesc& outputLineClassDesc() {
    // The same layout as the input line's description with four entries: it has no
    // IVexInputLineEvents source, so only change events are offered.
    static const CoclassDesc d{CLSID_VexOutputLineQVL,
                               u"VexOutputLine",
                               u"An output line of a Vexora 2400d frame grabber.",
                               TYPEFLAG_FHIDDEN,
                               {{&IVexOutputLine::typeDesc, IMPLTYPEFLAG_FDEFAULT},
                                {&IVexObject::typeDesc, 0},
                                {&IVexChangeEventConfiguration::typeDesc, 0},
                                {&IVexChangeEvent::typeDesc, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}}};
    return d;
}

} // namespace vexauto
