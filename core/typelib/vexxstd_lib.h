#pragma once
// The core type library "vexxstd": every interface of the automation layer
// but the servers' dispatch-only ones, and the core classes.
#include "platform/com/typelib/type_library.h"

namespace vexcore {

const plat::com::TypeLibDesc& vexxstdLibDesc();

// The result code of a collection index outside the items.
inline constexpr plat::com::HRESULT kCollectionBadIndex = static_cast<plat::com::HRESULT>(0x8004C180);

} // namespace vexcore
