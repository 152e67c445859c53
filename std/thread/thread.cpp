/*
 * Keeps one cc_Thread record per known thread in a thread-local slot, starts workers through
 * workerMain and adopts foreign threads in ccThreadID::current. The process-wide cc_ThreadRuntime
 * owns the slot, the worker list and the adopted list, each behind its own mutex. The slot is
 * freed when the last record dies; after that, current returns a null ID. A thread's exit
 * callbacks run in workerMain, cfThreadExit or the thread-exit hook, and each clears the slot
 * afterwards so they do not run twice.
 */
#include "std/thread/thread.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/msg/message.h"
#include "platform/msg/queue.h"
#include "platform/sync/objects.h"
#include "platform/sync/wait.h"
#include "platform/thread/exit_hooks.h"
#include "platform/thread/thread.h"
#include "platform/thread/tls.h"

namespace {

// The index is the library's priority level 0..6. Level 3 maps to normal priority, which is also
// the level given to adopted threads.
constexpr int kPriorityOfLevel[7] = {plat::priority::idle,   plat::priority::lowest,  plat::priority::belowNormal,
                                     plat::priority::normal, plat::priority::aboveNormal, plat::priority::highest,
                                     plat::priority::timeCritical};

} // namespace

// Process-wide thread state. Built on first use and never destroyed, so it
// outlives every thread record.
struct cc_ThreadRuntime {
    // The thread-local slot holding each known thread's cc_Thread (no count).
    std::mutex slotMutex;
    // Once freed, the slot is never allocated again, so slotIndex throws from then on and
    // currentRecord returns null.
    enum { kNever, kAllocated, kFreed } slotState = kNever;
    uint32_t slot = plat::tlsOutOfIndexes;
    int alive = 0; // cc_Thread objects alive (guarded by slotMutex)

    std::mutex workersMutex;
    std::vector<ccThreadID> workers;
    std::atomic<bool> shuttingDown{false};

    std::mutex adoptedMutex;
    std::vector<ccThreadID> adopted;
    ccThreadID mainThread;

    static cc_ThreadRuntime& get() {
        static auto* rt = new cc_ThreadRuntime();
        return *rt;
    }

    // The slot index, allocated on first use; throws cc_InternalTLSNotAvailable
    // once it has been freed.
    uint32_t slotIndex() {
        std::lock_guard lock(slotMutex);
        if (slotState == kFreed) throw cc_InternalTLSNotAvailable();
        if (slotState == kNever) {
            slot = plat::tlsAlloc();
            if (slot == plat::tlsOutOfIndexes) throw cc_InternalTLSNotAvailable();
            slotState = kAllocated;
        }
        return slot;
    }

    cc_Thread* currentRecord() {
        try {
            return static_cast<cc_Thread*>(plat::tlsGet(slotIndex()));
        } catch (const cc_InternalTLSNotAvailable&) {
            return nullptr;
        }
    }

    void setCurrentRecord(cc_Thread* t) {
        try {
            plat::tlsSet(slotIndex(), t);
        } catch (const cc_InternalTLSNotAvailable&) {
        }
    }

    void threadCreated() {
        std::lock_guard lock(slotMutex);
        ++alive;
    }

    void threadDestroyed() {
        std::lock_guard lock(slotMutex);
        if (--alive == 0 && slotState == kAllocated) {
            plat::tlsFree(slot);
            slotState = kFreed;
        }
    }

    void removeWorker(const cc_Thread* t) {
        std::lock_guard lock(workersMutex);
        auto it = std::find_if(workers.begin(), workers.end(), [t](const ccThreadID& id) { return id.rep() == t; });
        if (it != workers.end()) workers.erase(it);
    }

    // From the last registered to the first, each with the thread's ID.
    static void runExitCallbacks(cc_Thread* t) {
        ccThreadID self(t); // keeps the record alive while callbacks drop other IDs
        // The count is lowered only after each callback returns, so callbacks run from the last
        // registered to the first.
        while (t->callbackCount_ > 0) {
            const auto& cb = t->callbacks_[t->callbackCount_ - 1];
            cb.fn(self, cb.user);
            --t->callbackCount_;
        }
    }

