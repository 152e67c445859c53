#pragma once
// The persistence service: saves a persistent object (IVexPersistArchive) and
// every object it refers to into a stream, and loads them back, in the core
// library's own byte format (persist/persist_format.h). Objects referred to
// more than once are stored once, so graphs with cycles (a master FIFO and
// its slaves) survive. Made by class identifier; persistent objects'
// IPersistStream goes through it.
#include "platform/com/iface/stream.h"
#include "vexcore/archive.h"

namespace vexcore {

inline constexpr plat::com::CLSID CLSID_VexPersistenceService =
    plat::com::makeGuid("C0DE250A-5E1A-4C3B-9A2F-6E7D8C9B0A1F");

#define IVEXPERSISTENCESERVICE_MEMBERS(M)                                                              \
    M(METHOD, Save, dispid::PersistenceSave, "Saves an object and what it refers to into a stream.",  \
      (IUnknown * object, ::plat::com::IStream * stream, int32_t flags))                              \
    M(METHOD, Load, dispid::PersistenceLoad,                                                           \
      "Loads an object and what it refers to from a stream.",                                          \
      (IUnknown * object, ::plat::com::IStream * stream, int32_t flags))
VEXCOM_CUSTOM_INTERFACE(IVexPersistenceService, ::plat::com::IUnknown, "C0DE2472-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                        "Saves and loads persistent objects to and from streams.",
                        IVEXPERSISTENCESERVICE_MEMBERS)

// Settings files: the object saved into a file through a stream whose commit
// replaces the file at once (a crash leaves the old file or the new one),
// and loaded from one.
HRESULT saveObjectToFile(IUnknown* object, std::u16string_view path);
HRESULT loadObjectFromFile(IUnknown* object, std::u16string_view path);

} // namespace vexcore
