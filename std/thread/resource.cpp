/*
 * Wraps the platform's mutex, semaphore and event handles in cc_Resource, whose lock waits on the
 * calling thread's stop semaphore as well as on the object. ccResourceLock counts its own
 * successful locks, so its destructor releases exactly that many. Constructors create the object
 * and pass the outcome to adopt, which stores the handle before it can throw, so the base
 * destructor still closes it.
 */
#include "std/thread/resource.h"

#include "platform/sync/objects.h"
#include "platform/sync/wait.h"
#include "std/thread/thread.h"

cc_Resource::~cc_Resource() {
    if (handle_ != plat::noHandle) plat::closeHandle(handle_);
}

void cc_Resource::adopt(const plat::Created& created, bool named, bool allowExisting) {
    if (created.handle == plat::noHandle) {
        // A missing handle with the invalid-handle error is reported as NameConflict; every other
        // creation failure becomes CreateFailed.
        if (created.error == plat::oserr::invalidHandle) throw NameConflict();
        throw CreateFailed();
    }
    handle_ = created.handle;
    // Only a named object can be reported as already existing; an unnamed one always counts as
    // newly created.
    newlyCreated_ = !(named && created.existed());
    if (!newlyCreated_ && !allowExisting) throw NamedObjectExists();
}

bool cc_Resource::lock(double seconds) {
    const uint32_t ms = cfTimeoutToMilliseconds(seconds);
    ccThreadID self = ccThreadID::current();
    uint32_t r;
    if (self.isNull()) {
        r = plat::waitOne(handle_, ms); // no thread records any more (process exit)
        return r == plat::waitObject0 || r == plat::waitAbandoned0;
    }
    // The stop semaphore sits at index 0, so waitObject0 means a stop request. Index 1, signalled
    // or abandoned, means the object itself was obtained.
    const plat::Handle handles[2] = {self->stopSemaphore(), handle_};
    r = plat::waitAny(handles, 2, ms);
    if (r == plat::waitObject0) throw BrokenLock();
    return r == plat::waitObject0 + 1 || r == plat::waitAbandoned0 + 1;
}


ccMutex::ccMutex(bool initiallyOwned, std::u16string_view name, bool allowExisting) {
    plat::Created c = plat::createMutex(initiallyOwned, name);
    adopt(c, !name.empty(), allowExisting); // on a throw the base destructor closes the handle
}

void ccMutex::unlock() { plat::releaseMutex(handle_); }

ccSemaphore::ccSemaphore(int32_t initialCount, int32_t maximumCount, std::u16string_view name, bool allowExisting) {
    plat::Created c = plat::createSemaphore(initialCount, maximumCount, name);
    adopt(c, !name.empty(), allowExisting); // on a throw the base destructor closes the handle
}

ccSemaphore::ccSemaphore(plat::Handle existing) {
    handle_ = plat::duplicateHandle(existing);
    if (handle_ == plat::noHandle) throw CreateFailed();
}

void ccSemaphore::unlock() { plat::releaseSemaphore(handle_, 1); }

ccEvent::ccEvent(bool manualReset, bool initiallySignalled, std::u16string_view name, bool allowExisting) {
    plat::Created c = plat::createEvent(manualReset, initiallySignalled, name);
    adopt(c, !name.empty(), allowExisting); // on a throw the base destructor closes the handle
}

bool ccEvent::set() { return plat::setEvent(handle_) == plat::oserr::success; }
bool ccEvent::reset() { return plat::resetEvent(handle_) == plat::oserr::success; }

ccResourceLock::ccResourceLock(cc_Resource& resource, bool lockNow) : resource_(resource) {
    if (lockNow) lock();
}

ccResourceLock::~ccResourceLock() {
    while (count_ > 0) unlock();
}

bool ccResourceLock::lock(double seconds) {
    if (!resource_.lock(seconds)) return false;
    ++count_;
    return true;
}

void ccResourceLock::unlock() {
    // A surplus unlock is ignored, so the count never goes negative and the resource is never
    // released more often than this lock obtained it.
    if (count_ <= 0) return;
    resource_.unlock();
    --count_;
}
