#pragma once
// Turning negative status codes of image kernels and of the acquisition
// module into exceptions.
#include <cstdint>

// A handler throws the exception matching the status, or returns without effect.
using ccStatusHandler = void (*)(int32_t status);

// Adds a handler for one facility key (the low 16 bits of a status divided
// by 32). Handlers of one key run in the order of their registration. Called
// during static initialisation only.
void cfRegisterStatusHandler(int key, ccStatusHandler handler);

// Nothing for status >= 0; otherwise throws the exception a handler of the
// status's key throws, or ccUnknownError(status).
void cfCheckStatusFailed(int32_t status);
inline void cfCheckStatus(int32_t status) {
    if (status < 0) cfCheckStatusFailed(status);
}
