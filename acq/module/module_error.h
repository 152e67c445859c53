#pragma once
// Turning a module's nonzero status into the exception it archived.
#include <cstddef>
#include <cstdint>

#include "acq/module/module_interface.h"

// Throws the exception held by the root's last error object (interface 21
// operation 3, then the error object's interface 27): the bytes are a
// seekable archive holding one exception. Without a root, an error object or
// its interface 27, or when its bytes are empty, throws
// ccUnknownFG::MissingFunctionality. Bytes that do not hold an exception
// throw the archive's own error (ccArchive::BadContent, UnknownType, ...).
[[noreturn]] void cfThrowModuleFailure(vexmod::ccIModRoot* root, int32_t status);

// Throws as above when status is nonzero.
inline void cfCheckModuleStatus(vexmod::ccIModRoot* root, int32_t status) {
    if (status != vexmod::kModOk) cfThrowModuleFailure(root, status);
}

// Re-creates and throws the exception archived in bytes (a seekable archive
// holding one exception).
[[noreturn]] void cfThrowArchivedException(const uint8_t* bytes, size_t size);
