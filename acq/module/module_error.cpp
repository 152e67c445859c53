/*
 * Rebuilds and throws the exception a module archived for its last error, reading the error
 * object's bytes with a size query followed by a fill call.
 */
#include "acq/module/module_error.h"

#include <memory>
#include <vector>

#include "acq/module/mod_ref.h"
#include "std/except/errors.h"
#include "std/persist/archive.h"

namespace {
// An error object larger than this is not a single exception.
constexpr int32_t kMaxErrorBytes = 1 << 20;
} // namespace

void cfThrowArchivedException(const uint8_t* bytes, size_t size) {
    ccMemoryArchive ar(bytes, size, true);
    ccPersistent* object = nullptr;
    ar.archivePointer(object);
    // If the cast fails, owned deletes the object as BadContent is thrown. On success it is
    // released first, because raise deletes e itself.
    std::unique_ptr<ccPersistent> owned(object);
    auto* e = dynamic_cast<ccException*>(object);
    if (e == nullptr) throw ccArchive::BadContent(__FILE__, __LINE__);
    owned.release();
    e->raise(); // throws a copy and deletes e
    __builtin_unreachable();
}

void cfThrowModuleFailure(vexmod::ccIModRoot* root, int32_t /*status*/) {
    if (root == nullptr) throw ccUnknownFGDefs::MissingFunctionality();
    ccModRef<vexmod::ccIUnknown> error;
    if (root->lastError(error.out()) != vexmod::kModOk || !error) throw ccUnknownFGDefs::MissingFunctionality();
    auto bytesFace = cfModQuery<vexmod::ccIModError>(error.get(), vexmod::kIdError);
    if (!bytesFace) throw ccUnknownFGDefs::MissingFunctionality();
    int32_t size = 0;
    // Nonpositive sizes and sizes above 1 MiB are refused before anything is allocated; a
    // 2,000,000-byte report throws MissingFunctionality.
    if (bytesFace->bytes(&size, nullptr) != vexmod::kModOk || size <= 0 || size > kMaxErrorBytes)
        throw ccUnknownFGDefs::MissingFunctionality();
    std::vector<uint8_t> buffer(static_cast<size_t>(size));
    int32_t got = size;
    // The fill call may report fewer bytes than the size query did; only the got bytes are read.
    if (bytesFace->bytes(&got, buffer.data()) != vexmod::kModOk || got <= 0 || got > size)
        throw ccUnknownFGDefs::MissingFunctionality();
    cfThrowArchivedException(buffer.data(), static_cast<size_t>(got));
}
