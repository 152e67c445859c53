// A deliberately broken acquisition module, for the tests of vexmodcheck:
// it loads the simulating module, forwards every call to it, and breaks one
// behaviour, chosen when it is built:
//   BREAK_ORDER     completions come out of ticket order (two starts in a
//                   row are passed on swapped)
//   BREAK_NOTEXT    a failure leaves no error object (lastError gives none)
//   BREAK_READBACK  setting 1019 reads back another value than was sent
//   BREAK_STARTUP   the background start-up never says it is done
//   BREAK_THREAD    a thread of the module is left running at unload
//   BREAK_COMPLETE  every frame is reported completed, even one the
//                   simulating module reports incomplete
//   BREAK_SEMI      the semi-automatic model is taken but runs as manual: a
//                   start acquires at once instead of waiting for a trigger
//   BREAK_NOEXIT    the threads that ask the pool bridge for images never
//                   report their exit (threadExit is swallowed)
// The simulating module's control entry is passed through, so that the
// checks that make faults with it run on these modules too.
// Only the objects on the path of the fault are wrapped (root, boards,
// FIFOs); every other face is the simulating module's own.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "acq/module/module_interface.h"

using namespace vexmod;

namespace {

// The dlopen handle of the simulating module. It is opened on the first GetComponentInterface and
// closed only by unloadSimulator when this library is unloaded.
void* g_sim = nullptr;

// One wrapped object: its own count, the simulating module's object.
class Proxy {
public:
    // The proxy takes over one reference to real and gives it back in its destructor.
    explicit Proxy(ccIUnknown* real) : real_(real) {}
    // Virtual, so delete this in release runs the derived destructor through a Proxy pointer.
    virtual ~Proxy() { real_->release(); }
    // All faces of one proxy share this count; the initial 1 is the reference handed out by
    // primary().
    int32_t addRef() { return ++count_; }
    // n comes from the decrement itself, so the deleting call is decided by this thread's own
    // result even when other threads release at the same time.
    int32_t release() {
        const int32_t n = --count_;
        if (n == 0) delete this;
        return n;
    }
    // An id this proxy wraps is answered with its own face, adding a reference to the proxy. Any
    // other id goes to the real object, whose face then counts its references on the real object,
    // not here.
    Status query(void** out, int32_t id) {
        if (ccIUnknown* f = face(id)) {
            addRef();
            *out = f;
            return kModOk;
        }
        return real_->query(out, id);
    }
    template <class T>
    T* realFace(int32_t id) {
        void* p = nullptr;
        if (real_->query(&p, id) != kModOk || p == nullptr) return nullptr;
        // The reference the query added is dropped at once. The pointer stays usable because real_
        // is held for the proxy's lifetime.
        static_cast<ccIUnknown*>(p)->release(); // the proxy holds the object itself
        return static_cast<T*>(p);
    }

protected:
    // Maps an id to one of the derived proxy's faces, or null to pass the query on.
    virtual ccIUnknown* face(int32_t id) = 0;
    ccIUnknown* real_;

private:
    std::atomic<int32_t> count_{1};
};

// Base of every wrapped face: identity and counting go to the owning Proxy, so a face is only as
// alive as its proxy.
template <class I>
class Face : public I {
public:
    explicit Face(Proxy* owner) : owner_(owner) {}
    Status query(void** out, int32_t id) override { return owner_->query(out, id); }
    int32_t addRef() override { return owner_->addRef(); }
    int32_t release() override { return owner_->release(); }

protected:
    Proxy* owner_;
};

// --- Pool bridge ----------------------------------------------------------------
#ifdef BREAK_NOEXIT
// The library's pool bridge as the simulating module sees it: image
// requests pass through, threadExit does nothing.
class BridgeProxy final : public Proxy {
public:
    // pool_ is the real bridge's pool face, looked up once.
    explicit BridgeProxy(ccIUnknown* real) : Proxy(real), pool_(realFace<ccIPelPool>(kIdPelPool)) {}
    ccIUnknown* primary() { return &pool_face_; }

private:
    ccIUnknown* face(int32_t id) override {
        // The identity id and the pool id give the same face, so asking either returns one
        // pointer.
        if (id == kIdUnknown || id == kIdPelPool) return &pool_face_;
        if (id == kIdPelPoolThreads) return &threads_face_;
        return nullptr;
    }
    struct Pool : Face<ccIPelPool> {
        using Face::Face;
        ccIPelPool* r() { return static_cast<BridgeProxy*>(owner_)->pool_; }
        Status hintA(int32_t* out) override { return r()->hintA(out); }
        Status hintB(int32_t* out) override { return r()->hintB(out); }
        Status getImage(ccIUnknown** out, int32_t width, int32_t height, int32_t kind, OsHandle semaphore,
                        double timeoutSeconds, const volatile uint8_t* cancel) override {
            return r()->getImage(out, width, height, kind, semaphore, timeoutSeconds, cancel);
        }
    };
    struct Threads : Face<ccIPelPoolThreads> {
        using Face::Face;
        // This is the BREAK_NOEXIT fault: the call reports success without reaching the real
        // bridge.
        Status threadExit() override { return kModOk; }
    };
    ccIPelPool* pool_;
    Pool pool_face_{this};
    Threads threads_face_{this};
};
#endif

// --- FIFO ---------------------------------------------------------------------
#ifdef BREAK_COMPLETE
// Completion arguments passed on to the simulating module, except that the
// completion word always says "completed".
class AlwaysCompleted final : public ccICompleteArgs {
public:
    // Wraps the real arguments without a reference of its own. Instances live only on complete's
    // stack, which is why addRef and release do nothing and return 1.
    explicit AlwaysCompleted(ccICompleteArgs* real) : real_(real) {}
    Status query(void** out, int32_t id) override {
        // Only the identity and completion-argument ids are answered; any other id fails with a
        // null out.
        if (id == kIdUnknown || id == kIdCompleteArgs) {
            *out = static_cast<ccIUnknown*>(this);
            return kModOk;
        }
        *out = nullptr;
        return kModStatusFailed;
    }
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }
    Status localCopy(int32_t* out) override { return real_->localCopy(out); }
    Status secondFlag(int32_t* out) override { return real_->secondFlag(out); }
    Status timeout(double* seconds) override { return real_->timeout(seconds); }
    // Whatever the simulator reports, 1 is passed on instead.
    Status setCompleted(int32_t) override { return real_->setCompleted(1); }
    Status setInfo(ccIUnknown* info) override { return real_->setInfo(info); }

private:
    ccICompleteArgs* real_;
};
#endif

