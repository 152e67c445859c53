#pragma once
// A module fake whose every answer comes from the fuzz input: the result of
// one completion (image storage 51 and image data 25/26: storage kind, pixel
// kind, plane addresses, presence, width, height, row length, window,
// transform, origin, pel address), its information object (32, 108, 96:
// status, ticket, trigger number, status text, extra value), the FIFO object
// (24, and 118 with its 256-unit text) and the board (23, 116 with its
// 256-unit unique id). Each call may fail instead. The fake keeps the
// module's side of every contract: it writes no more text than the room it
// is given, and the pels it reports are memory it owns, sized from the
// geometry it reports (row length x height x pel size per plane); geometry
// too large to back with memory (over kMaxBytes) gets a small block and is
// flagged, and the harness then reads no pels. Reference counts show that
// every reference the library takes is given back. Owned by the harness.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "acq/module/module_interface.h"
#include "tests/fuzz/fuzz_support.h"

namespace vexfuzz {

using namespace vexmod;

// A status: mostly success, sometimes a failure (module failures are
// negative or carry the high bit).
inline Status drawStatus(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 15)) {
    case 0: return kModStatusFailed;
    case 1: return in.ConsumeIntegral<int32_t>();
    default: return kModOk;
    }
}

// Sizes and coordinates: mostly small, sometimes anything.
inline int32_t drawCoord(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return in.ConsumeIntegral<int32_t>();
    case 1: return in.PickValueInArray({INT32_MIN, INT32_MAX, INT32_MAX - 1, -1, 0, 65536, 1 << 30});
    default: return in.ConsumeIntegralInRange<int32_t>(-2, 40);
    }
}

inline double drawReal(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) return in.ConsumeFloatingPoint<double>();
    return in.ConsumeIntegralInRange<int32_t>(-4, 4) * 0.5;
}

// Text the module writes: up to `room` units of a drawn text (NULs allowed),
// and the length it then claims (any value).
struct TextAnswer {
    Status status = kModOk;
    std::u16string units;
    bool honestLength = true;
    int32_t claimedLength = 0;

    void draw(FuzzedDataProvider& in) {
        status = drawStatus(in);
        const size_t n = in.ConsumeIntegralInRange<size_t>(0, 300);
        units.clear();
        for (size_t i = 0; i < n && in.remaining_bytes() > 0; ++i) {
            char16_t c = in.ConsumeIntegralInRange<int>(0, 3) == 0 ? char16_t(in.ConsumeIntegral<uint16_t>())
                                                                    : char16_t(u'a' + i % 26);
            units.push_back(c);
        }
        honestLength = in.ConsumeBool();
        claimedLength = honestLength ? 0 : drawCoord(in);
    }
    // With a null buffer *length receives the whole length; otherwise at
    // most *length units are written and *length receives the count.
    Status write(int32_t* length, char16_t* buffer) const {
        if (status != kModOk) return status;
        if (buffer == nullptr) {
            *length = honestLength ? static_cast<int32_t>(units.size()) : claimedLength;
            return kModOk;
        }
        const int32_t room = std::max<int32_t>(*length, 0);
        const int32_t n = std::min<int32_t>(room, static_cast<int32_t>(units.size()));
        std::memcpy(buffer, units.data(), static_cast<size_t>(n) * sizeof(char16_t));
        *length = honestLength ? n : claimedLength;
        return kModOk;
    }
};

struct Counted {
    std::atomic<int32_t> refs{0};
};

class FuzzInfo final : public ccIModAcqInfo, public ccIModAcqStatusText, public ccIModAcqExtra, public Counted {
public:
    bool has108 = true, has96 = true;
    Status statusResult = kModOk, ticketResult = kModOk, triggerResult = kModOk, extraResult = kModOk;
    int32_t status_ = 0, detail = 0, ticket_ = 0, trigger = 0;
    int64_t extra_ = 0;
    TextAnswer text_;

    void draw(FuzzedDataProvider& in) {
        has108 = in.ConsumeBool();
        has96 = in.ConsumeBool();
        statusResult = drawStatus(in);
        ticketResult = drawStatus(in);
        triggerResult = drawStatus(in);
        extraResult = drawStatus(in);
        status_ = in.ConsumeBool() ? 0 : in.ConsumeIntegral<int32_t>();
        detail = in.ConsumeIntegral<int32_t>();
        ticket_ = in.ConsumeIntegral<int32_t>();
        trigger = in.ConsumeIntegral<int32_t>();
        extra_ = in.ConsumeIntegral<int64_t>();
        text_.draw(in);
    }

