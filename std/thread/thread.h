#pragma once
// Library threads. Every thread the library knows has a cc_Thread with a
// stop semaphore; library waits (cc_Resource::lock) also wait on it, so a
// stop request interrupts them. Worker threads are started only through
// cfCreateThread and are stopped and joined at process exit; foreign threads
// are adopted when they first ask for their ID.
#include <atomic>
#include <cstdint>

#include "platform/sync/handle.h"
#include "std/except/thread_errors.h"
#include "std/handle/ptr_handle.h"
#include "std/thread/resource.h"

class ccThreadID;
using ccThreadFunction = void (*)(void* argument);
using ccThreadExitCallback = void (*)(const ccThreadID& thread, int32_t userValue);

// One per known thread (a rep, held by ccThreadIDs).
class cc_Thread : public ccRepBase {
public:
    static constexpr int kMaxExitCallbacks = 32;

    ~cc_Thread() override;

    plat::Handle threadHandle() const noexcept { return threadHandle_; }
    uint32_t threadId() const noexcept { return threadId_; }
    int32_t priorityLevel() const noexcept { return level_; }
    plat::Handle stopSemaphore() const noexcept { return stop_; }
    int32_t exitCallbackCount() const noexcept { return callbackCount_; }

private:
    friend class ccThreadID;
    friend struct cc_ThreadRuntime;
    friend ccThreadID cfCreateThread(ccThreadFunction, void*, int32_t, int64_t);
    cc_Thread(ccThreadFunction fn, void* argument, int32_t level);

    plat::Handle threadHandle_ = plat::noHandle;
    uint32_t threadId_ = 0;
    ccThreadFunction fn_ = nullptr;
    void* argument_ = nullptr;
    int32_t level_ = 3;
    ccSemaphore started_{0, 1};
    ccSemaphore finished_{0, 1};
    plat::Handle stop_ = plat::noHandle;
    int32_t callbackCount_ = 0;
    struct ExitCallback {
        ccThreadExitCallback fn;
        int32_t user;
    } callbacks_[kMaxExitCallbacks] = {};
};

// A counted handle to a cc_Thread; may be null. Two IDs are equal when they
// refer to the same thread.
class ccThreadID : public ccThreadIDDefs, public ccPtrHandle<cc_Thread> {
public:
    ccThreadID() = default;
    explicit ccThreadID(cc_Thread* t) : ccPtrHandle<cc_Thread>(t) {}
    ccThreadID& operator=(std::nullptr_t) noexcept {
        ccPtrHandle<cc_Thread>::operator=(nullptr);
        return *this;
    }

    // The calling thread's ID; adopts a foreign thread on first call. Null
    // after the library's thread records were released at process exit.
    static ccThreadID current();
    // The first thread that asked for its ID.
    static ccThreadID mainThread();

    // Appends an exit callback; the 33rd throws CouldNotRegister.
    void addExitCallback(ccThreadExitCallback fn, int32_t userValue) const;
    // Waits until the thread has finished; a null ID returns at once.
    void join() const;
    // Asks the thread to stop: its next (or current) library wait throws
    // cc_Resource::BrokenLock.
    void requestStop() const;

    bool operator==(const ccThreadID& o) const noexcept { return rep() == o.rep(); }
};

// Starts fn(argument) on a worker thread. level -1: the caller's level;
// stackBytes -1: the system default. Throws ccThreadID::CreateFailed while
// shutting down or when the system refuses.
ccThreadID cfCreateThread(ccThreadFunction fn, void* argument, int32_t level = -1, int64_t stackBytes = -1);

// For the calling thread: runs its exit callbacks, removes it from the
// worker registry and clears its thread record.
void cfThreadExit();

// Stops and joins every worker thread and sets the shutting-down flag. Runs
// once at process exit (before static destruction); callable earlier.
void cfStopAllThreads();

// The calling thread's priority level 0..6 (operating-system priorities not
// in the table count as 6).
int32_t cfCurrentThreadLevel();