    static void removeAdopted(const ccThreadID& id, int32_t) {
        cc_ThreadRuntime& rt = get();
        // Declared before the lock guard, so it is destroyed after the guard releases
        // adoptedMutex. Dropping what may be the last reference destroys the record, which takes
        // slotMutex, and this happens outside adoptedMutex.
        ccThreadID keep; // released after the lock
        std::lock_guard lock(rt.adoptedMutex);
        auto it = std::find(rt.adopted.begin(), rt.adopted.end(), id);
        if (it != rt.adopted.end()) {
            keep = *it;
            rt.adopted.erase(it);
        }
    }

    // A thread that ends with a record (an adopted thread, or a worker that
    // left its body in an unusual way) runs its exit callbacks.
    static void onThreadExit(void*) {
        cc_ThreadRuntime& rt = get();
        cc_Thread* t = rt.currentRecord();
        if (t == nullptr) return;
        runExitCallbacks(t);
        rt.setCurrentRecord(nullptr);
    }

    static void workerMain(void* p) {
        cc_ThreadRuntime& rt = get();
        auto* t = static_cast<cc_Thread*>(p);
        ccThreadID self(t);
        try {
            plat::tlsSet(rt.slotIndex(), t);
        } catch (const cc_InternalTLSNotAvailable&) {
            // If the slot has already been freed, the worker returns without running fn.
            return;
        }
        t->started_.unlock();
        if (t->level_ >= 0 && t->level_ <= 6) {
            plat::Handle me = plat::currentThreadHandle();
            plat::setThreadPriority(me, kPriorityOfLevel[t->level_]);
            plat::closeHandle(me);
        }
        try {
            t->fn_(t->argument_);
        } catch (const cc_Resource::BrokenLock&) {
        } catch (const ccException&) {
        }
        runExitCallbacks(t);
        rt.removeWorker(t);
        // Clearing the slot means the thread-exit hook finds no record and does not run the
        // callbacks a second time.
        rt.setCurrentRecord(nullptr);
        // The record owns finished_, and dropping self may destroy it once the workers list no
        // longer holds it. So a duplicate handle is taken first and released after self is
        // cleared.
        plat::Handle finished = plat::duplicateHandle(t->finished_.handle());
        self = nullptr;
        plat::releaseSemaphore(finished, 1);
        plat::closeHandle(finished);
    }

    void stopAll() {
        std::vector<ccThreadID> copy;
        {
            std::lock_guard lock(workersMutex);
            copy = workers;
        }
        for (ccThreadID& id : copy) {
            id.requestStop();
            // Besides the stop semaphore, the worker's message queue gets a quit message, so both
            // library waits and a message loop on the worker are asked to end.
            plat::postThreadMessage(id->threadId(), plat::wmQuit, 0, 0);
            id.join();
        }
        copy.clear();
        // Set only after every worker is joined; from then on cfCreateThread throws CreateFailed.
        shuttingDown = true;
    }
};

namespace {
// Runs during static initialisation. The exit hook lets adopted threads run their callbacks, and
// the unload handler runs cfStopAllThreads.
[[maybe_unused]] const bool g_hooks = [] {
    plat::addThreadExitHook(&cc_ThreadRuntime::onThreadExit, nullptr);
    plat::registerUnloadHandler([] { cfStopAllThreads(); });
    return true;
}();
} // namespace

cc_Thread::cc_Thread(ccThreadFunction fn, void* argument, int32_t level) : fn_(fn), argument_(argument), level_(level) {
    // The maximum count of 1 means repeated stop requests made before the thread waits leave a
    // single pending stop.
    stop_ = plat::createSemaphore(0, 1).handle;
    cc_ThreadRuntime::get().threadCreated();
}

cc_Thread::~cc_Thread() {
    if (stop_ != plat::noHandle) plat::closeHandle(stop_);
    if (threadHandle_ != plat::noHandle) plat::closeHandle(threadHandle_);
    cc_ThreadRuntime::get().threadDestroyed();
}

