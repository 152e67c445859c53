#pragma once
// The built-in camera format table: 51 formats present from the moment the
// library is loaded, so that a client can look one up before any board is
// enumerated. Formats of the module or of configuration files with the same
// name replace rows in the registry later.
#include <cstdint>

class ccStdVideoFormat;

inline constexpr int32_t kBuiltinFormatCount = 51;

// The registered format of row i (0-based, table order) as it was when the
// row was created.
ccStdVideoFormat* cfBuiltinVideoFormat(int32_t row);
