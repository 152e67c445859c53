/*
 * Defines AcqObject, a SimObject of kind Image that answers storage, data, local-image, info,
 * status-text and extra faces from fields its FIFO's engine fills before handing it out. Each face
 * method opens a Call with its face id and operation number, returns early when the call reports a
 * fault, then checks outputs and ends in ok, okf or fail. The answers flags let a test make the
 * object refuse faces. reset clears per-acquisition fields so the FIFO can hand the same object
 * out again after reuse.
 */
#pragma once
// One acquisition as the library sees it: image and information in one
// identity, handed out by a FIFO's engine and recycled by it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "acq/module/module_interface.h"
#include "sim/src/core.h"
#include "sim/src/image.h"

namespace vexsim::fifo {

using namespace vexmod;

class FifoCore;

// One acquisition: the result object of completion and the information
// object of completion and callbacks. Recycled by its FIFO after the last
// release.

class AcqObject : public SimObject {
public:
    // The name is the FIFO's name plus ".acq": a FIFO named "f1" gives "f1.acq".
    explicit AcqObject(const std::string& fifoName) : SimObject(Kind::Image, fifoName + ".acq") {}
    ~AcqObject() override;

    // The PlainFace with id 0, the same object face returns for kIdUnknown.
    ccIUnknown* primary() { return &unknown_; }
    // A recycled acquisition gets its first reference again.
    void reuse() { revive(); }

    // Set by the engine before the object is handed out.
    std::shared_ptr<FifoCore> core;
    int32_t ticket = 0, trigger = 0, status = 0, detail = 0;
    std::u16string text;
    int64_t extra = 0;
    bool hasImage = false;     // memory was obtained
    // answers51 gates the storage face; answers25 gates both the data and local faces; present
    // only matters together with hasImage in imagePresent.
    bool answers51 = true, answers25 = true, present = true;
    int32_t completedWord = 1;
    int32_t kind = 0;          // pixel kind reported
    ImageLayout layout;
    int32_t rowLength = 0;
    int32_t pitchBytes = 0;
    uint8_t* planes[3] = {};
    // lastReleased releases it, clears it and lowers its FIFO's outstanding pool count; the
    // destructor releases whatever is left.
    ccIUnknown* poolImage = nullptr; // the pool image holding the memory, if any
    std::vector<uint8_t> own;        // own memory when no pool is set
    int32_t roi[4] = {0, 0, 0, 0};

    // reset leaves core, poolImage, own, pitchBytes and roi as they were; only the listed
    // per-acquisition fields return to their defaults.
    void reset() {
        ticket = trigger = status = detail = 0;
        text.clear();
        extra = 0;
        hasImage = false;
        answers51 = answers25 = present = true;
        completedWord = 1;
        kind = 0;
        layout = ImageLayout();
        rowLength = 0;
        planes[0] = planes[1] = planes[2] = nullptr;
    }

private:
    // Ids not listed give null; with an answers flag false, its faces give null too.
    ccIUnknown* face(int32_t id) override {
        switch (id) {
        case kIdUnknown: return &unknown_;
        case kIdImageStorage: return answers51 ? &storage_ : nullptr;
        case kIdImageData: return answers25 ? &data_ : nullptr;
        case kIdLocalImage: return answers25 ? &local_ : nullptr;
        case kIdAcqInfo: return &info_;
        case kIdAcqStatusText: return &statusText_;
        case kIdAcqExtra: return &extra_;
        default: return nullptr;
        }
    }
    void lastReleased() override;

    // Unchecked cast; each face gets this as owner_ when the object builds it.
    static AcqObject& of(SimObject* o) { return *static_cast<AcqObject*>(o); }

    struct StorageFace : Face<ccIModImageStorage> {
        using Face::Face;
        Status storageKind(int32_t* out) override {
            AcqObject& a = of(owner_);
            Call c(a, id_, 1, "storageKind");
            if (c.faulted()) return c.status();
            // The fault check comes first, so an injected fault wins over a null output.
            if (out == nullptr) return c.nullArgument("out");
            *out = a.layout.storage;
            return c.okf("%d", *out);
        }
        Status planeAddress(int32_t plane, void** address) override {
            AcqObject& a = of(owner_);
            Call c(a, id_, 2, "planeAddress", plane);
            if (c.faulted()) return c.status();
            if (address == nullptr) return c.nullArgument("address");
            // With layout.planes of 1, only plane 0 is valid; plane 1 fails with
            // ccBoard::BadParams.
            if (plane < 0 || plane >= a.layout.planes)
                return c.fail(kModStatusFailed, "ccBoard::BadParams", strf("no plane %d", plane));
            *address = a.planes[plane];
            return c.okf("%p", *address);
        }
        Status pixelKind(int32_t* out) override { return answerOut(of(owner_), id_, 3, "pixelKind", out, of(owner_).kind); }
    };