ccThreadID ccThreadID::current() {
    cc_ThreadRuntime& rt = cc_ThreadRuntime::get();
    uint32_t slot;
    try {
        slot = rt.slotIndex();
    } catch (const cc_InternalTLSNotAvailable&) {
        return ccThreadID();
    }
    if (auto* t = static_cast<cc_Thread*>(plat::tlsGet(slot))) return ccThreadID(t);

    // Adopt a foreign thread.
    auto* t = new cc_Thread(nullptr, nullptr, 3);
    ccThreadID id(t);
    plat::tlsSet(slot, t);
    t->threadHandle_ = plat::currentThreadHandle();
    t->threadId_ = plat::currentThreadId();
    std::lock_guard lock(rt.adoptedMutex);
    // The first thread adopted becomes the main thread. Unlike later adopted threads, it is kept
    // in no list and gets no removal callback.
    if (rt.mainThread.isNull()) {
        rt.mainThread = id;
    } else {
        rt.adopted.push_back(id);
        id.addExitCallback(&cc_ThreadRuntime::removeAdopted, 0);
    }
    return id;
}

ccThreadID ccThreadID::mainThread() {
    cc_ThreadRuntime& rt = cc_ThreadRuntime::get();
    std::lock_guard lock(rt.adoptedMutex);
    return rt.mainThread;
}

void ccThreadID::addExitCallback(ccThreadExitCallback fn, int32_t userValue) const {
    cc_Thread* t = operator->();
    if (t->callbackCount_ >= cc_Thread::kMaxExitCallbacks) throw CouldNotRegister();
    t->callbacks_[t->callbackCount_] = {fn, userValue};
    ++t->callbackCount_;
}

void ccThreadID::join() const {
    const cc_Thread* t = rep();
    if (t == nullptr) return;
    if (t->threadHandle_ == plat::noHandle) return;
    // Returns on whichever comes first: the worker's release of finished_, or the thread handle
    // becoming signalled when the thread ends. The second also covers adopted threads, which never
    // release finished_.
    const plat::Handle handles[2] = {t->finished_.handle(), t->threadHandle_};
    uint32_t r = plat::waitAny(handles, 2, plat::infinite);
    if (r == plat::waitObject0) {
        plat::releaseSemaphore(t->finished_.handle(), 1); // so that other joiners see it too
        // After finished_ is released the worker may still be running its last steps, so the
        // thread handle is given up to 200 ms.
        plat::waitOne(t->threadHandle_, 200);
    }
}

void ccThreadID::requestStop() const {
    if (const cc_Thread* t = rep()) plat::releaseSemaphore(t->stop_, 1);
}

ccThreadID cfCreateThread(ccThreadFunction fn, void* argument, int32_t level, int64_t stackBytes) {
    cc_ThreadRuntime& rt = cc_ThreadRuntime::get();
    if (rt.shuttingDown) throw ccThreadIDDefs::CreateFailed();
    // The creator gets its own record first (the first one becomes the main
    // thread), so the thread records outlive every worker it starts.
    (void)ccThreadID::current();
    // Level -1 becomes the creator's level; for example, a creator at normal priority gives level
    // 3.
    if (level == -1) level = cfCurrentThreadLevel();
    ccThreadID id(new cc_Thread(fn, argument, level));
    // The lock is held until the handle and ID are stored. So stopAll's copy of the list never
    // holds a worker whose handle is still unset, and the worker cannot remove itself before then.
    std::lock_guard lock(rt.workersMutex);
    rt.workers.push_back(id);
    plat::CreatedThread created =
        plat::createThread(&cc_ThreadRuntime::workerMain, id.rep(), stackBytes < 0 ? 0 : static_cast<size_t>(stackBytes));
    if (created.handle == plat::noHandle) {
        rt.workers.pop_back();
        throw ccThreadIDDefs::CreateFailed();
    }
    id->threadHandle_ = created.handle;
    id->threadId_ = created.threadId;
    return id;
}

void cfThreadExit() {
    cc_ThreadRuntime& rt = cc_ThreadRuntime::get();
    cc_Thread* t = rt.currentRecord();
    if (t == nullptr) return;
    ccThreadID keep(t);
    cc_ThreadRuntime::runExitCallbacks(t);
    rt.removeWorker(t);
    rt.setCurrentRecord(nullptr);
}

void cfStopAllThreads() { cc_ThreadRuntime::get().stopAll(); }

int32_t cfCurrentThreadLevel() {
    plat::Handle me = plat::currentThreadHandle();
    int p = plat::getThreadPriority(me);
    plat::closeHandle(me);
    for (int level = 0; level < 7; ++level) {
        if (kPriorityOfLevel[level] == p) return level;
    }
    // Priorities outside the table fall back to the top level, 6.
    return 6;
}
