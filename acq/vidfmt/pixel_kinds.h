#pragma once
// The library's pixel format codes (1..19) and the module's pixel kinds,
// with the "peltype" spellings of camera configuration files. Anything not
// in the table maps to -1 either way.
#include <cstdint>
#include <string_view>

int32_t cfPixelKindOfCode(int32_t code);
int32_t cfCodeOfPixelKind(int32_t kind);
// The code for a peltype spelling (exact), -1 when none.
int32_t cfCodeOfPelType(std::u16string_view spelling);
