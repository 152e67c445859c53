#pragma once
// Handles of the layer's kernel-style objects (mutexes, semaphores, events,
// threads) and the status values that the handle functions report.
//
// A handle is a small nonzero integer that indexes one process-wide table
// inside libvexplat, so a handle given to a separately loaded library (the
// acquisition module) means the same object there. 0 means "no handle".
// Every handle is owned by whoever received it and is given back with
// closeHandle(); the object lives until its last handle is closed (and, for
// a thread object, until its thread has ended).
#include <cstdint>

namespace plat {

using Handle = std::uintptr_t;
inline constexpr Handle noHandle = 0;

// Results of the waits (wait.h).
inline constexpr uint32_t waitObject0 = 0x00000000;    // + index of the signalled handle
inline constexpr uint32_t waitAbandoned0 = 0x00000080; // + index of an abandoned mutex
inline constexpr uint32_t waitTimeout = 0x00000102;
inline constexpr uint32_t waitFailed = 0xFFFFFFFF;
inline constexpr uint32_t infinite = 0xFFFFFFFF;       // timeout: wait without limit
inline constexpr uint32_t maximumWaitObjects = 64;     // handles one wait accepts

// Status codes of the layer (0 = success). The numbers are those of the
// operating system the system was first written for, so code that compares
// them keeps its meaning.
namespace oserr {
inline constexpr uint32_t success = 0;
inline constexpr uint32_t accessDenied = 5;
inline constexpr uint32_t invalidHandle = 6;        // also: a name owned by another kind of object
inline constexpr uint32_t notEnoughMemory = 8;
inline constexpr uint32_t invalidParameter = 87;
inline constexpr uint32_t alreadyExists = 183;      // a named object was opened, not created
inline constexpr uint32_t notOwner = 288;           // mutex released by a thread that does not own it
inline constexpr uint32_t tooManyPosts = 298;       // semaphore released beyond its maximum
inline constexpr uint32_t invalidWindowHandle = 1400;
inline constexpr uint32_t invalidThreadId = 1444;   // message posted to a thread without a queue
} // namespace oserr

// Outcome of creating an object: a handle (0 on failure) and a status.
// With a name that was already in use by an object of the same kind, the
// handle refers to that object and the status is oserr::alreadyExists.
struct Created {
    Handle handle = noHandle;
    uint32_t error = oserr::success;
    bool existed() const { return handle != noHandle && error == oserr::alreadyExists; }
};

// Closes one handle; false (invalidHandle) when it is not open.
bool closeHandle(Handle h);

// A second handle to the same object, or noHandle when h is not open.
Handle duplicateHandle(Handle h);

} // namespace plat