    Status query(void** out, int32_t id) override {
        *out = nullptr;
        if (id == kIdUnknown || id == kIdAcqInfo) *out = static_cast<ccIModAcqInfo*>(this);
        else if (id == kIdAcqStatusText && has108) *out = static_cast<ccIModAcqStatusText*>(this);
        else if (id == kIdAcqExtra && has96) *out = static_cast<ccIModAcqExtra*>(this);
        if (*out == nullptr) return kModStatusFailed;
        ++refs;
        return kModOk;
    }
    int32_t addRef() override { return ++refs; }
    int32_t release() override { return --refs; }
    Status status(int32_t* s, int32_t* d) override {
        if (statusResult != kModOk) return statusResult;
        *s = status_;
        *d = detail;
        return kModOk;
    }
    Status ticket(int32_t* out) override {
        if (ticketResult == kModOk) *out = ticket_;
        return ticketResult;
    }
    Status triggerNumber(int32_t* out) override {
        if (triggerResult == kModOk) *out = trigger;
        return triggerResult;
    }
    Status text(int32_t* length, char16_t* buffer) override { return text_.write(length, buffer); }
    Status extra(int64_t* out) override {
        if (extraResult == kModOk) *out = extra_;
        return extraResult;
    }
};

class FuzzImage final : public ccIModImageStorage, public ccIModImageData, public Counted {
public:
    // Memory backed per plane. Drawn coordinates are mostly small (40 x 40
    // pels of 8 bytes fit many times over, and so does a row of 65536 bytes);
    // anything larger is only checked for its shape, as a geometry the fake
    // cannot back. A bound of a megabyte made runs sixty times slower (every
    // conversion walked up to a million rows) for no more coverage.
    static constexpr size_t kMaxBytes = size_t(1) << 17;

    bool has51 = true, has25 = true, has26 = true;
    Status results[20] = {};
    int32_t storage = kStorageData, kind = 0;
    int32_t present = 1, remote_ = 0;
    int32_t w = 0, h = 0, row = 0;
    int32_t wx = 0, wy = 0, ww = 0, wh = 0, ox = 0, oy = 0;
    int32_t xformFlag = 0, originFlag = 0;
    double m[4] = {1, 0, 0, 1}, t[2] = {0, 0};
    bool nullPlane[3] = {};
    bool nullPel = false;
    bool oversize = false;
    std::vector<uint8_t> planes[3];

    // The bytes one pel of the kind takes in the library's buffers (kinds
    // reported in bytes count one; packed pairs are apart).
    static size_t pelBytes(int32_t kind) { return kind == 8 ? 2 : kind == 1 ? 4 : 1; }

    void draw(FuzzedDataProvider& in) {
        has51 = in.ConsumeIntegralInRange<int>(0, 15) != 0;
        has25 = in.ConsumeIntegralInRange<int>(0, 15) != 0;
        has26 = in.ConsumeBool();
        for (Status& s : results) s = in.ConsumeIntegralInRange<int>(0, 31) == 0 ? drawStatus(in) : kModOk;
        storage = in.PickValueInArray({int32_t(kStorageData), int32_t(kStorageData), int32_t(kStoragePlanes),
                                       int32_t(kStorageLocal), in.ConsumeIntegral<int32_t>()});
        kind = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? in.ConsumeIntegral<int32_t>()
                                                         : in.ConsumeIntegralInRange<int32_t>(-1, 19);
        present = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? in.ConsumeIntegral<int32_t>() : 1;
        remote_ = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? 1 : 0;
        w = drawCoord(in);
        h = drawCoord(in);
        row = in.ConsumeBool() ? w : drawCoord(in);
        if (in.ConsumeBool()) {
            wx = drawCoord(in), wy = drawCoord(in), ww = drawCoord(in), wh = drawCoord(in);
        } else {
            wx = 0, wy = 0, ww = w, wh = h;
        }
        xformFlag = in.ConsumeIntegralInRange<int>(0, 3) == 0 ? 1 : 0;
        for (double& v : m) v = drawReal(in);
        for (double& v : t) v = drawReal(in);
        originFlag = in.ConsumeIntegralInRange<int>(0, 3) == 0 ? 1 : 0;
        ox = drawCoord(in), oy = drawCoord(in);
        for (bool& b : nullPlane) b = in.ConsumeIntegralInRange<int>(0, 15) == 0;
        nullPel = in.ConsumeIntegralInRange<int>(0, 15) == 0;

        // The memory behind the geometry reported (packed pairs: three bytes
        // for every two pels of the rows, one stream).
        const int64_t pels = int64_t(std::max(row, 0)) * int64_t(std::max(h, 0));
        const int64_t bytes = pels > int64_t(kMaxBytes) ? pels
                              : kind == 17 || kind == 18 ? (pels + 1) / 2 * 3
                                                         : pels * int64_t(pelBytes(kind));
        oversize = bytes > int64_t(kMaxBytes);
        const size_t size = oversize || bytes == 0 ? 64 : size_t(bytes);
        const uint8_t seed = in.ConsumeIntegral<uint8_t>();
        for (int p = 0; p < 3; ++p) {
            planes[p].assign(size, 0);
            fillRamp(planes[p].data(), size, uint8_t(seed + p * 50), 7);
        }
    }

