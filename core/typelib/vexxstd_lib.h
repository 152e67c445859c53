#pragma once
// The core type library "vexxstd": every interface of the automation layer
// but the servers' dispatch-only ones, and the core classes.
#include "platform/com/typelib/type_library.h"
#include "vexcore/result_codes.h"

namespace vexcore {

const plat::com::TypeLibDesc& vexxstdLibDesc();

// The result code of a collection index outside the items.
inline constexpr plat::com::HRESULT kCollectionBadIndex = vexcore::rc::hr(vexcore::rc::IndexOutOfRange);

} // namespace vexcore
