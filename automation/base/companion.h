#pragma once
// The server's half of companions: the process-wide state of the companion
// runtime (0 not started, 1 running, 2 restart pending, 3 shut down) and its
// generation, the seven classes that have companions with their cached type
// factories, and the operations behind IVexComInternal and the managed
// sinks. The runtime itself is reached through the core library's bridge
// (vexcore/companion.h); without a provider every request fails with E_FAIL
// and the message that no companion runtime is installed.
#include <cstdint>

#include "platform/com/iface/dispatch.h"
#include "platform/com/typelib/type_model.h"

namespace vexauto {

// A companion for an object of the class whose coclass description this is
// (thrown ccCOMError on failure).
int32_t ccCreateCompanion(const plat::com::CoclassDesc& (*cls)(), plat::com::IDispatch* object);
// Releases an identifier when the runtime is running (SetImpl, destruction).
void ccReleaseCompanion(int32_t id);
// Ensures the runtime (thrown ccCOMError on failure).
void ccEnsureCompanionRuntime();
// Managed sinks are called only while the runtime is running.
bool ccManagedSinksLive();
// Calls a managed sink with a change or an event (failures are ignored as
// a failing sink's are).
void ccInvokeManagedSink(int32_t id, plat::com::DISPID member, const plat::com::VARIANT* args, plat::com::UINT count);

// The runtime's state and generation (for tests and diagnostics).
int32_t ccCompanionRuntimeState();
uint32_t ccCompanionRuntimeGeneration();

} // namespace vexauto
