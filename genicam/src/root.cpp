// The root object of the GenICam module and its entry point: the
// configuration is read and the cameras opened when the library loads the
// module; each camera is one board.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "acq/module/kit/exception_archive.h"
#include "genicam/src/board.h"
#include "genicam/src/camera.h"
#include "genicam/src/config.h"
#include "genicam/src/object.h"

namespace vexgc {

namespace {

// The error object of lastError: the archived exception (0 and 27).
class ErrorObject : public Object {
public:
    // The object starts with one reference, and that reference goes to the caller of lastError.
    explicit ErrorObject(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    ccIUnknown* primary() { return &unknown_; }

private:
    ccIUnknown* face(int32_t id) override {
        if (id == kIdUnknown) return &unknown_;
        if (id == kIdError) return &error_;
        return nullptr;
    }
    struct ErrorFace : Face<ccIModError> {
        using Face::Face;
        // Follows the two-call protocol of copyText, except that a buffer smaller than the archive
        // is refused with the needed size in the message, and nothing is written.
        Status bytes(int32_t* size, uint8_t* buffer) override {
            auto& b = static_cast<ErrorObject*>(owner_)->bytes_;
            if (size == nullptr) return nullArgument("size");
            const auto n = static_cast<int32_t>(b.size());
            if (buffer == nullptr) {
                *size = n;
                return kModOk;
            }
            if (*size < n) return badParams(strf("buffer of %d bytes, %d needed", *size, n));
            std::memcpy(buffer, b.data(), b.size());
            *size = n;
            return kModOk;
        }
    };
    std::vector<uint8_t> bytes_;
    PlainFace unknown_{this};
    ErrorFace error_{this};
};

class Root : public Object {
public:
    // Collects the formats of every camera, dropping duplicate names. The first camera that lists
    // a name supplies its size and pixel row, so two cameras offering a format of the same name
    // give one entry, taken from the first.
    Root(ModuleConfig cfg, std::vector<std::shared_ptr<Camera>> cameras, std::string openError)
        : cfg_(std::move(cfg)), cameras_(std::move(cameras)), openError_(std::move(openError)) {
        for (const auto& c : cameras_)
            for (const CameraFormat& f : c->formats()) {
                bool seen = false;
                for (const CameraFormat* g : formats_) seen = seen || g->name == f.name;
                if (!seen) formats_.push_back(&f);
            }
    }
    ccIUnknown* primary() { return &unknown_; }

private:
    // The two format-list ids answer with two separate faces of the same type, so both behave the
    // same.
    ccIUnknown* face(int32_t id) override {
        switch (id) {
        case kIdUnknown: return &unknown_;
        case kIdRoot: return &root_;
        case kIdBoards: return &boards_;
        case kIdFormatListKinds: return &formats115_;
        case kIdFormatList: return &formats35_;
        default: return nullptr;
        }
    }
    void lastReleased() override;
    static Root& of(Object* o) { return *static_cast<Root*>(o); }

    struct RootFace : Face<ccIModRoot> {
        using Face::Face;
        Status reserved1() override { return notSupported("operation not used"); }
        Status reserved2() override { return notSupported("operation not used"); }
        // Builds a fresh error object from this thread's last recorded failure. With no record, or
        // one with no exception class, it fails without recording anything new and leaves *out
        // null.
        Status lastError(ccIUnknown** out) override {
            if (out == nullptr) return nullArgument("out");
            *out = nullptr;
            auto e = vexgc::lastError();
            if (!e || e->exception.empty()) return kModStatusFailed;
            *out = (new ErrorObject(vexmodkit::archiveException(e->exception, widen(e->text), 0)))->primary();
            return kModOk;
        }
    };
    struct BoardsFace : Face<ccIModBoards> {
        using Face::Face;
        // When both a configuration error and camera open errors are present, the configuration
        // error is the one reported.
        Status problem() {
            Root& r = of(owner_);
            if (!r.cfg_.error.empty()) return badParams("configuration: " + r.cfg_.error);
            return deviceError(r.openError_);
        }
        // Any configuration error, or any camera that failed to open, makes count fail, even when
        // other cameras opened.
        bool failing() { return !of(owner_).cfg_.error.empty() || !of(owner_).openError_.empty(); }
        Status count(int32_t* out) override {
            if (out == nullptr) return nullArgument("out");
            if (failing()) return problem();
            *out = static_cast<int32_t>(of(owner_).cameras_.size());
            return kModOk;
        }
        bool valid(int32_t i) { return i >= 0 && i < static_cast<int32_t>(of(owner_).cameras_.size()); }
        Status name(int32_t index, int32_t* length, char16_t* buffer) override {
            if (!valid(index)) return badParams(strf("no board %d", index));
            const Camera& c = *of(owner_).cameras_[static_cast<size_t>(index)];
            return copyText(widen(c.vendor() + " " + c.model()), length, buffer);
        }
        // *out is cleared first, so every failure leaves it null. newBoard gets the shared camera
        // and the configured buffer count.
        Status board(ccIUnknown** out, int32_t index) override {
            if (out == nullptr) return nullArgument("out");
            *out = nullptr;
            if (!valid(index)) return badParams(strf("no board %d", index));
            *out = newBoard(of(owner_).cameras_[static_cast<size_t>(index)], of(owner_).cfg_.buffers);
            return kModOk;
        }
    };
    struct FormatsFace : Face<ccIModFormatListKinds> {
        using Face::Face;
        const std::vector<const CameraFormat*>& list() { return of(owner_).formats_; }
        bool valid(int32_t i) { return i >= 0 && i < static_cast<int32_t>(list().size()); }
        Status count(int32_t* out) override { return answer(out, static_cast<int32_t>(list().size())); }
        Status name(int32_t index, int32_t* length, char16_t* buffer) override {
            if (!valid(index)) return badParams(strf("no format %d", index));
            return copyText(list()[static_cast<size_t>(index)]->name, length, buffer);
        }
        Status size(int32_t index, int32_t* w, int32_t* h, int32_t* bits) override {
            // All three outputs are checked before the index, so a null pointer is reported as a
            // null argument even when the index is also bad.
            if (w == nullptr || h == nullptr || bits == nullptr) return nullArgument("out");
            if (!valid(index)) return badParams(strf("no format %d", index));
            const CameraFormat& f = *list()[static_cast<size_t>(index)];
            *w = f.width;
            *h = f.height;
            *bits = f.pixel->bitsPerPel;
            return kModOk;
        }
        Status pixelKind(int32_t index, int32_t* kind) override {
            if (!valid(index)) return badParams(strf("no format %d", index));
            return answer(kind, list()[static_cast<size_t>(index)]->pixel->kind);
        }
    };

