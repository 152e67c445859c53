#pragma once
// Identifiers of the I/O line classes (objects the board hands out; no
// class object, no registry entry) and their dispatch-only surfaces, which
// join the line's own interface with the common object members.
#include "automation/server_ids.h"
#include "vexcore/dispids.h"
#include "vexcore/ioline.h"

namespace vexauto {

inline constexpr CLSID CLSID_VexInputLineQVL = makeGuid("C0DE2715-5E1A-4C3B-9A2F-6E7D8C9B0A1F");
inline constexpr CLSID CLSID_VexOutputLineQVL = makeGuid("C0DE2716-5E1A-4C3B-9A2F-6E7D8C9B0A1F");

// The change flag of a line (a line is not persistent, so it has no
// IVexPersistArchive to carry it): what the dispatch forms answer as
// HasChanged.
#define IVEXLINECHANGESTATE_MEMBERS(M)                                                             \
    M(PROPGET, HasChanged, ::vexcore::dispid::HasChanged,                                          \
      "True if this object's state has changed. Defaults to False and gets set anytime a "         \
      "property changes. Does not reflect changes in the state of any sub-objects.",               \
      (::plat::com::VARIANT_BOOL * changed))                                                       \
    M(PROPPUT, HasChanged, ::vexcore::dispid::HasChanged,                                          \
      "True if this object's state has changed. Defaults to False and gets set anytime a "         \
      "property changes. Does not reflect changes in the state of any sub-objects.",               \
      (::plat::com::VARIANT_BOOL changed))
VEXCOM_CUSTOM_INTERFACE(IVexLineChangeState, ::plat::com::IUnknown, "C0DE2727-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                        "The change flag of a line object.", IVEXLINECHANGESTATE_MEMBERS)

VEXCOM_DISPATCH_INTERFACE(IVexInputLine_Disp, "C0DE2725-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                          "Interface to be used by dispatch clients only.", ::vexcore::IVexInputLine,
                          ::vexcore::IVexObject, ::vexcore::IVexChangeEventConfiguration, IVexLineChangeState)
VEXCOM_DISPATCH_INTERFACE(IVexOutputLine_Disp, "C0DE2726-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                          "Interface to be used by dispatch clients only.", ::vexcore::IVexOutputLine,
                          ::vexcore::IVexObject, ::vexcore::IVexChangeEventConfiguration, IVexLineChangeState)

const plat::com::CoclassDesc& inputLineClassDesc();
const plat::com::CoclassDesc& outputLineClassDesc();

} // namespace vexauto
