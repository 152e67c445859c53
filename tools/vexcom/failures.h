#pragma once
// Result codes as the user reads them: the thread's error object (its
// source and text) when the failing operation left one, else a short text
// of the code; the code itself in hex at the end.
#include <string>

#include "platform/com/base/types.h"

namespace vexcom {

// "text (0x80040154)" or "source: text (0x...)"; takes the thread's current
// error object, if any (it is cleared).
std::string failureText(plat::com::HRESULT hr);

// The code alone as 0xXXXXXXXX.
std::string hexCode(plat::com::HRESULT hr);

} // namespace vexcom
