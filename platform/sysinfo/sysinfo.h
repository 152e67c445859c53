#pragma once
// Facts about the machine, read afresh on every call.
#include <string>

namespace plat {

// The computer name: $VEXPLAT_COMPUTERNAME when set, else the host name; cut
// to 31 UTF-16 units (never in the middle of a surrogate pair).
std::u16string computerName();
inline constexpr size_t kMaxComputerNameUnits = 31;

// The reported major version of the operating system: $VEXPLAT_OSMAJOR when
// it holds a decimal number, else 6.
int osMajorVersion();
inline constexpr int kDefaultOsMajorVersion = 6;

} // namespace plat
