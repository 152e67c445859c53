/*
 * Creates companion objects for seven automation classes through the companion bridge. Each class
 * descriptor maps to an assembly and a type name; the bridge's factory for that class is cached
 * together with the runtime generation it was made in, and is remade after a restart. A state
 * value tracks the runtime: 0 not yet registered for notifications, 1 registered and live, 2
 * restarted and needing re-registration, and 3 shut down for good, after which creation fails and
 * releases and sink calls do nothing. One recursive mutex guards all of this, including calls to
 * the bridge.
 */
#include "automation/base/companion.h"

#include <mutex>

#include "automation/base/com_error.h"
#include "automation/lines/line_ids.h"
#include "automation/server_ids.h"
#include "platform/com/obj/com_object.h"
#include "platform/com/obj/com_ptr.h"
#include "vexcore/companion.h"

namespace vexauto {

using namespace plat::com;

namespace {

constexpr const char16_t* kPictra =
    u"Vexora.Pictra.FG2400D, Version=47.0.0.0, Culture=neutral, PublicKeyToken=3c7a51d09b2e6f48";
constexpr const char16_t* kCore =
    u"Vexora.Pictra.Core, Version=47.0.0.0, Culture=neutral, PublicKeyToken=3c7a51d09b2e6f48";

struct CompanionClass {
    const CoclassDesc& (*cls)();
    const char16_t* assembly;
    const char16_t* type;
    uint64_t factory = 0; // cached, made at `generation`
    bool hasFactory = false;
    uint32_t generation = 0;
};

// The process-wide state, under one lock (calls to the bridge are made
// under it: they are rare and each must see one state).
struct Runtime {
    // Recursive, so a notification or a nested call on a thread that already holds the lock does
    // not deadlock.
    std::recursive_mutex m;
    int32_t state = 0;
    uint32_t generation = 0;
    CompanionClass classes[7] = {
        {&fifoClassDesc, kPictra, u"Vexora.Pictra.FG2400D.Implementation.Internal.VexAcqFifo2400D"},
        {&boardClassDesc, kPictra, u"Vexora.Pictra.FG2400D.Implementation.Internal.VexFrameGrabber2400D"},
        {&boardCollectionClassDesc, kPictra, u"Vexora.Pictra.FG2400D.VexFrameGrabber2400Ds"},
        {&linkCameraClassDesc, kPictra, u"Vexora.Pictra.FG2400D.Implementation.Internal.VexLinkCamera2400D"},
        {&linkCameraCollectionClassDesc, kCore, u"Vexora.Pictra.VexLinkCameras"},
        {&inputLineClassDesc, kCore, u"Vexora.Pictra.VexInputLine"},
        {&outputLineClassDesc, kCore, u"Vexora.Pictra.VexOutputLine"},
    };
};

Runtime& runtime() {
    static Runtime* r = new Runtime; // outlives every object (static teardown order)
    return *r;
}

// A missing bridge fails with E_FAIL and MsgNoCompanion.
std::shared_ptr<vexcore::CompanionProvider> bridge() {
    std::shared_ptr<vexcore::CompanionProvider> b = vexcore::companionBridge();
    if (!b) throw ccCOMError(E_FAIL, rc::MsgNoCompanion);
    return b;
}

// The runtime's notifications: shut down for good, or restarted.
class ccDotNetShutdown : public ObjectRoot, public vexcore::IVexDotNetShutdown {
public:
    VEXCOM_INTERFACES(qiEntry<ccDotNetShutdown, vexcore::IVexDotNetShutdown>())
    HRESULT RuntimeShutDown() override {
        std::lock_guard g(runtime().m);
        runtime().state = 3;
        return S_OK;
    }
    HRESULT RuntimeRestarted() override {
        std::lock_guard g(runtime().m);
        ++runtime().generation;
        runtime().state = 2;
        return S_OK;
    }
};

// The first registration passes the same object with true and then with false; after a restart it
// passes only false. A failure throws with the bridge's code.
void registerShutdown(vexcore::CompanionProvider& b, bool first) {
    ComObject<ccDotNetShutdown>* made = nullptr;
    HRESULT hr = ComObject<ccDotNetShutdown>::create(&made);
    if (failed(hr)) throw ccCOMError(hr);
    auto holder = ComPtr<vexcore::IVexDotNetShutdown>::adopt(static_cast<vexcore::IVexDotNetShutdown*>(made));
    if (first) {
        hr = b.registerShutdown(holder.get(), true);
        if (failed(hr)) throw ccCOMError(hr);
    }
    hr = b.registerShutdown(holder.get(), false);
    if (failed(hr)) throw ccCOMError(hr);
}

// The caller holds the lock. The state stays unchanged when registration throws, so the next call
// tries again; state 3 always fails.
void ensureLocked(Runtime& r) {
    switch (r.state) {
    case 0: {
        auto b = bridge();
        registerShutdown(*b, true);
        r.state = 1;
        break;
    }
    case 2: {
        auto b = bridge();
        registerShutdown(*b, false);
        r.state = 1;
        break;
    }
    case 3: throw ccCOMError(E_FAIL);
    default: break;
    }
}

} // namespace

void ccEnsureCompanionRuntime() {
    Runtime& r = runtime();
    std::lock_guard g(r.m);
    ensureLocked(r);
}

int32_t ccCreateCompanion(const CoclassDesc& (*cls)(), IDispatch* object) {
    Runtime& r = runtime();
    std::lock_guard g(r.m);
    if (r.state == 3) throw ccCOMError(E_FAIL);
    auto b = bridge();
    CompanionClass* c = nullptr;
    for (CompanionClass& k : r.classes)
        if (k.cls == cls) c = &k;
    if (!c) throw ccCOMError(E_NOTIMPL); // a class without companions
    // Example: a factory made at generation 0 becomes stale once RuntimeRestarted raises the
    // generation to 1, so it is released and remade. Because a restart always makes cached
    // factories stale, ensureLocked re-registers on this path and moves the state from 2 to 1.
    if (c->hasFactory && c->generation != r.generation) {
        b->releaseFactory(c->factory);
        c->hasFactory = false;
    }
    if (!c->hasFactory) {
        ensureLocked(r);
        uint64_t f = 0;
        const HRESULT hr = b->createFactory(c->assembly, c->type, &f);
        if (failed(hr)) throw ccCOMError(hr);
        c->factory = f;
        c->hasFactory = true;
        c->generation = r.generation;
    }
    int32_t id = 0;
    const HRESULT hr = b->createCompanion(c->factory, object, &id);
    if (failed(hr)) throw ccCOMError(hr);
    return id;
}

// Id 0 means no companion. Release is silent: outside state 1, or without a bridge, nothing
// happens.
void ccReleaseCompanion(int32_t id) {
    if (id == 0) return;
    Runtime& r = runtime();
    std::lock_guard g(r.m);
    if (r.state != 1) return;
    if (auto b = vexcore::companionBridge()) b->releaseCompanion(id);
}

bool ccManagedSinksLive() {
    Runtime& r = runtime();
    std::lock_guard g(r.m);
    return r.state == 1;
}

void ccInvokeManagedSink(int32_t id, DISPID member, const VARIANT* args, UINT count) {
    // The lock is held only for the state check, so the sink runs without it; its result is
    // ignored.
    if (id == 0 || !ccManagedSinksLive()) return;
    if (auto b = vexcore::companionBridge()) (void)b->invokeSink(id, member, args, count);
}

int32_t ccCompanionRuntimeState() {
    std::lock_guard g(runtime().m);
    return runtime().state;
}

uint32_t ccCompanionRuntimeGeneration() {
    std::lock_guard g(runtime().m);
    return runtime().generation;
}

} // namespace vexauto
