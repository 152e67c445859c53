/*
 * Blocks a thread until one of its handles is signalled, a message arrives (msgWaitAny) or the
 * timeout passes. waitImpl looks up every handle under k.lock and takes a reference on each
 * object. It then loops: tryObtain scans in index order and consumes the first signalled object.
 * Otherwise the thread enters each object's waiter list and sleeps on its own wake condition until
 * woken or the deadline. It then leaves the lists and tries again.
 */
#include "platform/sync/wait.h"

#include <algorithm>
#include <chrono>

#include "platform/sync/detail/kernel.h"

namespace plat {
namespace {

using detail::Kind;
using detail::KObject;
using detail::ThreadRecord;

// locked: obtains the first signalled object; waitTimeout when none is.
uint32_t tryObtain(ThreadRecord& self, KObject* const* objs, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        KObject* o = objs[i];
        switch (o->kind) {
        case Kind::mutex:
            // The owner obtains it again without blocking, and only the recursion count grows.
            if (o->owner == &self) {
                ++o->recursion;
                return waitObject0 + i;
            }
            if (o->owner == nullptr) {
                o->owner = &self;
                o->recursion = 1;
                detail::addRef(o);
                self.ownedMutexes.push_back(o);
                // The abandoned state is reported once: the new owner gets waitAbandoned0 + i and
                // later waits see a normal mutex.
                if (o->abandoned) {
                    o->abandoned = false;
                    return waitAbandoned0 + i;
                }
                return waitObject0 + i;
            }
            break;
        case Kind::semaphore:
            if (o->count > 0) {
                --o->count;
                return waitObject0 + i;
            }
            break;
        case Kind::event:
            if (o->signalled) {
                if (!o->manualReset) o->signalled = false;
                return waitObject0 + i;
            }
            break;
        case Kind::thread:
            // An ended thread stays signalled; nothing is consumed, so every wait on it succeeds.
            if (o->ended) return waitObject0 + i;
            break;
        }
    }
    return waitTimeout;
}

void removeWaiter(KObject* o, ThreadRecord* self) {
    auto& w = o->waiters;
    w.erase(std::remove(w.begin(), w.end(), self), w.end());
}

uint32_t waitImpl(const Handle* handles, uint32_t n, uint32_t timeoutMs, bool forMessages) {
    // Zero handles are allowed only when waiting for messages.
    if (n > maximumWaitObjects || (n == 0 && !forMessages) || (n != 0 && handles == nullptr))
        return waitFailed;
    ThreadRecord& self = detail::currentRecord();
    detail::Kernel& k = detail::kernel();
    KObject* objs[maximumWaitObjects];

    std::unique_lock g(k.lock);
    for (uint32_t i = 0; i < n; ++i) {
        objs[i] = detail::lookup(k, handles[i]);
        // Failing here comes before any addRef, so there is nothing to give back.
        if (!objs[i]) return waitFailed;
    }
    // The wait keeps its objects alive even when their handles are closed meanwhile.
    for (uint32_t i = 0; i < n; ++i) detail::addRef(objs[i]);

    // The deadline is fixed once, so waking and retrying does not stretch the timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    uint32_t result;
    for (;;) {
        result = tryObtain(self, objs, n);
        if (result != waitTimeout) break;
        // Handles are tried first. A message wins only when none is signalled, and it reports the
        // index one past the last handle; with two handles that is waitObject0 + 2.
        if (forMessages && !self.queue.empty()) {
            result = waitObject0 + n;
            break;
        }
        // A zero timeout polls once and never sleeps.
        if (timeoutMs == 0) break;
        if (timeoutMs != infinite && std::chrono::steady_clock::now() >= deadline) break;

        for (uint32_t i = 0; i < n; ++i) objs[i]->waiters.push_back(&self);
        self.woken = false;
        self.waitingForMessages = forMessages;
        // The predicate makes a spurious wake-up sleep again; only wakeWaiters setting woken ends
        // the sleep early.
        if (timeoutMs == infinite)
            self.wake.wait(g, [&] { return self.woken; });
        else
            self.wake.wait_until(g, deadline, [&] { return self.woken; });
        self.waitingForMessages = false;
        // std::remove drops every entry for this thread, so a handle passed twice (pushed twice
        // above) is cleared by the first call.
        for (uint32_t i = 0; i < n; ++i) removeWaiter(objs[i], &self);
    }
    // Gives back the references taken before the loop, whatever the result.
    for (uint32_t i = 0; i < n; ++i) detail::release(k, objs[i]);
    return result;
}

} // namespace

uint32_t waitOne(Handle h, uint32_t timeoutMs) { return waitImpl(&h, 1, timeoutMs, false); }

uint32_t waitAny(const Handle* handles, uint32_t count, uint32_t timeoutMs) {
    return waitImpl(handles, count, timeoutMs, false);
}

uint32_t msgWaitAny(const Handle* handles, uint32_t count, uint32_t timeoutMs) {
    return waitImpl(handles, count, timeoutMs, true);
}

} // namespace plat
