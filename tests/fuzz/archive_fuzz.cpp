// libFuzzer target for the archive reader and the exception loader.
//
// The first input byte picks what is read from the rest:
//   bit 0: the archive is seekable;
//   bit 1: exception loader: one exception by pointer, re-thrown with its
//          class; seekable inputs go through the acquisition module's own
//          loader (cfThrowArchivedException), sequential ones through the
//          same steps here;
//          otherwise the general reader (transform handles, texts,
//          primitives, an object in place, then pointers to the end).
// Every failure must be one of the ccArchive errors (or, from the module's
// loader, the exception the input holds; or, from an acquisition property
// set, the refusal of a stored value); anything else that escapes (another exception, a crash, a leak, a sanitizer report) is a
// finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "acq/module/module_error.h"
#include "std/except/errors.h"
#include "std/math/xform.h"
#include "std/persist/archive.h"

namespace {

void loadException(const uint8_t* data, size_t size, bool seekable) {
    ccMemoryArchive ar(data, size, seekable);
    ccPersistent* object = nullptr;
    ar.archivePointer(object);
    if (object == nullptr) return;
    auto* e = dynamic_cast<ccException*>(object);
    if (e == nullptr) {
        delete object;
        return;
    }
    const std::u16string message = e->message(true);
    const int32_t code = e->errorCode();
    try {
        e->raise();
    } catch (const ccException& thrown) {
        if (thrown.errorCode() != code || thrown.message(true) != message) std::abort();
    }
}

void readGeneral(const uint8_t* data, size_t size, bool seekable) {
    ccMemoryArchive ar(data, size, seekable);
    std::set<ccException*> loaded;
    struct Owner {
        std::set<ccException*>& s;
        ~Owner() {
            for (ccException* e : s) delete e;
        }
    } owner{loaded};

    cc2XformBasePtrh first, second;
    ar.archiveHandle(first).archiveHandle(second);
    if (first) {
        (void)first->map({1, 2});
        if (first->isLinear()) (void)first->linearForm();
    }
    std::string narrow;
    std::u16string wide;
    int32_t i32 = 0;
    double d = 0;
    ar.archive(narrow).archive(wide).archive(i32).archive(d);
    cc2XformLinear inPlace;
    ar.archiveObject(inPlace);
    while (ar.remaining() > 0) {
        ccException* e = nullptr;
        ar.archivePointerAs(e);
        if (e != nullptr) loaded.insert(e);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    const bool seekable = (mode & 1) != 0;
    if ((mode & 3) == 3) {
        try {
            cfThrowArchivedException(data + 1, size - 1);
        } catch (const ccException&) {
            // Bad input, or the exception the input holds.
        }
        return 0;
    }
    try {
        if (mode & 2) loadException(data + 1, size - 1, seekable);
        else readGeneral(data + 1, size - 1, seekable);
    } catch (const ccArchive::Errors&) {
        // The expected outcome for bad input.
    } catch (const ccException& e) {
        // A stored acquisition property value that its member refuses is
        // reported with that member's error (the acquisition facility);
        // anything else is a finding.
        if ((static_cast<uint32_t>(e.errorCode()) & 0xFFFFFF00u) != 0x10000900u) throw;
    }
    return 0;
}
