#pragma once
// Identifiers of the I/O line classes (objects the board hands out; no
// class object, no registry entry) and their dispatch-only surfaces, which
// join the line's own interface with the common object members.
#include "automation/server_ids.h"
#include "vexcore/ioline.h"

namespace vexauto {

inline constexpr CLSID CLSID_VexInputLineQVL = makeGuid("C0DE2715-5E1A-4C3B-9A2F-6E7D8C9B0A1F");
inline constexpr CLSID CLSID_VexOutputLineQVL = makeGuid("C0DE2716-5E1A-4C3B-9A2F-6E7D8C9B0A1F");

VEXCOM_DISPATCH_INTERFACE(IVexInputLine_Disp, "C0DE2725-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                          "Interface to be used by dispatch clients only.", ::vexcore::IVexInputLine,
                          ::vexcore::IVexObject, ::vexcore::IVexChangeEventConfiguration)
VEXCOM_DISPATCH_INTERFACE(IVexOutputLine_Disp, "C0DE2726-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                          "Interface to be used by dispatch clients only.", ::vexcore::IVexOutputLine,
                          ::vexcore::IVexObject, ::vexcore::IVexChangeEventConfiguration)

const plat::com::CoclassDesc& inputLineClassDesc();
const plat::com::CoclassDesc& outputLineClassDesc();

} // namespace vexauto
