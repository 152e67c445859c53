/*
 * Handle table and object lifetime for the sync layer. Handles are 1-based indices into
 * Kernel::table, and each open handle holds one reference on its KObject. Closing nulls the slot
 * and queues it for reuse; the last release deletes the object and drops its name entry.
 * createObject makes a new object or opens an existing named one. closeHandle and duplicateHandle
 * take the kernel lock themselves; the detail functions expect it held.
 */
#include "platform/sync/detail/kernel.h"

#include <algorithm>

namespace plat::detail {

Kernel& kernel() {
    static Kernel* k = new Kernel;  // deliberately never destroyed
    return *k;
}

KObject* lookup(Kernel& k, Handle h) {
    // Handle 0 is noHandle and values past the table are out of range; a closed slot yields null
    // from the table itself.
    if (h == noHandle || h > k.table.size()) return nullptr;
    return k.table[h - 1];
}

Handle insertHandle(Kernel& k, KObject* o) {
    addRef(o);
    // Freed slots are reused oldest first, so a stale handle is unlikely to
    // name a new object soon after it was closed.
    if (!k.freeSlots.empty()) {
        uint32_t slot = k.freeSlots.front();
        k.freeSlots.pop_front();
        k.table[slot] = o;
        // Slot plus one, so no handle is ever 0: slot 2 becomes handle 3.
        return Handle(slot) + 1;
    }
    k.table.push_back(o);
    return Handle(k.table.size());
}

void release(Kernel& k, KObject* o) {
    if (--o->refs != 0) return;
    if (!o->name.empty()) {
        auto it = k.names.find(o->name);
        // The name entry is erased only while it still maps to this object.
        if (it != k.names.end() && it->second == o) k.names.erase(it);
    }
    delete o;
}

bool closeLocked(Kernel& k, Handle h) {
    KObject* o = lookup(k, h);
    if (!o) return false;
    // The slot is cleared before release, so the table never points at a deleted object.
    k.table[h - 1] = nullptr;
    k.freeSlots.push_back(uint32_t(h - 1));
    release(k, o);
    return true;
}

void wakeThread(ThreadRecord* r) {
    r->woken = true;
    r->wake.notify_one();
}

void wakeWaiters(KObject* o) {
    for (ThreadRecord* r : o->waiters) wakeThread(r);
}

Created createObject(Kernel& k, Kind kind, std::u16string_view name, KObject** made) {
    *made = nullptr;
    if (!name.empty()) {
        auto it = k.names.find(std::u16string(name));
        if (it != k.names.end()) {
            // A name taken by another kind of object fails with no handle made.
            if (it->second->kind != kind) return {noHandle, oserr::invalidHandle};
            // The existing object gets a new handle; alreadyExists tells the caller nothing was
            // made, and *made stays null.
            return {insertHandle(k, it->second), oserr::alreadyExists};
        }
    }
    auto* o = new KObject(kind);
    if (!name.empty()) {
        o->name.assign(name);
        k.names.emplace(o->name, o);
    }
    *made = o;
    return {insertHandle(k, o), oserr::success};
}

} // namespace plat::detail

namespace plat {

bool closeHandle(Handle h) {
    detail::Kernel& k = detail::kernel();
    std::lock_guard g(k.lock);
    return detail::closeLocked(k, h);
}

Handle duplicateHandle(Handle h) {
    detail::Kernel& k = detail::kernel();
    std::lock_guard g(k.lock);
    detail::KObject* o = detail::lookup(k, h);
    return o ? detail::insertHandle(k, o) : noHandle;
}

} // namespace plat