    ModuleConfig cfg_;
    std::vector<std::shared_ptr<Camera>> cameras_;
    std::string openError_;
    std::vector<const CameraFormat*> formats_;
    PlainFace unknown_{this};
    RootFace root_{this};
    BoardsFace boards_{this};
    FormatsFace formats115_{this};
    FormatsFace formats35_{this};
};

// Guards g_root and is held for all of GetComponentInterface, so two calls at once cannot build
// two roots.
std::mutex g_rootMutex;
Root* g_root = nullptr;

void Root::lastReleased() {
    {
        std::lock_guard<std::mutex> lock(g_rootMutex);
        // g_root is cleared only if it still points here, so a newer root created while this one
        // was dying stays registered.
        if (g_root == this) g_root = nullptr;
    }
    delete this;
}

// Aravis and GLib register types that cannot be unregistered: they stay
// loaded when this module unloads.
void pinLibraries() {
    // RTLD_NOLOAD finds only libraries that are already loaded, and RTLD_NODELETE marks them never
    // to be unloaded. The dlclose drops the reference this dlopen added, and a library that is not
    // loaded is skipped.
    for (const char* lib : {"libaravis-0.8.so.0", "libgio-2.0.so.0", "libgobject-2.0.so.0", "libglib-2.0.so.0",
                            "libusb-1.0.so.0", "libxml2.so.2"}) {
        if (void* h = ::dlopen(lib, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) ::dlclose(h);
    }
}

} // namespace

} // namespace vexgc

// Returns the root's primary face, holding one reference for the caller.
extern "C" __attribute__((visibility("default"))) vexmod::ccIUnknown* GetComponentInterface() {
    using namespace vexgc;
    std::lock_guard<std::mutex> lock(g_rootMutex);
    // Reuses the live root when its count can still be raised. If tryAddRef fails, the old root is
    // being destroyed, and a new one is built and takes its place in g_root.
    if (g_root != nullptr && g_root->tryAddRef()) return g_root->primary();
    pinLibraries();
    ModuleConfig cfg = loadConfig();
    std::vector<std::shared_ptr<Camera>> cameras;
    std::string openError;
    // Cameras are opened only when the configuration has no error. Each entry may yield several
    // cameras, and the open errors of all entries are collected.
    if (cfg.error.empty()) {
        std::vector<std::string> errors;
        for (const CameraEntry& e : cfg.cameras) {
            for (auto& c : Camera::open(e, &errors)) cameras.push_back(std::move(c));
        }
        // Errors are joined with "; ", so errors A and B give "A; B".
        for (const std::string& e : errors) openError += (openError.empty() ? "" : "; ") + e;
    }
    // The root is still created after an error. Board counts then fail with the recorded problem.
    if (!cfg.error.empty()) std::fprintf(stderr, "vexgenicam: configuration error: %s (no boards)\n", cfg.error.c_str());
    else if (!openError.empty()) std::fprintf(stderr, "vexgenicam: %s (no boards)\n", openError.c_str());
    // The new root's initial reference is the one returned to the caller.
    auto* root = new Root(std::move(cfg), std::move(cameras), std::move(openError));
    g_root = root;
    return root->primary();
}
