/*
 * Fixes the core library's type-library identifier and class identifiers as compile-time
 * constants, built by makeGuid from GUID text, along with the ProgID strings that name the same
 * classes. Code that creates a class by identifier or by name refers to these constants instead of
 * repeating the text.
 */
#pragma once
// Identifiers of the core library: its type library and classes. Interface
// identifiers sit beside each interface's declaration.
#include "platform/com/base/guid.h"

namespace vexcore {

// Identifies the type library as a whole, apart from any one class.
inline constexpr plat::com::GUID LIBID_VexxStd = plat::com::makeGuid("C0DE2600-5E1A-4C3B-9A2F-6E7D8C9B0A1F");

inline constexpr plat::com::CLSID CLSID_VexStringCollection =
    plat::com::makeGuid("C0DE2501-5E1A-4C3B-9A2F-6E7D8C9B0A1F");
inline constexpr plat::com::CLSID CLSID_VexMessageDictionary =
    plat::com::makeGuid("C0DE2502-5E1A-4C3B-9A2F-6E7D8C9B0A1F");
// The line collections have class identifiers but no ProgID in this file, so they can be named
// here only by CLSID.
inline constexpr plat::com::CLSID CLSID_VexInputLines = plat::com::makeGuid("C0DE2503-5E1A-4C3B-9A2F-6E7D8C9B0A1F");
inline constexpr plat::com::CLSID CLSID_VexOutputLines = plat::com::makeGuid("C0DE2504-5E1A-4C3B-9A2F-6E7D8C9B0A1F");

// The image classes and their pixel memory (made by the FIFO by class id).
inline constexpr plat::com::CLSID CLSID_VexImage8 = plat::com::makeGuid("C0DE2505-5E1A-4C3B-9A2F-6E7D8C9B0A1F");
inline constexpr plat::com::CLSID CLSID_VexImage16 = plat::com::makeGuid("C0DE2506-5E1A-4C3B-9A2F-6E7D8C9B0A1F");
inline constexpr plat::com::CLSID CLSID_VexImagePlanar = plat::com::makeGuid("C0DE2507-5E1A-4C3B-9A2F-6E7D8C9B0A1F");
inline constexpr plat::com::CLSID CLSID_VexPixelMemory = plat::com::makeGuid("C0DE2508-5E1A-4C3B-9A2F-6E7D8C9B0A1F");
inline constexpr plat::com::CLSID CLSID_VexCoordSpaceTree =
    plat::com::makeGuid("C0DE2509-5E1A-4C3B-9A2F-6E7D8C9B0A1F");
// Each ProgID is a UTF-16 string literal with static storage, so the pointer stays valid for the
// whole program.
inline constexpr const char16_t* ProgID_VexCoordSpaceTree = u"Vexora.VexCoordSpaceTree";

inline constexpr const char16_t* ProgID_VexStringCollection = u"Vexora.VexStringCollection";
inline constexpr const char16_t* ProgID_VexMessageDictionary = u"Vexora.VexMessageDictionary";
inline constexpr const char16_t* ProgID_VexImage8 = u"Vexora.VexImage8";
inline constexpr const char16_t* ProgID_VexImage16 = u"Vexora.VexImage16";
inline constexpr const char16_t* ProgID_VexImagePlanar = u"Vexora.VexImagePlanar";
inline constexpr const char16_t* ProgID_VexPixelMemory = u"Vexora.VexPixelMemory";

} // namespace vexcore