class FifoProxy final : public Proxy {
public:
    // The three real faces are looked up once; a missing one stays null.
    explicit FifoProxy(ccIUnknown* real)
        : Proxy(real), fifo_(realFace<ccIModFifo>(kIdFifo)), settings_(realFace<ccIModSettings>(kIdSettings)),
          pool_(realFace<ccIModPoolControl>(kIdPoolControl)) {}
    ccIUnknown* primary() { return &main_; }

private:
    ccIUnknown* face(int32_t id) override {
        if (id == kIdUnknown || id == kIdFifo) return &main_;
        // The settings face is offered only if the real FIFO has one.
        if (id == kIdSettings && settings_ != nullptr) return &set_;
#ifdef BREAK_NOEXIT
        // Only with BREAK_NOEXIT is pool control wrapped. Otherwise the query falls through to the
        // real FIFO's own face.
        if (id == kIdPoolControl && pool_ != nullptr) return &pool_face_;
#endif
        return nullptr;
    }
    struct Main : Face<ccIModFifo> {
        using Face::Face;
        FifoProxy& p() { return *static_cast<FifoProxy*>(owner_); }
        ccIModFifo* r() { return p().fifo_; }
        Status start(int32_t ticket, int32_t* started) override {
#ifdef BREAK_ORDER
            // The first start is held and reported as started without reaching the simulator. The
            // next start goes through first, then the held one. For example, tickets 5 then 6
            // reach the simulator as 6 then 5.
            std::lock_guard lock(p().m_);
            if (!p().held_) {
                p().held_ = ticket;
                *started = 1;
                return kModOk;
            }
            const int32_t first = *p().held_;
            p().held_.reset();
            int32_t ignored = 0;
            // The caller gets the status and started flag of the later ticket; the held ticket's
            // result is discarded.
            const Status st = r()->start(ticket, started);
            r()->start(first, &ignored);
            return st;
#else
            return r()->start(ticket, started);
#endif
        }
        Status complete(ccIUnknown* args, ccIUnknown** result) override {
            // A held start is passed on before completing, so a lone start still reaches the
            // simulator before anything waits for its completion.
            releaseHeld();
#ifdef BREAK_COMPLETE
            // The query adds a reference to the real arguments; it is released after the call,
            // once the stack wrapper is done.
            void* p = nullptr;
            if (args == nullptr || args->query(&p, kIdCompleteArgs) != kModOk || p == nullptr)
                return r()->complete(args, result);
            auto* real = static_cast<ccICompleteArgs*>(p);
            AlwaysCompleted wrapped(real);
            const Status st = r()->complete(&wrapped, result);
            real->release();
            return st;
#else
            return r()->complete(args, result);
#endif
        }
        Status setTriggerEnabled(int32_t on) override {
            // Turning the trigger off drops a held start without passing it on, as flush does.
            if (on == 0) dropHeld();
            return r()->setTriggerEnabled(on);
        }
        Status triggerEnabled(int32_t* out) override { return r()->triggerEnabled(out); }
        Status setTriggerCode(int32_t code) override {
#ifdef BREAK_SEMI
            // Code 2 is rewritten to 0 before it reaches the simulator, while the caller still
            // sees success from setTriggerCode.
            if (code == 2) code = 0; // semi-automatic taken, run as manual
#endif
            return r()->setTriggerCode(code);
        }
        Status setTriggerModel(ccIUnknown* model) override { return r()->setTriggerModel(model); }
        Status flush() override {
            // A held start is discarded, not sent, before the real flush.
            dropHeld();
            return r()->flush();
        }
        Status query8(int32_t* out) override { return r()->query8(out); }
        Status query9(int32_t* out) override { return r()->query9(out); }
        Status query10(int32_t* out) override { return r()->query10(out); }
        Status isBusy(int32_t* out) override { return r()->isBusy(out); }
        Status query12(int32_t* out) override { return r()->query12(out); }
        Status query13(int32_t* out) override { return r()->query13(out); }
        Status pendingAcqs(int32_t* out) override { return r()->pendingAcqs(out); }
        Status completedAcqs(int32_t* out) override { return r()->completedAcqs(out); }
        Status query16(int32_t* out) override { return r()->query16(out); }
        // A start held back goes through before anything waits for it.
        void releaseHeld() {
            // m_ guards held_ against start, complete, flush and setTriggerEnabled touching it at
            // the same time.
            std::lock_guard lock(p().m_);
            if (p().held_) {
                int32_t ignored = 0;
                r()->start(*p().held_, &ignored);
                p().held_.reset();
            }
        }
        void dropHeld() {
            std::lock_guard lock(p().m_);
            p().held_.reset();
        }
    };
    struct Settings : Face<ccIModSettings> {
        using Face::Face;
        ccIModSettings* r() { return static_cast<FifoProxy*>(owner_)->settings_; }
        Status reserved1() override { return r()->reserved1(); }
        Status setSetting(cc_SettingRecord* record) override { return r()->setSetting(record); }
        Status getSetting(cc_SettingRecord* record) override {
            const Status st = r()->getSetting(record);
#ifdef BREAK_READBACK
            // With BREAK_READBACK, a successful read of the kSetContrast setting comes back 0.25
            // above what the simulator holds.
            if (st == kModOk && record->code == kSetContrast) record->value += 0.25;
#endif
            return st;
        }
    };
    struct PoolControl : Face<ccIModPoolControl> {
        using Face::Face;
        ccIModPoolControl* r() { return static_cast<FifoProxy*>(owner_)->pool_; }
        Status poolState(int32_t* out) override { return r()->poolState(out); }
        Status poolCounts(int32_t* a, int32_t* b) override { return r()->poolCounts(a, b); }
        Status setPool(ccIUnknown* bridge) override {
#ifdef BREAK_NOEXIT
            if (bridge == nullptr) return r()->setPool(nullptr);
            // BridgeProxy's destructor releases one reference, so one is added for it here.
            bridge->addRef(); // the wrapper's own reference
            auto* wrapped = new BridgeProxy(bridge);
            // The simulator gets the wrapper's pool face. The wrapper's own creation reference is
            // then dropped, leaving the wrapper alive only through the references the simulator
            // keeps.
            const Status st = r()->setPool(wrapped->primary());
            wrapped->release();
            return st;
#else
            return r()->setPool(bridge);
#endif
        }
    };
    ccIModFifo* fifo_;
    ccIModSettings* settings_;
    ccIModPoolControl* pool_;
    std::mutex m_;
    // The start held back by BREAK_ORDER; empty when none is pending.
    std::optional<int32_t> held_;
    // The faces come after the pointers they use, and each stores only this, so construction order
    // is safe.
    Main main_{this};
    Settings set_{this};
    PoolControl pool_face_{this};
};

