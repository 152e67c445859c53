/*
 * Implements the acquisition object's faces over the public fields that the engine fills in. Each
 * face reads those fields through its owner at call time, so the library sees whatever the engine
 * last wrote. reset puts the fields back to an empty state, and lastReleased decides whether the
 * object goes back to its engine or is deleted.
 */
#include "genicam/src/acquisition.h"

#include "genicam/src/engine.h"

namespace vexgc {

// Returns everything to the empty state: no image, no pool image or own block, and completedWord
// 1. A recycled object therefore reports nothing of the frame it held before.
void Acquisition::reset() {
    ticket = trigger = status = detail = 0;
    text.clear();
    completedWord = 1;
    kind = 0;
    width = height = rowLength = 0;
    address = nullptr;
    poolImage = nullptr;
    own = nullptr;
    frameId = 0;
}

// Each interface id maps to one member face, and any id not listed gets null.
ccIUnknown* Acquisition::face(int32_t id) {
    switch (id) {
    case kIdUnknown: return &unknown_;
    case kIdImageStorage: return &storage_;
    case kIdImageData: return &data_;
    case kIdAcqInfo: return &info_;
    case kIdAcqStatusText: return &text_;
    case kIdAcqExtra: return &extra_;
    default: return nullptr;
    }
}

// The engine pointer is moved into a local, so the field is empty before recycle runs while the
// local keeps the engine alive for that call. An object that no engine handed out is deleted
// instead.
void Acquisition::lastReleased() {
    std::shared_ptr<Engine> e = std::move(engine);
    engine.reset();
    if (e) e->recycle(this);
    else delete this;
}

Status Acquisition::StorageFace::planeAddress(int32_t plane, void** address) {
    if (address == nullptr) return nullArgument("address");
    // Only plane 0 exists, and any other plane number is a bad-parameter error.
    if (plane != 0) return badParams(strf("no plane %d", plane));
    *address = a().address;
    return kModOk;
}

Status Acquisition::DataFace::origin(int32_t* x, int32_t* y) {
    if (x == nullptr || y == nullptr) return nullArgument("out");
    *x = *y = 0;
    return kModOk;
}

Status Acquisition::DataFace::window(int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    if (x == nullptr || y == nullptr || w == nullptr || h == nullptr) return nullArgument("out");
    *x = *y = 0;
    *w = a().width;
    *h = a().height;
    return kModOk;
}

Status Acquisition::DataFace::translation(double* tx, double* ty) {
    if (tx == nullptr || ty == nullptr) return nullArgument("out");
    *tx = *ty = 0;
    return kModOk;
}

// The identity transform: 1 0 0 1.
Status Acquisition::DataFace::matrix(double* m0, double* m1, double* m2, double* m3) {
    if (m0 == nullptr || m1 == nullptr || m2 == nullptr || m3 == nullptr) return nullArgument("out");
    *m0 = 1;
    *m1 = 0;
    *m2 = 0;
    *m3 = 1;
    return kModOk;
}

Status Acquisition::DataFace::pelAddress(void** out) {
    if (out == nullptr) return nullArgument("out");
    *out = a().address;
    return kModOk;
}

Status Acquisition::InfoFace::status(int32_t* s, int32_t* d) {
    if (s == nullptr || d == nullptr) return nullArgument("out");
    *s = a().status;
    *d = a().detail;
    return kModOk;
}

Status Acquisition::ExtraFace::extra(int64_t* out) {
    if (out == nullptr) return nullArgument("out");
    *out = static_cast<int64_t>(static_cast<Acquisition*>(owner_)->frameId);
    return kModOk;
}

} // namespace vexgc
