#pragma once
// One acquisition as the library sees it: the result (image) object of
// completion and the information object of completion and callbacks, in one
// identity. Its memory is a pool image (or a block of the engine's own)
// that Aravis wrote the frame into; the engine recycles the object and its
// memory after the library's last release.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "genicam/src/object.h"

namespace vexgc {

class Engine;

class Acquisition : public Object {
public:
    Acquisition() = default;
    ccIUnknown* primary() { return &unknown_; }
    void reuse() { revive(); }
    void reset();

    std::shared_ptr<Engine> engine; // set while handed out
    int32_t ticket = 0, trigger = 0, status = 0, detail = 0;
    std::u16string text;
    int32_t completedWord = 1;
    int32_t kind = 0;
    int32_t width = 0, height = 0, rowLength = 0; // reported units (bytes, or pels for packed colour)
    uint8_t* address = nullptr;                   // null: no image
    ccIUnknown* poolImage = nullptr;              // the pool image holding the memory, if any
    std::vector<uint8_t>* own = nullptr;          // else a block of the engine's own
    uint64_t frameId = 0;

private:
    ccIUnknown* face(int32_t id) override;
    void lastReleased() override;

    struct StorageFace : Face<ccIModImageStorage> {
        using Face::Face;
        Acquisition& a() { return *static_cast<Acquisition*>(owner_); }
        Status storageKind(int32_t* out) override { return answer(out, kStorageData); }
        Status planeAddress(int32_t plane, void** address) override;
        Status pixelKind(int32_t* out) override { return answer(out, a().kind); }
    };
    struct DataFace : Face<ccIModImageData> {
        using Face::Face;
        Acquisition& a() { return *static_cast<Acquisition*>(owner_); }
        Status origin(int32_t* x, int32_t* y) override;
        Status reserved2() override { return notSupported("operation not used"); }
        Status reserved3() override { return notSupported("operation not used"); }
        Status reserved4() override { return notSupported("operation not used"); }
        Status rowLength(int32_t* out) override { return answer(out, a().rowLength); }
        Status height(int32_t* out) override { return answer(out, a().height); }
        Status width(int32_t* out) override { return answer(out, a().width); }
        Status window(int32_t* x, int32_t* y, int32_t* w, int32_t* h) override;
        Status translation(double* tx, double* ty) override;
        Status matrix(double* a, double* b, double* c, double* d) override;
        Status originPresent(int32_t* out) override { return answer(out, 0); }
        Status transformPresent(int32_t* out) override { return answer(out, 0); }
        Status imagePresent(int32_t* out) override { return answer(out, a().address != nullptr ? 1 : 0); }
        Status remote(int32_t* out) override { return answer(out, 0); }
        Status pelAddress(void** out) override;
    };
    struct InfoFace : Face<ccIModAcqInfo> {
        using Face::Face;
        Acquisition& a() { return *static_cast<Acquisition*>(owner_); }
        Status status(int32_t* s, int32_t* d) override;
        Status ticket(int32_t* out) override { return answer(out, a().ticket); }
        Status triggerNumber(int32_t* out) override { return answer(out, a().trigger); }
    };
    struct TextFace : Face<ccIModAcqStatusText> {
        using Face::Face;
        Status text(int32_t* length, char16_t* buffer) override {
            return copyText(static_cast<Acquisition*>(owner_)->text, length, buffer);
        }
    };
    struct ExtraFace : Face<ccIModAcqExtra> {
        using Face::Face;
        Status extra(int64_t* out) override;
    };

    PlainFace unknown_{this};
    StorageFace storage_{this};
    DataFace data_{this};
    InfoFace info_{this};
    TextFace text_{this};
    ExtraFace extra_{this};
};

} // namespace vexgc
