// The root object of the module and its entry point.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "acq/module/kit/exception_archive.h"
#include "sim/src/board.h"
#include "sim/src/config.h"
#include "sim/src/core.h"
#include "sim/src/fifo.h"
#include "sim/src/rig.h"

namespace vexsim {

namespace {

// The error object of lastError: the archived exception, answering 0 and 27.
class ErrorObject : public SimObject {
public:
    // One object per lastError call, holding the archived exception bytes.
    explicit ErrorObject(std::vector<uint8_t> bytes) : SimObject(Kind::Error, "error"), bytes_(std::move(bytes)) {}
    ccIUnknown* primary() { return &unknown_; }

private:
    ccIUnknown* face(int32_t id) override {
        if (id == kIdUnknown) return &unknown_;
        if (id == kIdError) return &error_;
        return nullptr;
    }
    struct ErrorFace : Face<ccIModError> {
        using Face::Face;
        // Two-call pattern: a null buffer returns the size, then a buffer of at least that size
        // receives the bytes.
        Status bytes(int32_t* size, uint8_t* buffer) override {
            auto& o = *static_cast<ErrorObject*>(owner_);
            Call c(o, id_, 1, "bytes", buffer == nullptr ? "null" : "buffer");
            if (c.faulted()) return c.status();
            if (size == nullptr) return c.nullArgument("size");
            const int32_t n = static_cast<int32_t>(o.bytes_.size());
            if (buffer == nullptr) {
                *size = n;
                return c.ok(strf("size %d", n));
            }
            // With *size 16 and a 40-byte archive the call fails and *size stays 16.
            if (*size < n) return c.fail(kModStatusFailed, "ccBoard::BadParams", strf("buffer of %d bytes, %d needed", *size, n));
            std::memcpy(buffer, o.bytes_.data(), o.bytes_.size());
            *size = n;
            return c.ok(strf("%d bytes", n));
        }
    };
    std::vector<uint8_t> bytes_;
    PlainFace unknown_{this, 0};
    ErrorFace error_{this, kIdError};
};

class RootObject : public SimObject {
public:
    explicit RootObject(std::shared_ptr<Rig> rig) : SimObject(Kind::Root, "root"), rig_(std::move(rig)) {}

    // The rig can outlive the root through its board and channel objects, but its threads stop
    // here.
    ~RootObject() override {
        // The start-up thread ends with the root's last reference.
        rig_->stopThreads();
    }

    ccIUnknown* primary() { return &unknown_; }

private:
    // A face is offered only when the module configuration lists it; anything else answers null.
    ccIUnknown* face(int32_t id) override {
        const ModuleDef& m = rig_->config().module;
        switch (id) {
        case kIdUnknown: return &unknown_;
        case kIdRoot: return m.rootIds.count(kIdRoot) ? &root_ : nullptr;
        case kIdBoards: return m.rootIds.count(kIdBoards) ? &boards_ : nullptr;
        case kIdStartup: return m.rootIds.count(kIdStartup) ? &startup_ : nullptr;
        // The kinds list appears only when formatList names it, while the older list appears for
        // any non-zero formatList.
        case kIdFormatListKinds: return m.formatList == kIdFormatListKinds ? &formats115_ : nullptr;
        case kIdFormatList:
            // A module listing pixel kinds keeps the older list too.
            return m.formatList != 0 ? &formats35_ : nullptr;
        default: return nullptr;
        }
    }

    // liveRoot is cleared under rootMutex before deletion, and both readers of it take a reference
    // through tryAddRef, so a root whose count reached zero is never handed out.
    void lastReleased() override {
        Globals& g = Globals::get();
        {
            std::lock_guard<std::mutex> lock(g.rootMutex);
            if (g.liveRoot == this) g.liveRoot = nullptr;
        }
        delete this;
    }

    static RootObject& of(SimObject* o) { return *static_cast<RootObject*>(o); }

    struct RootFace : Face<ccIModRoot> {
        using Face::Face;
        Status reserved1() override { return unused(1, "reserved1"); }
        Status reserved2() override { return unused(2, "reserved2"); }
        Status lastError(ccIUnknown** out) override {
            RootObject& r = of(owner_);
            Call c(r, id_, 3, "lastError");
            // Cleared before the fault check, so a failing call never leaves a stale pointer in
            // *out.
            if (out != nullptr) *out = nullptr;
            if (c.faulted()) return c.status();
            if (out == nullptr) return c.nullArgument("out");
            auto e = Globals::get().lastError();
            // No object when error objects are off, when there is no last error, or when it has no
            // exception name.
            if (!r.rig_->config().module.errorObjects || !e || e->exception.empty()) {
                // Without an error object the library reports missing functionality.
                c.ok(e ? strf("none (last %s %s: %s)", e->where.c_str(), e->exception.c_str(), e->text.c_str())
                       : std::string("none"));
                // The call is logged as a success yet returns a failed status.
                return kModStatusFailed;
            }
            std::u16string text;
            // Text that is not valid UTF-8 is widened byte by byte, one char16_t per byte.
            if (!utf8To16(e->text, &text)) text.assign(e->text.begin(), e->text.end());
            auto* obj = new ErrorObject(vexmodkit::archiveException(e->exception, text, e->systemError));
            *out = obj->primary();
            c.ok(strf("error %s: %s", e->exception.c_str(), e->text.c_str()));
            return kModOk;
        }