// A null FIFO stays null. Otherwise the simulator's reference passes into the new proxy, and the
// caller receives the proxy's initial reference instead.
ccIUnknown* wrapFifo(ccIUnknown* real) { return real == nullptr ? nullptr : (new FifoProxy(real))->primary(); }

// --- Board ----------------------------------------------------------------------
class BoardProxy final : public Proxy {
public:
    // link_ is the board's 2400d face; like the other two, it is null when the real board lacks
    // it.
    explicit BoardProxy(ccIUnknown* real)
        : Proxy(real), fg_(realFace<ccIModFrameGrabber>(kIdFrameGrabber)),
          factory_(realFace<ccIModFifoFactory>(kIdFifoFactory)), link_(realFace<ccIMod2400d>(kIdProbe2400d)) {}
    ccIUnknown* primary() { return &grabber_; }

private:
    ccIUnknown* face(int32_t id) override {
        // The identity id always gives the grabber face, even when the real board has no grabber.
        if (id == kIdUnknown) return &grabber_;
        if (id == kIdFrameGrabber && fg_ != nullptr) return &grabber_;
        if (id == kIdFifoFactory && factory_ != nullptr) return &factory_face_;
        if (id == kIdProbe2400d && link_ != nullptr) return &link_face_;
        return nullptr;
    }
    struct Grabber : Face<ccIModFrameGrabber> {
        using Face::Face;
        ccIModFrameGrabber* r() { return static_cast<BoardProxy*>(owner_)->fg_; }
        Status numCameraPorts(int32_t* out) override { return r()->numCameraPorts(out); }
        Status isSupported(const cc_VidFmtRecord* f, int32_t* out) override { return r()->isSupported(f, out); }
        Status newFifo(ccIUnknown** out, const cc_VidFmtRecord* f) override {
            const Status st = r()->newFifo(out, f);
            // Every FIFO the board makes comes back wrapped, so the FIFO faults apply to it.
            if (st == kModOk) *out = wrapFifo(*out);
            return st;
        }
        Status numCameraPortsFor(const cc_VidFmtRecord* f, int32_t* out) override { return r()->numCameraPortsFor(f, out); }
        Status boardFormatFlag(int32_t* out) override { return r()->boardFormatFlag(out); }
        Status serialNumber(int32_t* length, char16_t* buffer) override { return r()->serialNumber(length, buffer); }
    };
    struct Factory : Face<ccIModFifoFactory> {
        using Face::Face;
        ccIModFifoFactory* r() { return static_cast<BoardProxy*>(owner_)->factory_; }
        Status newFifo(ccIUnknown** out, const cc_VidFmtRecord* f, int32_t kind) override {
            const Status st = r()->newFifo(out, f, kind);
            if (st == kModOk) *out = wrapFifo(*out);
            return st;
        }
        Status isSupported(const cc_VidFmtRecord* f, int32_t kind, int32_t* out) override { return r()->isSupported(f, kind, out); }
    };
    struct Link : Face<ccIMod2400d> {
        using Face::Face;
        // Channels are passed through unwrapped, so the objects they give are the simulator's own.
        Status channel(int32_t port, ccIUnknown** out) override { return static_cast<BoardProxy*>(owner_)->link_->channel(port, out); }
    };
    ccIModFrameGrabber* fg_;
    ccIModFifoFactory* factory_;
    ccIMod2400d* link_;
    Grabber grabber_{this};
    Factory factory_face_{this};
    Link link_face_{this};
};

