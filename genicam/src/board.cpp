/*
 * Builds the board object the library sees for one camera, and the channel objects it hands out
 * per camera port. A board answers the frame-grabber, FIFO-factory, identity, non-volatile memory
 * and lines interfaces, all from one shared Camera. Format checks go through cameraFormat, which
 * matches a format record to a camera format by name, and FIFO creation goes to makeFifo with the
 * board's buffer count. Channels and boards hold the Camera by shared_ptr, so a channel keeps the
 * camera alive after its board is released.
 */
#include "genicam/src/board.h"

#include <cstring>

#include "genicam/src/fifo.h"
#include "genicam/src/lines.h"

namespace vexgc {

// Gives null for a null record, null basics or a null name, so callers can pass the library's
// record unchecked; otherwise it does the camera's exact-name lookup.
const CameraFormat* cameraFormat(const Camera& camera, const cc_VidFmtRecord* format) {
    if (format == nullptr || format->basics == nullptr || format->basics->name == nullptr) return nullptr;
    return camera.format(std::u16string_view(format->basics->name));
}

namespace {

// The camera port's channel: its 71 face is the link camera.
class Channel : public Object {
public:
    Channel(std::shared_ptr<Camera> camera, int32_t port) : camera_(std::move(camera)), port_(port) {}
    ccIUnknown* primary() { return &unknown_; }

private:
    ccIUnknown* face(int32_t id) override {
        if (id == kIdUnknown) return &unknown_;
        if (id == kIdLinkCamera) return &camera71_;
        return nullptr;
    }
    struct CameraFace : Face<ccIModLinkCamera> {
        using Face::Face;
        Channel& ch() { return *static_cast<Channel*>(owner_); }
        // Only port 0 carries the camera, and only while it is connected. Ports 1 and 2 exist as
        // channels but report no camera, an empty name and no accepted format.
        bool here() { return ch().port_ == 0 && ch().camera_->connected(); }
        Status present(int32_t* out) override { return answer(out, here() ? 1 : 0); }
        Status reserved2() override { return notSupported("operation 2 of the camera is not used"); }
        Status name(int32_t* length, char16_t* buffer) override {
            return copyText(here() ? widen(ch().camera_->describe()) : std::u16string(), length, buffer);
        }
        Status accepts(const cc_VidFmtRecord* format, int32_t* out) override {
            if (out == nullptr) return nullArgument("out");
            *out = here() && cameraFormat(*ch().camera_, format) != nullptr ? 1 : 0;
            return kModOk;
        }
    };
    std::shared_ptr<Camera> camera_;
    int32_t port_;
    PlainFace unknown_{this};
    CameraFace camera71_{this};
};

class Board : public Object {
public:
    Board(std::shared_ptr<Camera> camera, int buffers) : camera_(std::move(camera)), buffers_(buffers) {
        const std::string& s = camera_->serial();
        // The serial fills at most 15 bytes of the zeroed 16, so byte 15 always stays 0. For
        // example, a 13-character serial leaves bytes 13 to 15 zero.
        std::memcpy(nv_, s.data(), std::min<size_t>(s.size(), 15));
    }
    ccIUnknown* primary() { return &unknown_; }

private:
    ccIUnknown* face(int32_t id) override {
        switch (id) {
        case kIdUnknown: return &unknown_;
        case kIdProbe2400d: return &link_;
        case kIdFrameGrabber: return &grabber_;
        case kIdFifoFactory: return &factory_;
        case kIdBoardKind: return &kind_;
        case kIdBoardIdentity: return &identity_;
        case kIdNVSize: return &nvSize_;
        case kIdNVMemory: return &nvMemory_;
        // The lines interface is offered only when the camera has at least one input or output
        // line; otherwise the query gets null.
        case kIdLines: return camera_->inputs().empty() && camera_->outputs().empty() ? nullptr : &lines_;
        default: return nullptr;
        }
    }
    static Board& of(Object* o) { return *static_cast<Board*>(o); }

    // out is 1 only when the record names a camera format, the camera is connected, and kind is
    // kPixelKindNone or that format's pixel kind.
    Status support(const cc_VidFmtRecord* format, int32_t kind, int32_t* out) {
        if (out == nullptr) return nullArgument("out");
        const CameraFormat* f = cameraFormat(*camera_, format);
        *out = f != nullptr && camera_->connected() && (kind == kPixelKindNone || kind == f->pixel->kind) ? 1 : 0;
        return kModOk;
    }
    Status fifo(const cc_VidFmtRecord* format, int32_t kind, ccIUnknown** out) {
        // out is cleared first, so a failure never leaves an object behind. An unknown format
        // fails with the camera's description and the quoted format name, or with "a null format"
        // when the record carries no name.
        if (out != nullptr) *out = nullptr;
        const CameraFormat* f = cameraFormat(*camera_, format);
        if (f == nullptr)
            return badParams(strf("the camera %s does not offer %s", camera_->describe().c_str(),
                                  format != nullptr && format->basics != nullptr && format->basics->name != nullptr
                                      ? ("\"" + narrow(format->basics->name) + "\"").c_str()
                                      : "a null format"));
        return makeFifo(camera_, *f, kind, buffers_, out);
    }

