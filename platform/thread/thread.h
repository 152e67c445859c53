#pragma once
// Threads: creation, identity, thread objects and priorities.
//
// Every thread that uses the layer (waits, owns a mutex, asks for its
// handle, has a message queue, or calls attachCurrentThread) gets a platform
// record. When such a thread ends - however it was started, std::thread
// included - the exit hooks run on it (exit_hooks.h), the mutexes it owns
// are abandoned, its thread object becomes signalled and its message queue
// and windows are released.
#include <cstddef>
#include <cstdint>

#include "platform/sync/handle.h"

namespace plat {

using ThreadFunction = void (*)(void* argument);

struct CreatedThread {
    Handle handle = noHandle;  // waitable; signalled when the thread has ended
    uint32_t threadId = 0;
    uint32_t error = oserr::success;
};

// Starts fn(argument) on a new thread with the given stack size (0: the
// system default; small sizes are raised to the system minimum). The new
// thread has its platform record before this returns, so messages can be
// posted to threadId at once.
CreatedThread createThread(ThreadFunction fn, void* argument, std::size_t stackBytes = 0);

// The operating-system id of the calling thread (never 0).
uint32_t currentThreadId();

// Gives the calling thread its platform record (idempotent).
void attachCurrentThread();

// A new handle to the calling thread's thread object (the caller closes it).
Handle currentThreadHandle();

// The thread id of a thread handle; 0 when h is not a thread handle.
uint32_t threadIdOf(Handle thread);

// Thread priorities, from idle to time critical.
namespace priority {
inline constexpr int idle = -15;
inline constexpr int lowest = -2;
inline constexpr int belowNormal = -1;
inline constexpr int normal = 0;
inline constexpr int aboveNormal = 1;
inline constexpr int highest = 2;
inline constexpr int timeCritical = 15;
} // namespace priority

// Records one of the seven priorities above for the thread (invalidParameter
// for other values, invalidHandle for a non-thread handle). The value is
// always recorded; applying it to the system is best effort (only lowering
// below normal is applied; raising needs privileges the system rarely has).
uint32_t setThreadPriority(Handle thread, int priority);
// The recorded priority (normal until set); priority::normal for a bad handle.
int getThreadPriority(Handle thread);

} // namespace plat
