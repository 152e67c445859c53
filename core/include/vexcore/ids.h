#pragma once
// Identifiers of the core library: its type library and classes. Interface
// identifiers sit beside each interface's declaration.
#include "platform/com/base/guid.h"

namespace vexcore {

inline constexpr plat::com::GUID LIBID_VexxStd = plat::com::makeGuid("C0DE2600-5E1A-4C3B-9A2F-6E7D8C9B0A1F");

inline constexpr plat::com::CLSID CLSID_VexStringCollection =
    plat::com::makeGuid("C0DE2501-5E1A-4C3B-9A2F-6E7D8C9B0A1F");
inline constexpr plat::com::CLSID CLSID_VexMessageDictionary =
    plat::com::makeGuid("C0DE2502-5E1A-4C3B-9A2F-6E7D8C9B0A1F");
inline constexpr plat::com::CLSID CLSID_VexInputLines = plat::com::makeGuid("C0DE2503-5E1A-4C3B-9A2F-6E7D8C9B0A1F");
inline constexpr plat::com::CLSID CLSID_VexOutputLines = plat::com::makeGuid("C0DE2504-5E1A-4C3B-9A2F-6E7D8C9B0A1F");

inline constexpr const char16_t* ProgID_VexStringCollection = u"Vexora.VexStringCollection";
inline constexpr const char16_t* ProgID_VexMessageDictionary = u"Vexora.VexMessageDictionary";

} // namespace vexcore
