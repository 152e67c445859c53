#pragma once
// Mutexes, semaphores and events of the process-wide handle table.
//
// Names are process-local and compared case-sensitively; an empty name makes
// an unnamed object. Creating with a name that is in use by an object of the
// same kind opens that object (status alreadyExists); a name in use by an
// object of another kind fails with invalidHandle. A name is free again once
// its object is destroyed.
#include <cstdint>
#include <string_view>

#include "platform/sync/handle.h"

namespace plat {

// A mutex owned per thread and recursively: the owner may wait on it again
// and must release it as often. When the owner thread ends while holding
// it, the mutex is abandoned: the next wait that obtains it reports
// waitAbandoned0 + index and becomes the owner.
Created createMutex(bool initiallyOwned, std::u16string_view name = {});
// Fails with notOwner (and no change) when the caller does not own it.
uint32_t releaseMutex(Handle mutex);

// A counting semaphore with 0 <= initial <= maximum, maximum >= 1.
Created createSemaphore(int32_t initialCount, int32_t maximumCount, std::u16string_view name = {});
// Adds count (>= 1); fails with tooManyPosts and no change when the result
// would exceed the maximum. previous (if given) receives the count before.
uint32_t releaseSemaphore(Handle semaphore, int32_t count = 1, int32_t* previous = nullptr);

// An event. A wait that is satisfied by an auto-reset event resets it; a
// manual-reset event stays signalled until resetEvent.
Created createEvent(bool manualReset, bool initiallySignalled, std::u16string_view name = {});
uint32_t setEvent(Handle event);
uint32_t resetEvent(Handle event);

} // namespace plat