    struct DataFace : Face<ccIModImageData> {
        using Face::Face;
        // Shortcut for the single-output operations of this face, passing the op number and name
        // to answerOut.
        Status value(int32_t op, const char* name, int32_t* out, int32_t v) { return answerOut(of(owner_), id_, op, name, out, v); }
        Status origin(int32_t* x, int32_t* y) override {
            AcqObject& a = of(owner_);
            Call c(a, id_, 1, "origin");
            if (c.faulted()) return c.status();
            if (x == nullptr || y == nullptr) return c.nullArgument("out");
            *x = 0;
            *y = 0;
            // The origin is always 0 0, and originPresent reports 0.
            return c.ok("0 0");
        }
        Status reserved2() override { return unused(2); }
        Status reserved3() override { return unused(3); }
        Status reserved4() override { return unused(4); }
        Status rowLength(int32_t* out) override { return value(5, "rowLength", out, of(owner_).rowLength); }
        Status height(int32_t* out) override { return value(6, "height", out, of(owner_).layout.height); }
        Status width(int32_t* out) override { return value(7, "width", out, of(owner_).layout.width); }
        Status window(int32_t* x, int32_t* y, int32_t* w, int32_t* h) override {
            AcqObject& a = of(owner_);
            Call c(a, id_, 8, "window");
            if (c.faulted()) return c.status();
            if (x == nullptr || y == nullptr || w == nullptr || h == nullptr) return c.nullArgument("out");
            *x = a.roi[0];
            *y = a.roi[1];
            *w = a.roi[2];
            *h = a.roi[3];
            // A quiet call skips formatting the window into its reply.
            if (c.quiet()) return c.ok();
            return c.okf("%d %d %d %d", *x, *y, *w, *h);
        }
        Status translation(double* tx, double* ty) override {
            AcqObject& a = of(owner_);
            Call c(a, id_, 9, "translation");
            if (c.faulted()) return c.status();
            if (tx == nullptr || ty == nullptr) return c.nullArgument("out");
            *tx = 0;
            *ty = 0;
            return c.ok("0 0");
        }
        Status matrix(double* m0, double* m1, double* m2, double* m3) override {
            AcqObject& a = of(owner_);
            Call c(a, id_, 10, "matrix");
            if (c.faulted()) return c.status();
            if (m0 == nullptr || m1 == nullptr || m2 == nullptr || m3 == nullptr) return c.nullArgument("out");
            *m0 = 1;
            *m1 = 0;
            *m2 = 0;
            *m3 = 1;
            // Always the identity matrix, and transformPresent reports 0.
            return c.ok("1 0 0 1");
        }
        Status originPresent(int32_t* out) override { return value(11, "originPresent", out, 0); }
        Status transformPresent(int32_t* out) override { return value(12, "transformPresent", out, 0); }
        Status imagePresent(int32_t* out) override {
            AcqObject& a = of(owner_);
            // Reports 1 only when memory was obtained and present is still set.
            return value(13, "imagePresent", out, a.hasImage && a.present ? 1 : 0);
        }
        Status remote(int32_t* out) override { return value(14, "remote", out, 0); }
        Status pelAddress(void** out) override {
            AcqObject& a = of(owner_);
            Call c(a, id_, 15, "pelAddress");
            if (c.faulted()) return c.status();
            if (out == nullptr) return c.nullArgument("out");
            *out = a.planes[0];
            return c.okf("%p", *out);
        }

    private:
        // Reserved ops 2 to 4 still pass the fault check, then always fail with
        // ccBoard::NotSupported.
        Status unused(int32_t op) {
            Call c(of(owner_), id_, op, "reserved");
            if (c.faulted()) return c.status();
            return c.fail(kModStatusFailed, "ccBoard::NotSupported", "operation not used");
        }
    };

    struct InfoFace : Face<ccIModAcqInfo> {
        using Face::Face;
        Status status(int32_t* s, int32_t* d) override {
            AcqObject& a = of(owner_);
            Call c(a, id_, 1, "status");
            if (c.faulted()) return c.status();
            if (s == nullptr || d == nullptr) return c.nullArgument("out");
            *s = a.status;
            *d = a.detail;
            // The status goes into the reply in hex, the detail in decimal.
            return c.okf("0x%x %d", static_cast<unsigned>(a.status), a.detail);
        }
        Status ticket(int32_t* out) override { return answerOut(of(owner_), id_, 2, "ticket", out, of(owner_).ticket); }
        Status triggerNumber(int32_t* out) override { return answerOut(of(owner_), id_, 3, "triggerNumber", out, of(owner_).trigger); }
    };

    struct StatusTextFace : Face<ccIModAcqStatusText> {
        using Face::Face;
        Status text(int32_t* length, char16_t* buffer) override {
            AcqObject& a = of(owner_);
            Call c(a, id_, 1, "text");
            if (c.faulted()) return c.status();
            // copyText handles the length and buffer outputs, with the Call for the reply.
            return copyText(c, a.text, length, buffer);
        }
    };

    struct ExtraFace : Face<ccIModAcqExtra> {
        using Face::Face;
        Status extra(int64_t* out) override {
            AcqObject& a = of(owner_);
            Call c(a, id_, 1, "extra");
            if (c.faulted()) return c.status();
            if (out == nullptr) return c.nullArgument("out");
            *out = a.extra;
            return c.okf("%lld", static_cast<long long>(a.extra));
        }
    };

    // Each face holds this and its id; data_ and local_ share DataFace and differ only in the id
    // passed to Call.
    PlainFace unknown_{this, 0};
    StorageFace storage_{this, kIdImageStorage};
    DataFace data_{this, kIdImageData};
    DataFace local_{this, kIdLocalImage};
    InfoFace info_{this, kIdAcqInfo};
    StatusTextFace statusText_{this, kIdAcqStatusText};
    ExtraFace extra_{this, kIdAcqExtra};
};

} // namespace vexsim::fifo