    Status query(void** out, int32_t id) override {
        *out = nullptr;
        if (id == kIdUnknown) *out = static_cast<ccIModImageStorage*>(this);
        else if (id == kIdImageStorage && has51) *out = static_cast<ccIModImageStorage*>(this);
        else if ((id == kIdImageData && has25) || (id == kIdLocalImage && has26))
            *out = static_cast<ccIModImageData*>(this);
        if (*out == nullptr) return kModStatusFailed;
        ++refs;
        return kModOk;
    }
    int32_t addRef() override { return ++refs; }
    int32_t release() override { return --refs; }

    Status storageKind(int32_t* out) override { return put(0, out, storage); }
    Status planeAddress(int32_t plane, void** address) override {
        if (results[1] != kModOk) return results[1];
        if (plane < 0 || plane > 2) return kModStatusFailed;
        *address = nullPlane[plane] ? nullptr : planes[plane].data();
        return kModOk;
    }
    Status pixelKind(int32_t* out) override { return put(2, out, kind); }
    Status origin(int32_t* x, int32_t* y) override {
        if (results[3] != kModOk) return results[3];
        *x = ox, *y = oy;
        return kModOk;
    }
    Status reserved2() override { return kModOk; }
    Status reserved3() override { return kModOk; }
    Status reserved4() override { return kModOk; }
    Status rowLength(int32_t* out) override { return put(4, out, row); }
    Status height(int32_t* out) override { return put(5, out, h); }
    Status width(int32_t* out) override { return put(6, out, w); }
    Status window(int32_t* x, int32_t* y, int32_t* width, int32_t* height) override {
        if (results[7] != kModOk) return results[7];
        *x = wx, *y = wy, *width = ww, *height = wh;
        return kModOk;
    }
    Status translation(double* tx, double* ty) override {
        if (results[8] != kModOk) return results[8];
        *tx = t[0], *ty = t[1];
        return kModOk;
    }
    Status matrix(double* a, double* b, double* c, double* d) override {
        if (results[9] != kModOk) return results[9];
        *a = m[0], *b = m[1], *c = m[2], *d = m[3];
        return kModOk;
    }
    Status originPresent(int32_t* out) override { return put(10, out, originFlag); }
    Status transformPresent(int32_t* out) override { return put(11, out, xformFlag); }
    Status imagePresent(int32_t* out) override { return put(12, out, present); }
    Status remote(int32_t* out) override { return put(13, out, remote_); }
    Status pelAddress(void** out) override {
        if (results[14] != kModOk) return results[14];
        *out = nullPel ? nullptr : planes[0].data();
        return kModOk;
    }

private:
    Status put(int which, int32_t* out, int32_t v) {
        if (results[which] != kModOk) return results[which];
        *out = v;
        return kModOk;
    }
};

// The FIFO object: 24 (the completion hands out the image and the
// information) and, when has118, 118 with its text.
class FuzzFifo final : public ccIModFifo, public ccIModPrepare, public Counted {
public:
    FuzzImage* image = nullptr;
    FuzzInfo* info = nullptr;
    bool has118 = false;
    bool giveInfo = true, giveImage = true;
    int32_t completedWord = 1;
    Status completeStatus = kModOk;
    Status prepareStatus = kModOk;
    int32_t prepareOk = 1;
    std::u16string prepareText; // at most 257 units: 256 and a NUL

