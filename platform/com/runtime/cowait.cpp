/*
 * Implements the runtime's wait. It checks the arguments, then waits plainly outside a
 * single-threaded apartment. Inside one, it loops on a wait that also wakes for queued messages,
 * dispatches all of them, and waits again with the time left. resultOf turns the raw wait result
 * into an HRESULT and index for both paths.
 */
#include "platform/com/runtime/cowait.h"

#include "platform/com/activation/apartment.h"
#include "platform/env/env.h"
#include "platform/env/names.h"
#include "platform/msg/queue.h"
#include "platform/sync/wait.h"

#include <chrono>

namespace plat::com {

namespace {

HRESULT resultOf(uint32_t r, ULONG count, DWORD* index) {
    if (r < waitObject0 + count) {
        *index = r - waitObject0;
        return S_OK;
    }
    if (r >= waitAbandoned0 && r < waitAbandoned0 + count) {
        *index = r - waitAbandoned0;
        return S_OK;
    }
    if (r == waitTimeout) return RPC_S_CALLPENDING;
    return HRESULT_FROM_WIN32(oserr::invalidHandle);
}

void dispatchQueuedMessages() {
    Message m;
    while (peekMessage(&m, 0, 0, 0, true)) dispatchMessage(m);
}

} // namespace

HRESULT CoWaitForMultipleHandles(DWORD, DWORD timeoutMs, ULONG count, const plat::Handle* handles, DWORD* index) {
    if (!handles || count == 0 || !index) return E_INVALIDARG;
    if (!inSingleThreadedApartment()) return resultOf(waitAny(handles, count, timeoutMs), count, index);

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        uint32_t left = timeoutMs;
        if (timeoutMs != infinite) {
            // The time left is recomputed from the fixed deadline and rounded up each round, so
            // pumping never stretches the total wait; e.g. 100 ms with 30.4 ms used gives 70, and
            // it never goes below 0.
            auto rest = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            left = rest > 0 ? static_cast<uint32_t>(rest) : 0;
        }
        uint32_t r = msgWaitAny(handles, count, left);
        // A result one past the last handle means messages were queued, not that a handle was
        // signalled.
        if (r != waitObject0 + count) return resultOf(r, count, index);
        dispatchQueuedMessages();
    }
}

CoWaitFunction findWaitFunction() {
    if (envIsSet(envname::noCoWait)) return nullptr;
    return &CoWaitForMultipleHandles;
}

} // namespace plat::com
