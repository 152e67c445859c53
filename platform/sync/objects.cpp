/*
 * Creates mutexes, semaphores and events in the shared kernel table and changes their state, each
 * call working under k.lock. The create functions let detail::createObject make or open the named
 * object and set the initial state only when it hands back a fresh object through made, so opening
 * an existing one leaves its state alone. Releasing a mutex or semaphore and setting an event call
 * detail::wakeWaiters so that threads blocked in wait.cpp try again to obtain the object.
 */
#include "platform/sync/objects.h"

#include <algorithm>

#include "platform/sync/detail/kernel.h"

namespace plat {

using detail::Kind;
using detail::KObject;

Created createMutex(bool initiallyOwned, std::u16string_view name) {
    detail::ThreadRecord* self = initiallyOwned ? &detail::currentRecord() : nullptr;
    detail::Kernel& k = detail::kernel();
    std::lock_guard g(k.lock);
    KObject* made = nullptr;
    Created c = detail::createObject(k, Kind::mutex, name, &made);
    // Opening an existing mutex never takes ownership.
    if (made && self) {
        made->owner = self;
        made->recursion = 1;
        // Ownership holds its own reference, given back by detail::release in releaseMutex once
        // the recursion count reaches zero.
        detail::addRef(made);
        self->ownedMutexes.push_back(made);
    }
    return c;
}

uint32_t releaseMutex(Handle mutex) {
    detail::ThreadRecord* self = detail::currentRecordIfAny();
    detail::Kernel& k = detail::kernel();
    std::lock_guard g(k.lock);
    KObject* o = detail::lookup(k, mutex);
    if (!o || o->kind != Kind::mutex) return oserr::invalidHandle;
    if (!self || o->owner != self) return oserr::notOwner;
    // Recursive ownership: a creator that owns the mutex and then waits on it twice has recursion
    // 3, so the first two releases return success and keep it owned, and only the third frees it.
    if (--o->recursion != 0) return oserr::success;
    o->owner = nullptr;
    auto& owned = self->ownedMutexes;
    owned.erase(std::find(owned.begin(), owned.end(), o));
    detail::wakeWaiters(o);
    // This comes after wakeWaiters because it gives back the ownership reference, after which o
    // must not be used.
    detail::release(k, o);
    return oserr::success;
}

Created createSemaphore(int32_t initialCount, int32_t maximumCount, std::u16string_view name) {
    // For example, (0, 0) and (3, 2) are refused before the lock is taken.
    if (maximumCount < 1 || initialCount < 0 || initialCount > maximumCount)
        return {noHandle, oserr::invalidParameter};
    detail::Kernel& k = detail::kernel();
    std::lock_guard g(k.lock);
    KObject* made = nullptr;
    Created c = detail::createObject(k, Kind::semaphore, name, &made);
    if (made) {
        made->count = initialCount;
        made->maximum = maximumCount;
    }
    return c;
}

uint32_t releaseSemaphore(Handle semaphore, int32_t count, int32_t* previous) {
    if (count < 1) return oserr::invalidParameter;
    detail::Kernel& k = detail::kernel();
    std::lock_guard g(k.lock);
    KObject* o = detail::lookup(k, semaphore);
    if (!o || o->kind != Kind::semaphore) return oserr::invalidHandle;
    // The sum is formed in 64 bits so it cannot wrap. With count 2 and maximum 3, releasing 2
    // gives 4 > 3, so the call fails and leaves both the count and *previous unchanged.
    if (int64_t(o->count) + count > o->maximum) return oserr::tooManyPosts;
    if (previous) *previous = o->count;
    o->count += count;
    detail::wakeWaiters(o);
    return oserr::success;
}

Created createEvent(bool manualReset, bool initiallySignalled, std::u16string_view name) {
    detail::Kernel& k = detail::kernel();
    std::lock_guard g(k.lock);
    KObject* made = nullptr;
    Created c = detail::createObject(k, Kind::event, name, &made);
    if (made) {
        made->manualReset = manualReset;
        made->signalled = initiallySignalled;
    }
    return c;
}

namespace {
uint32_t setEventState(Handle event, bool signalled) {
    detail::Kernel& k = detail::kernel();
    std::lock_guard g(k.lock);
    KObject* o = detail::lookup(k, event);
    if (!o || o->kind != Kind::event) return oserr::invalidHandle;
    o->signalled = signalled;
    // Only setting wakes anyone, since a reset cannot satisfy a wait; an auto-reset signal is
    // cleared by the wait that takes it.
    if (signalled) detail::wakeWaiters(o);
    return oserr::success;
}
} // namespace

uint32_t setEvent(Handle event) { return setEventState(event, true); }
uint32_t resetEvent(Handle event) { return setEventState(event, false); }

} // namespace plat
