#pragma once
// The server module's own services (see server_module.cpp).
#include <string>

#include "platform/com/base/types.h"

namespace vexauto {

// Removes the frame-grabber discovery keys under HKLM\SOFTWARE, from
// "Vexora\Pictra\FrameGrabbers" upwards; each step is a plain key deletion,
// so keys that other families still use stay.
void removeDiscoveryKeys();
// DllUnregisterServer: every class's removal, then the type library's; the
// discovery walk only when the type library's removal succeeded.
plat::com::HRESULT unregisterServerClasses();

} // namespace vexauto
