// The C entry set for separately loaded libraries (vexplat_c.h).
#include "platform/sync/vexplat_c.h"

#include "platform/sync/detail/kernel.h"
#include "platform/sync/objects.h"
#include "platform/sync/wait.h"

namespace {

using plat::detail::Kind;

// Holds the kernel lock only for the check; it is released before the caller acts on the answer.
bool isKind(vexplat_handle h, Kind kind) {
    plat::detail::Kernel& k = plat::detail::kernel();
    std::lock_guard g(k.lock);
    plat::detail::KObject* o = plat::detail::lookup(k, h);
    return o && o->kind == kind;
}

// Waits only when the handle names an object of the expected kind; otherwise returns waitFailed at
// once, so an event handle given to vexplat_semaphore_wait fails.
uint32_t waitKind(vexplat_handle h, Kind kind, uint32_t ms) {
    return isKind(h, kind) ? plat::waitOne(h, ms) : plat::waitFailed;
}

// The kind check and the duplication happen under one lock hold; the new handle adds a reference.
// noHandle for an unknown handle or the wrong kind.
vexplat_handle duplicateKind(vexplat_handle h, Kind kind) {
    plat::detail::Kernel& k = plat::detail::kernel();
    std::lock_guard g(k.lock);
    plat::detail::KObject* o = plat::detail::lookup(k, h);
    return o && o->kind == kind ? plat::detail::insertHandle(k, o) : plat::noHandle;
}

// Checks and closes under one lock hold, so the handle cannot change between them; with the wrong
// kind the handle stays open and invalidHandle is returned.
uint32_t closeKind(vexplat_handle h, Kind kind) {
    plat::detail::Kernel& k = plat::detail::kernel();
    std::lock_guard g(k.lock);
    plat::detail::KObject* o = plat::detail::lookup(k, h);
    if (!o || o->kind != kind) return plat::oserr::invalidHandle;
    plat::detail::closeLocked(k, h);
    return plat::oserr::success;
}

} // namespace

extern "C" {

// Only the handle of the Created result is passed on; its status is not.
vexplat_handle vexplat_semaphore_create(int32_t initial, int32_t maximum) {
    return plat::createSemaphore(initial, maximum).handle;
}
// Passed straight to plat without a kind check in this file.
uint32_t vexplat_semaphore_release(vexplat_handle semaphore, int32_t count, int32_t* previous) {
    return plat::releaseSemaphore(semaphore, count, previous);
}
uint32_t vexplat_semaphore_wait(vexplat_handle semaphore, uint32_t timeout_ms) {
    return waitKind(semaphore, Kind::semaphore, timeout_ms);
}
vexplat_handle vexplat_semaphore_duplicate(vexplat_handle semaphore) {
    return duplicateKind(semaphore, Kind::semaphore);
}
uint32_t vexplat_semaphore_close(vexplat_handle semaphore) {
    return closeKind(semaphore, Kind::semaphore);
}

vexplat_handle vexplat_event_create(int manual_reset, int initially_signalled) {
    return plat::createEvent(manual_reset != 0, initially_signalled != 0).handle;
}
// Set and reset likewise go to plat without a kind check here.
uint32_t vexplat_event_set(vexplat_handle event) { return plat::setEvent(event); }
uint32_t vexplat_event_reset(vexplat_handle event) { return plat::resetEvent(event); }
uint32_t vexplat_event_wait(vexplat_handle event, uint32_t timeout_ms) {
    return waitKind(event, Kind::event, timeout_ms);
}
vexplat_handle vexplat_event_duplicate(vexplat_handle event) {
    return duplicateKind(event, Kind::event);
}
uint32_t vexplat_event_close(vexplat_handle event) { return closeKind(event, Kind::event); }

// The handle array reaches waitAny unchecked for kind.
uint32_t vexplat_wait_any(const vexplat_handle* handles, uint32_t count, uint32_t timeout_ms) {
    return plat::waitAny(handles, count, timeout_ms);
}

} // extern "C"