    private:
        // Both reserved operations fail with NotSupported after the usual fault check.
        Status unused(int32_t op, const char* name) {
            Call c(of(owner_), id_, op, name);
            if (c.faulted()) return c.status();
            return c.fail(kModStatusFailed, "ccBoard::NotSupported", "operation not used");
        }
    };

    struct BoardsFace : Face<ccIModBoards> {
        using Face::Face;
        Status count(int32_t* out) override {
            RootObject& r = of(owner_);
            Call c(r, id_, 1, "count");
            if (c.faulted()) return c.status();
            if (out == nullptr) return c.nullArgument("out");
            // A module that cannot read its configuration cannot count boards.
            if (const std::string& error = r.rig_->config().error; !error.empty())
                return c.fail(kModStatusFailed, "ccBoard::BadParams", "configuration: " + error);
            *out = r.rig_->visibleBoards();
            return c.ok(r.rig_->pending() ? strf("%d (start-up pending)", *out) : strf("%d", *out));
        }
        Status name(int32_t index, int32_t* length, char16_t* buffer) override {
            RootObject& r = of(owner_);
            Call c(r, id_, 2, "name",
                   strf("%d %s", index, buffer == nullptr ? "null" : strf("%d", length ? *length : -1).c_str()));
            if (c.faulted()) return c.status();
            // Checked against visibleBoards rather than the board count, so names stay hidden
            // until start-up is done.
            if (index < 0 || index >= r.rig_->visibleBoards())
                return c.fail(kModStatusFailed, "ccBoard::BadParams", strf("no board %d", index));
            return copyText(c, r.rig_->boards()[static_cast<size_t>(index)].def.name, length, buffer);
        }
        Status board(ccIUnknown** out, int32_t index) override {
            RootObject& r = of(owner_);
            Call c(r, id_, 3, "board", strf("%d", index));
            if (out != nullptr) *out = nullptr;
            if (c.faulted()) return c.status();
            if (out == nullptr) return c.nullArgument("out");
            if (index < 0 || index >= r.rig_->visibleBoards())
                return c.fail(kModStatusFailed, "ccBoard::BadParams", strf("no board %d", index));
            // Not null here: the index is below visibleBoards, which never exceeds the board
            // count.
            BoardObject* b = r.rig_->boardObject(index);
            *out = b->primary();
            return c.ok(b->name());
        }
    };

    struct StartupFace : Face<ccIModStartup> {
        using Face::Face;
        Status start() override {
            RootObject& r = of(owner_);
            Call c(r, id_, 1, "start");
            if (c.faulted()) return c.status();
            // A repeated start still succeeds, with a note in the log.
            bool first = r.rig_->start();
            return c.ok(first ? std::string() : std::string("already started"));
        }
        Status wait(double seconds, int32_t* done) override {
            RootObject& r = of(owner_);
            Call c(r, id_, 2, "wait", strf("%g", seconds));
            if (c.faulted()) return c.status();
            if (done == nullptr) return c.nullArgument("done");
            // NaN is rejected here; negative and infinite waits are left to Rig::wait, which waits
            // without limit.
            if (std::isnan(seconds)) return c.fail(kModStatusFailed, "ccBoard::BadParams", "wait time is NaN");
            *done = r.rig_->wait(seconds) ? 1 : 0;
            // A finished but failed start-up returns a failure, with *done already set to 1.
            if (*done != 0 && r.rig_->startupFailed())
                return c.fail(kModStatusFailed, "ccBoard::HardwareNotResponding", "start-up failed");
            return c.ok(strf("done %d", *done));
        }
    };

