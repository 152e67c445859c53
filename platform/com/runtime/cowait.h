#pragma once
// The component runtime's wait: waits for any of a set of handles. In a
// single-threaded apartment it pumps the thread's messages while it waits
// (every queued message is dispatched after each wake-up), so that a
// waiting thread cannot block work that needs it; elsewhere it waits
// plainly.
#include "platform/com/base/types.h"
#include "platform/sync/handle.h"

namespace plat::com {

// S_OK with *index = the signalled (or abandoned) handle's index;
// RPC_S_CALLPENDING when timeoutMs passed first; E_INVALIDARG for no
// handles, a null array or a null index; HRESULT_FROM_WIN32(invalid handle)
// when a handle is not waitable. flags are accepted and ignored.
HRESULT CoWaitForMultipleHandles(DWORD flags, DWORD timeoutMs, ULONG count, const plat::Handle* handles,
                                 DWORD* index);

using CoWaitFunction = HRESULT (*)(DWORD flags, DWORD timeoutMs, ULONG count, const plat::Handle* handles,
                                   DWORD* index);

// The wait function as a caller looks it up by name: CoWaitForMultipleHandles,
// or null while the environment variable VEXPLAT_NO_COWAIT is set (so that
// callers' own fallback can be exercised).
CoWaitFunction findWaitFunction();

} // namespace plat::com
