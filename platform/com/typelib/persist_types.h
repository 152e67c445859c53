#pragma once
// Type descriptions of the runtime's own persistence interfaces (IPersist,
// IPersistStream), so that a class that implements them can list them in
// its type library. Custom interfaces: they have no dispatch.
#include "platform/com/typelib/type_model.h"

namespace plat::com {

const InterfaceDesc& persistTypeDesc();
const InterfaceDesc& persistStreamTypeDesc();

} // namespace plat::com