    // One type serves both format list faces, each instance reading the same configured formats.
    struct FormatsFace : Face<ccIModFormatListKinds> {
        using Face::Face;
        const std::vector<FormatDef>& formats() { return of(owner_).rig_->config().formats; }
        bool valid(int32_t index) { return index >= 0 && index < static_cast<int32_t>(formats().size()); }
        Status count(int32_t* out) override {
            Call c(of(owner_), id_, 1, "count");
            if (c.faulted()) return c.status();
            if (out == nullptr) return c.nullArgument("out");
            *out = static_cast<int32_t>(formats().size());
            return c.ok(strf("%d", *out));
        }
        Status name(int32_t index, int32_t* length, char16_t* buffer) override {
            Call c(of(owner_), id_, 2, "name",
                   strf("%d %s", index, buffer == nullptr ? "null" : strf("%d", length ? *length : -1).c_str()));
            if (c.faulted()) return c.status();
            if (!valid(index)) return c.fail(kModStatusFailed, "ccBoard::BadParams", strf("no format %d", index));
            return copyText(c, formats()[static_cast<size_t>(index)].name16, length, buffer);
        }
        Status size(int32_t index, int32_t* width, int32_t* height, int32_t* bitsPerPel) override {
            Call c(of(owner_), id_, 3, "size", strf("%d", index));
            if (c.faulted()) return c.status();
            // All three outputs are required, even when the caller needs only one.
            if (width == nullptr || height == nullptr || bitsPerPel == nullptr) return c.nullArgument("out");
            if (!valid(index)) return c.fail(kModStatusFailed, "ccBoard::BadParams", strf("no format %d", index));
            const FormatDef& f = formats()[static_cast<size_t>(index)];
            *width = f.width;
            *height = f.height;
            *bitsPerPel = f.bits;
            return c.ok(strf("%d %d %d", f.width, f.height, f.bits));
        }
        Status pixelKind(int32_t index, int32_t* kind) override {
            Call c(of(owner_), id_, 4, "pixelKind", strf("%d", index));
            if (c.faulted()) return c.status();
            if (kind == nullptr) return c.nullArgument("out");
            if (!valid(index)) return c.fail(kModStatusFailed, "ccBoard::BadParams", strf("no format %d", index));
            *kind = formats()[static_cast<size_t>(index)].kind;
            return c.ok(strf("%d", *kind));
        }
    };

    std::shared_ptr<Rig> rig_;
    PlainFace unknown_{this, kIdUnknown};
    RootFace root_{this, kIdRoot};
    BoardsFace boards_{this, kIdBoards};
    StartupFace startup_{this, kIdStartup};
    FormatsFace formats115_{this, kIdFormatListKinds};
    FormatsFace formats35_{this, kIdFormatList};

public:
    std::shared_ptr<Rig> rig() { return rig_; }
};

} // namespace

// The rig of the live root, for control commands; null without a root.
std::shared_ptr<Rig> liveRig() {
    Globals& g = Globals::get();
    RootObject* r = nullptr;
    {
        std::lock_guard<std::mutex> lock(g.rootMutex);
        r = static_cast<RootObject*>(g.liveRoot);
        if (r == nullptr || !r->tryAddRef()) return nullptr;
    }
    std::shared_ptr<Rig> rig = r->rig();
    // Drop the reference without logging it: the control path is not a module client.
    r->releaseQuietly();
    return rig;
}

} // namespace vexsim

// Returns the live root with a new reference, or builds a new root from a freshly loaded
// configuration. The whole body holds rootMutex, so two concurrent callers cannot build two roots.
extern "C" __attribute__((visibility("default"))) vexmod::ccIUnknown* GetComponentInterface() {
    using namespace vexsim;
    Globals& g = Globals::get();
    std::lock_guard<std::mutex> lock(g.rootMutex);
    auto* live = static_cast<RootObject*>(g.liveRoot);
    if (live != nullptr && live->tryAddRef()) {
        g.log("entry GetComponentInterface -> existing root");
        return live->primary();
    }
    RigConfig cfg = loadConfig();
    // A configuration error still yields a root: its board count then fails, and lastError reports
    // this error.
    if (!cfg.error.empty()) {
        std::fprintf(stderr, "vexsim: configuration error: %s (no boards)\n", cfg.error.c_str());
        LastError e;
        e.status = vexmod::kModStatusFailed;
        e.exception = "ccBoard::BadParams";
        e.text = "configuration: " + cfg.error;
        e.where = "entry";
        g.setLastError(e);
    }
    // Global settings are replaced from each new configuration, before any object of the new rig
    // exists.
    g.setConfigInfo(cfg);
    g.setFaults(cfg.faults);
    g.setTraceFile(cfg.module.traceFile);
    g.quiet.store(!cfg.module.logCalls);
    resetFifoControls();
    std::string line = strf("entry GetComponentInterface config %s boards %zu formats %zu", cfg.source.c_str(),
                            cfg.boards.size(), cfg.formats.size());
    if (!cfg.error.empty()) line.append(" error ").append(cfg.error);
    g.log(line);
    // The rig is shared from here on by the root and by every board and channel object made from
    // it.
    auto rig = std::make_shared<Rig>(std::move(cfg));
    auto* root = new RootObject(std::move(rig));
    // Set while rootMutex is held; lastReleased clears it again.
    g.liveRoot = root;
    return root->primary();
}

// Threads must be joined before the module's code is unmapped.
__attribute__((destructor)) static void vexsimUnload() { vexsim::Globals::shutdown(); }