    void draw(FuzzedDataProvider& in) {
        has118 = in.ConsumeBool();
        giveInfo = in.ConsumeIntegralInRange<int>(0, 7) != 0;
        giveImage = in.ConsumeIntegralInRange<int>(0, 15) != 0;
        completedWord = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? 0 : 1;
        completeStatus = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? drawStatus(in) : kModOk;
        prepareStatus = drawStatus(in);
        prepareOk = in.ConsumeIntegral<int32_t>();
        TextAnswer t;
        t.draw(in);
        prepareText = t.units.substr(0, 257);
    }

    Status query(void** out, int32_t id) override {
        *out = nullptr;
        if (id == kIdUnknown || id == kIdFifo) *out = static_cast<ccIModFifo*>(this);
        else if (id == kIdPrepare && has118) *out = static_cast<ccIModPrepare*>(this);
        if (*out == nullptr) return kModStatusFailed;
        ++refs;
        return kModOk;
    }
    int32_t addRef() override { return ++refs; }
    int32_t release() override { return --refs; }

    Status start(int32_t, int32_t* started) override {
        *started = 1;
        return kModOk;
    }
    Status complete(ccIUnknown* args, ccIUnknown** result) override {
        auto* a = static_cast<ccICompleteArgs*>(args);
        if (giveInfo && info != nullptr) a->setInfo(static_cast<ccIModAcqInfo*>(info));
        a->setCompleted(completedWord);
        *result = nullptr;
        if (completeStatus != kModOk) return completeStatus;
        if (giveImage && image != nullptr) {
            ++image->refs;
            *result = static_cast<ccIModImageStorage*>(image);
        }
        return kModOk;
    }
    Status setTriggerEnabled(int32_t) override { return kModOk; }
    Status triggerEnabled(int32_t* out) override { return zero(out); }
    Status setTriggerCode(int32_t) override { return kModOk; }
    Status setTriggerModel(ccIUnknown*) override { return kModOk; }
    Status flush() override { return kModOk; }
    Status query8(int32_t* out) override { return zero(out); }
    Status query9(int32_t* out) override { return zero(out); }
    Status query10(int32_t* out) override { return zero(out); }
    Status isBusy(int32_t* out) override { return zero(out); }
    Status query12(int32_t* out) override { return zero(out); }
    Status query13(int32_t* out) override { return zero(out); }
    Status pendingAcqs(int32_t* out) override { return zero(out); }
    Status completedAcqs(int32_t* out) override { return zero(out); }
    Status query16(int32_t* out) override { return zero(out); }

    // 118: the text buffer holds 256 units and a NUL.
    Status prepare(double, int32_t* ok, char16_t* text256) override {
        if (prepareStatus != kModOk) return prepareStatus;
        *ok = prepareOk;
        std::memcpy(text256, prepareText.data(), prepareText.size() * sizeof(char16_t));
        return kModOk;
    }

private:
    static Status zero(int32_t* out) {
        *out = 0;
        return kModOk;
    }
};

// The board: 23 (its FIFO object) and 116 (a unique id of at most 256 units).
class FuzzBoard final : public ccIModFrameGrabber, public ccIModBoardIdentity, public Counted {
public:
    FuzzFifo* fifo = nullptr;
    TextAnswer uniqueId_;
    TextAnswer serial_;

    Status query(void** out, int32_t id) override {
        *out = nullptr;
        if (id == kIdUnknown || id == kIdFrameGrabber) *out = static_cast<ccIModFrameGrabber*>(this);
        else if (id == kIdBoardIdentity) *out = static_cast<ccIModBoardIdentity*>(this);
        if (*out == nullptr) return kModStatusFailed;
        ++refs;
        return kModOk;
    }
    int32_t addRef() override { return ++refs; }
    int32_t release() override { return --refs; }
    Status numCameraPorts(int32_t* out) override {
        *out = 1;
        return kModOk;
    }
    Status isSupported(const cc_VidFmtRecord*, int32_t* out) override {
        *out = 1;
        return kModOk;
    }
    Status newFifo(ccIUnknown** out, const cc_VidFmtRecord*) override {
        ++fifo->refs;
        *out = static_cast<ccIModFifo*>(fifo);
        return kModOk;
    }
    Status numCameraPortsFor(const cc_VidFmtRecord*, int32_t* out) override {
        *out = 1;
        return kModOk;
    }
    Status boardFormatFlag(int32_t* out) override {
        *out = 0;
        return kModOk;
    }
    Status serialNumber(int32_t* length, char16_t* buffer) override { return serial_.write(length, buffer); }
    Status disconnect(int32_t) override { return kModOk; }
    Status uniqueId(int32_t* length, char16_t* buffer) override { return uniqueId_.write(length, buffer); }
};

} // namespace vexfuzz