// --- Root -----------------------------------------------------------------------
class RootProxy final : public Proxy {
public:
    explicit RootProxy(ccIUnknown* real)
        : Proxy(real), root_(realFace<ccIModRoot>(kIdRoot)), boards_(realFace<ccIModBoards>(kIdBoards)),
          startup_(realFace<ccIModStartup>(kIdStartup)) {}
    ccIUnknown* primary() { return &root_face_; }

private:
    ccIUnknown* face(int32_t id) override {
        // The identity id and the root id give the same face.
        if (id == kIdUnknown || id == kIdRoot) return &root_face_;
        if (id == kIdBoards && boards_ != nullptr) return &boards_face_;
        if (id == kIdStartup && startup_ != nullptr) return &startup_face_;
        return nullptr;
    }
    struct Root : Face<ccIModRoot> {
        using Face::Face;
        ccIModRoot* r() { return static_cast<RootProxy*>(owner_)->root_; }
        Status reserved1() override { return r()->reserved1(); }
        Status reserved2() override { return r()->reserved2(); }
        Status lastError(ccIUnknown** out) override {
#ifdef BREAK_NOTEXT
            *out = nullptr;
            return kModOk;
#else
            return r()->lastError(out);
#endif
        }
    };
    struct Boards : Face<ccIModBoards> {
        using Face::Face;
        ccIModBoards* r() { return static_cast<RootProxy*>(owner_)->boards_; }
        Status count(int32_t* out) override { return r()->count(out); }
        Status name(int32_t index, int32_t* length, char16_t* buffer) override { return r()->name(index, length, buffer); }
        Status board(ccIUnknown** out, int32_t index) override {
            const Status st = r()->board(out, index);
            // Each call wraps anew, so two calls for the same index give two different proxies
            // over the same real board.
            if (st == kModOk && *out != nullptr) *out = (new BoardProxy(*out))->primary();
            return st;
        }
    };
    struct Startup : Face<ccIModStartup> {
        using Face::Face;
        ccIModStartup* r() { return static_cast<RootProxy*>(owner_)->startup_; }
        Status start() override { return r()->start(); }
        Status wait(double seconds, int32_t* done) override {
            const Status st = r()->wait(seconds, done);
#ifdef BREAK_STARTUP
            *done = 0;
#endif
            return st;
        }
    };
    ccIModRoot* root_;
    ccIModBoards* boards_;
    ccIModStartup* startup_;
    Root root_face_{this};
    Boards boards_face_{this};
    Startup startup_face_{this};
};

