#pragma once
// Facts about the machine, read afresh on every call.
#include <string>
#include <vector>

namespace plat {

// The computer name: $VEXPLAT_COMPUTERNAME when set, else the host name; cut
// to 31 UTF-16 units (never in the middle of a surrogate pair).
std::u16string computerName();
inline constexpr size_t kMaxComputerNameUnits = 31;

// The reported major version of the operating system: $VEXPLAT_OSMAJOR when
// it holds a decimal number, else 6.
int osMajorVersion();
inline constexpr int kDefaultOsMajorVersion = 6;

// One thread of this process as the kernel lists it.
struct ProcessThread {
    long id = 0;
    std::string name; // the kernel's short name of the thread (UTF-8)
};

// The threads this process has now (empty where the system cannot tell).
std::vector<ProcessThread> processThreads();

} // namespace plat
