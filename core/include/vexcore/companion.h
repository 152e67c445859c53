#pragma once
// Companions: every automation object may be paired with an object of a
// host runtime (a companion), known to the server by a 32-bit identifier,
// which may also receive the object's events (the managed sink of an event
// point). This system ships no such runtime: a host that has one registers
// a provider in-process; without a provider every companion request fails
// with E_FAIL and the text that no companion runtime is installed.
#include <memory>
#include <string_view>

#include "vexcore/object.h"

namespace vexcore {

// The server's notification object: the runtime calls the first member when
// it shuts down for good and the second when it restarts.
#define IVEXDOTNETSHUTDOWN_MEMBERS(M)                                                                    \
    M(METHOD, RuntimeShutDown, dispid::RuntimeShutDown, "The companion runtime has shut down.", ())      \
    M(METHOD, RuntimeRestarted, dispid::RuntimeRestarted, "The companion runtime has restarted.", ())
VEXCOM_CUSTOM_INTERFACE(IVexDotNetShutdown, ::plat::com::IUnknown, "C0DE2408-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                        "Shutdown and restart notifications of the companion runtime.",
                        IVEXDOTNETSHUTDOWN_MEMBERS)

// What a companion runtime provides (the bridge's operations). Called from
// any thread; a provider serialises what it must.
class CompanionProvider {
public:
    virtual ~CompanionProvider() = default;
    // A type factory for a class (assembly display name, type name); the
    // handle is the provider's own.
    virtual HRESULT createFactory(std::u16string_view assembly, std::u16string_view type, uint64_t* factory) = 0;
    virtual void releaseFactory(uint64_t factory) = 0;
    // A companion for an object's dispatch interface; its identifier.
    virtual HRESULT createCompanion(uint64_t factory, IDispatch* object, int32_t* id) = 0;
    virtual HRESULT releaseCompanion(int32_t id) = 0;
    // The server's notification object; `first`: the first registration,
    // else the one repeated after a restart.
    virtual HRESULT registerShutdown(IVexDotNetShutdown* notify, bool first) = 0;
    // A managed sink called with a change or an event (arguments in call
    // order).
    virtual HRESULT invokeSink(int32_t id, DISPID member, const VARIANT* args, UINT count) = 0;
};

// Installs (or, with null, removes) the process's provider.
void setCompanionProvider(std::shared_ptr<CompanionProvider> provider);
// The bridge to the runtime: the provider, or null when none is installed.
std::shared_ptr<CompanionProvider> companionBridge();

} // namespace vexcore
