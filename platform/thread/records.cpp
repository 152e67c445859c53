// Thread records: created on a thread's first use of the layer, processed
// when the thread ends (run the exit hooks, abandon owned mutexes, signal
// the thread object, drop the queue and windows).
#include <cxxabi.h>
#include <unistd.h>

#include "platform/sync/detail/kernel.h"
#include "platform/thread/detail/hooks.h"
#include "platform/thread/exit_hooks.h"
#include "platform/thread/thread.h"

namespace plat::detail {
namespace {

thread_local ThreadRecord* t_record = nullptr;

void threadEnding(void* p) {
    auto* rec = static_cast<ThreadRecord*>(p);
    // The process's end is not the end of its main thread: nothing to do at exit().
    if (rec->threadId == uint32_t(::getpid())) return;

    runThreadExitHooks();

    Kernel& k = kernel();
    {
        std::lock_guard g(k.lock);
        for (KObject* m : rec->ownedMutexes) {
            m->owner = nullptr;
            m->recursion = 0;
            m->abandoned = true;
            wakeWaiters(m);
            release(k, m);
        }
        rec->ownedMutexes.clear();
        rec->thread->ended = true;
        wakeWaiters(rec->thread);
        release(k, rec->thread);
        rec->thread = nullptr;
        auto it = k.threads.find(rec->threadId);
        if (it != k.threads.end() && it->second == rec) k.threads.erase(it);
        for (Hwnd w : rec->windows) k.windows.erase(w);
        rec->windows.clear();
        rec->queue.clear();
    }
    if (t_record == rec) t_record = nullptr;
    delete rec;
}

ThreadRecord& makeRecord(KObject* threadObject) {
    auto* rec = new ThreadRecord;
    rec->threadId = currentThreadId();
    Kernel& k = kernel();
    {
        std::lock_guard g(k.lock);
        if (!threadObject) threadObject = new KObject(Kind::thread);
        threadObject->threadId = rec->threadId;
        addRef(threadObject);
        rec->thread = threadObject;
        k.threads[rec->threadId] = rec;
    }
    t_record = rec;
    // Runs among the thread's thread_local destructors. A record made again
    // by a later destructor registers again and is processed in turn.
    abi::__cxa_thread_atexit(&threadEnding, rec, &__dso_handle);
    return *rec;
}

} // namespace

ThreadRecord* currentRecordIfAny() { return t_record; }

ThreadRecord& currentRecord() { return t_record ? *t_record : makeRecord(nullptr); }

ThreadRecord& bindCurrentThread(KObject* threadObject) { return makeRecord(threadObject); }

} // namespace plat::detail
