#pragma once
// Waits on handles of the process-wide table.
//
// A handle is signalled when: a mutex is free or owned by the caller; a
// semaphore's count is above 0; an event is set; a thread has ended. A wait
// that succeeds consumes what it obtained (mutex ownership, one semaphore
// count, an auto-reset event's signal). When several handles are signalled
// the lowest index wins and only that one is consumed.
//
// Results: waitObject0 + i, waitAbandoned0 + i (mutex i was abandoned; the
// caller now owns it), waitTimeout, or waitFailed (a handle is not open or
// not waitable, no handles, more than maximumWaitObjects). timeoutMs 0
// polls; infinite waits without limit.
#include <cstdint>

#include "platform/sync/handle.h"

namespace plat {

uint32_t waitOne(Handle h, uint32_t timeoutMs);
uint32_t waitAny(const Handle* handles, uint32_t count, uint32_t timeoutMs);

// Like waitAny, but also ends with waitObject0 + count when the calling
// thread's message queue (platform/msg) holds a message; the handles are
// looked at first. count may be 0 (wait for a message only).
uint32_t msgWaitAny(const Handle* handles, uint32_t count, uint32_t timeoutMs);

} // namespace plat
