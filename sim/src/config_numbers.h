#pragma once
// Integers as the simulator's configuration writes them everywhere (the
// file, the text form and control commands): an optional sign, then decimal
// digits, or 0x and hex digits (a leading zero is no octal prefix).
#include <cstdint>
#include <string>

namespace vexsim {

// Any such integer that fits 64 bits.
bool configInt64(const std::string& s, int64_t* out);
// A 32-bit value in [lo, hi]; with hi = INT32_MAX, values from 2^31 to
// 0xFFFFFFFF are taken as their 32-bit pattern (status codes written in hex).
bool configInt32(const std::string& s, int64_t lo, int64_t hi, int32_t* out);

} // namespace vexsim