    struct LinkFace : Face<ccIMod2400d> {
        using Face::Face;
        Status channel(int32_t port, ccIUnknown** out) override {
            if (out == nullptr) return nullArgument("out");
            *out = nullptr;
            // Ports 0 to 2 each give a new channel, with one reference passed to the caller; any
            // other port is a bad parameter and out stays null.
            if (port < 0 || port > 2) return badParams(strf("no port %d", port));
            *out = (new Channel(of(owner_).camera_, port))->primary();
            return kModOk;
        }
    };
    struct GrabberFace : Face<ccIModFrameGrabber> {
        using Face::Face;
        Status numCameraPorts(int32_t* out) override { return answer(out, 1); }
        Status isSupported(const cc_VidFmtRecord* format, int32_t* out) override {
            return of(owner_).support(format, kPixelKindNone, out);
        }
        // Passes the format's own pixel kind. For an unknown format the 0 never matters, because
        // fifo rejects that format first.
        Status newFifo(ccIUnknown** out, const cc_VidFmtRecord* format) override {
            const CameraFormat* f = cameraFormat(*of(owner_).camera_, format);
            return of(owner_).fifo(format, f != nullptr ? f->pixel->kind : 0, out);
        }
        // Answers 0 or 1 through the same check as isSupported.
        Status numCameraPortsFor(const cc_VidFmtRecord* format, int32_t* out) override {
            return of(owner_).support(format, kPixelKindNone, out);
        }
        Status boardFormatFlag(int32_t* out) override { return answer(out, 0); }
        Status serialNumber(int32_t* length, char16_t* buffer) override {
            return copyText(widen(of(owner_).camera_->serial()), length, buffer);
        }
    };
    struct FactoryFace : Face<ccIModFifoFactory> {
        using Face::Face;
        Status newFifo(ccIUnknown** out, const cc_VidFmtRecord* format, int32_t kind) override {
            return of(owner_).fifo(format, kind, out);
        }
        Status isSupported(const cc_VidFmtRecord* format, int32_t kind, int32_t* out) override {
            return of(owner_).support(format, kind, out);
        }
    };
    struct KindFace : Face<ccIModBoardKind> {
        using Face::Face;
        Status kind(int32_t* out) override { return answer(out, 0); }
    };
    struct IdentityFace : Face<ccIModBoardIdentity> {
        using Face::Face;
        Status disconnect(int32_t) override { return kModOk; }
        Status uniqueId(int32_t* length, char16_t* buffer) override {
            const Camera& c = *of(owner_).camera_;
            // The id has the form genicam-, vendor, -, model, -, serial, so two cameras differ
            // only if one of those three strings differs.
            return copyText(widen("genicam-" + c.vendor() + "-" + c.model() + "-" + c.serial()), length, buffer);
        }
    };
    struct NVSizeFace : Face<ccIModNVSize> {
        using Face::Face;
        Status size(int32_t* bytes) override { return answer(bytes, 16); }
    };
    // The serial number as the library reads it: 16 bytes at offset 0.
    struct NVMemoryFace : Face<ccIModNVMemory> {
        using Face::Face;
        Status read(int32_t offset, int32_t count, uint8_t* buffer) override {
            // The range must lie within the 16 bytes. Offset 4 with count 12 reads bytes 4 to 15;
            // offset 8 with count 9 is rejected. A zero count needs no buffer.
            if (offset < 0 || count < 0 || offset + count > 16) return badParams(strf("range %d+%d outside 16 bytes", offset, count));
            if (count > 0 && buffer == nullptr) return nullArgument("buffer");
            if (count > 0) std::memcpy(buffer, of(owner_).nv_ + offset, static_cast<size_t>(count));
            return kModOk;
        }
        Status write(int32_t, int32_t, const uint8_t*) override {
            return notSupported("a camera's serial number cannot be written");
        }
    };

    struct LinesFace : Face<ccIModLines> {
        using Face::Face;
        Status counts(int32_t* inputs, int32_t* outputs) override {
            return CameraLines::counts(*of(owner_).camera_, inputs, outputs);
        }
        Status line(ccIUnknown** out, int32_t direction, int32_t number) override {
            return CameraLines::line(of(owner_).camera_, direction, number, out);
        }
    };

    std::shared_ptr<Camera> camera_;
    int buffers_;
    uint8_t nv_[16] = {};
    LinesFace lines_{this};
    PlainFace unknown_{this};
    LinkFace link_{this};
    GrabberFace grabber_{this};
    FactoryFace factory_{this};
    KindFace kind_{this};
    IdentityFace identity_{this};
    NVSizeFace nvSize_{this};
    NVMemoryFace nvMemory_{this};
};

} // namespace

// The caller gets the board's only reference, through its primary face.
ccIUnknown* newBoard(std::shared_ptr<Camera> camera, int buffers) {
    return (new Board(std::move(camera), buffers))->primary();
}

} // namespace vexgc