#ifdef BREAK_THREAD
// Sleeps for a year with every signal blocked: it never runs this module's
// code again, so the module may be unmapped under it.
void leftBehind() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    // 365 × 24 × 3600 = 31,536,000 seconds.
    timespec year{365L * 24 * 3600, 0};
    nanosleep(&year, nullptr);
}
#endif

// Runs when this library is unloaded; the simulator handle is closed once there.
__attribute__((destructor)) void unloadSimulator() {
    if (g_sim != nullptr) dlclose(g_sim);
}

} // namespace

// The simulating module's control entry, passed through.
extern "C" __attribute__((visibility("default"))) int vexsim_control(const char* command, char* reply, int replySize) {
    using Fn = int (*)(const char*, char*, int);
    // The symbol is looked up on every call. Before the first GetComponentInterface, or after a
    // failed dlopen, g_sim is null and the call returns -1.
    auto fn = g_sim == nullptr ? nullptr : reinterpret_cast<Fn>(dlsym(g_sim, "vexsim_control"));
    if (fn == nullptr) {
        // The reply is emptied only when there is room for its terminator.
        if (reply != nullptr && replySize > 0) reply[0] = 0;
        return -1;
    }
    return fn(command, reply, replySize);
}

extern "C" __attribute__((visibility("default"))) ccIUnknown* GetComponentInterface() {
    // The module is opened once and kept for later calls. RTLD_NOW resolves its symbols at load,
    // and RTLD_LOCAL keeps them out of symbol lookup for other libraries.
    if (g_sim == nullptr) g_sim = dlopen(VEXMODCHECK_SIM_PATH, RTLD_NOW | RTLD_LOCAL);
    if (g_sim == nullptr) return nullptr;
    // The entry point's name comes from kEntryPointName in the module interface.
    auto entry = reinterpret_cast<GetComponentInterfaceFn>(dlsym(g_sim, kEntryPointName));
    ccIUnknown* real = entry != nullptr ? entry() : nullptr;
    if (real == nullptr) return nullptr;
#ifdef BREAK_THREAD
    // A new detached thread is started on each call, and nothing ever joins it.
    std::thread(leftBehind).detach();
#endif
    // The caller receives the root proxy's initial reference, and the proxy owns the real root's
    // reference.
    return (new RootProxy(real))->primary();
}
