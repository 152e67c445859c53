#pragma once
// Library locks over the operating system's synchronisation objects. Every
// wait on one of them also waits on the calling thread's stop semaphore, so
// stopping a thread interrupts the library wait it is blocked in with
// cc_Resource::BrokenLock. Each object owns its handle and closes it.
#include <cstdint>
#include <string>

#include "platform/sync/handle.h"
#include "std/except/thread_errors.h"
#include "std/thread/timeout.h"

class cc_Resource : public cc_ResourceDefs {
public:
    cc_Resource(const cc_Resource&) = delete;
    cc_Resource& operator=(const cc_Resource&) = delete;
    virtual ~cc_Resource();

    // Waits up to seconds (+infinity: no limit). True when obtained (for a
    // mutex also when its previous owner died), false on timeout; throws
    // BrokenLock when the calling thread is asked to stop meanwhile.
    virtual bool lock(double seconds);
    virtual void unlock() = 0;

    plat::Handle handle() const noexcept { return handle_; }
    // False for a named object that existed already.
    bool newlyCreated() const noexcept { return newlyCreated_; }

protected:
    cc_Resource() = default;
    // Takes the outcome of creating a (possibly named) object; throws the
    // creation failures of the group.
    void adopt(const plat::Created& created, bool named, bool allowExisting);

    plat::Handle handle_ = plat::noHandle;
    bool newlyCreated_ = true;
};

class ccMutex : public cc_Resource {
public:
    explicit ccMutex(bool initiallyOwned = false, std::u16string_view name = {}, bool allowExisting = true);
    void unlock() override;
};

class ccSemaphore : public cc_Resource {
public:
    ccSemaphore(int32_t initialCount, int32_t maximumCount, std::u16string_view name = {}, bool allowExisting = true);
    // Duplicates an existing semaphore handle (the caller keeps its own).
    explicit ccSemaphore(plat::Handle existing);
    // Releases by one.
    void unlock() override;
};

class ccEvent : public cc_Resource {
public:
    ccEvent(bool manualReset, bool initiallySignalled, std::u16string_view name = {}, bool allowExisting = true);
    // Sets the event.
    void unlock() override { set(); }
    bool set();
    bool reset();
};

// A scoped lock: holds a resource and counts how often it holds its lock.
class ccResourceLock {
public:
    explicit ccResourceLock(cc_Resource& resource, bool lockNow = true);
    ~ccResourceLock();
    ccResourceLock(const ccResourceLock&) = delete;
    ccResourceLock& operator=(const ccResourceLock&) = delete;

    bool lock(double seconds = ccTimeout::kInfinity);
    void unlock();
    int count() const noexcept { return count_; }

private:
    cc_Resource& resource_;
    int count_ = 0;
};
