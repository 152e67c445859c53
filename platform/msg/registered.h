#pragma once
// Registered message numbers: one number per name for the whole process,
// from firstRegisteredMessage upward, names compared without regard to
// ASCII case. Registering a name again gives the same number.
#include <cstdint>
#include <string_view>

namespace plat {

// 0 for an empty name or when the numbers are used up.
uint32_t registerWindowMessage(std::u16string_view name);

} // namespace plat
