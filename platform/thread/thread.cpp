/*
 * Starts detached threads and keeps their thread objects, ids and priorities in the kernel's
 * object table. createThread makes the thread object and its handle under the kernel lock, then
 * passes them through a StartBlock on its own stack to threadStart. threadStart binds the new
 * thread's record and reports its id before createThread returns. Priorities are stored on the
 * thread object, and are applied to the system only as a nice value.
 */
#include "platform/thread/thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/sync/detail/kernel.h"

namespace plat {
namespace {

using detail::Kind;
using detail::KObject;

// Handed from createThread to the new thread; lives on the creator's stack
// until the new thread has reported its id.
struct StartBlock {
    ThreadFunction fn;
    void* argument;
    KObject* threadObject;
    std::mutex lock;
    std::condition_variable cv;
    bool ready = false;
    uint32_t threadId = 0;
};

// fn and argument are copied out first, because once the ready flag is published the creator may
// return and its StartBlock stack frame ends.
void* threadStart(void* p) {
    auto* start = static_cast<StartBlock*>(p);
    ThreadFunction fn = start->fn;
    void* argument = start->argument;
    detail::ThreadRecord& rec = detail::bindCurrentThread(start->threadObject);
    {
        std::lock_guard g(start->lock);
        start->threadId = rec.threadId;
        start->ready = true;
        start->cv.notify_one();  // start may be gone once the lock is left
    }
    fn(argument);
    return nullptr;
}

bool isPriority(int p) {
    switch (p) {
    case priority::idle:
    case priority::lowest:
    case priority::belowNormal:
    case priority::normal:
    case priority::aboveNormal:
    case priority::highest:
    case priority::timeCritical:
        return true;
    default:
        return false;
    }
}

// Nice value offsets for the priorities below normal; normal and above use
// the process's own nice value (raising it would need privileges).
int niceOffset(int p) {
    if (p == priority::idle) return 19;
    if (p == priority::lowest) return 10;
    if (p == priority::belowNormal) return 5;
    return 0;
}

int processNice() {
    // getpriority can legitimately return -1, so errno is cleared and checked instead of the
    // result, and 0 is used on failure. The value is read once and cached for the process.
    static const int nice = [] {
        errno = 0;
        int n = ::getpriority(PRIO_PROCESS, 0);
        return errno == 0 ? n : 0;
    }();
    return nice;
}

} // namespace

uint32_t currentThreadId() {
    thread_local uint32_t id = 0;
    // A value of 0 marks the thread_local as not yet read, so gettid is called once per thread.
    if (id == 0) id = uint32_t(::gettid());
    return id;
}

void attachCurrentThread() { (void)detail::currentRecord(); }

Handle currentThreadHandle() {
    detail::ThreadRecord& rec = detail::currentRecord();
    detail::Kernel& k = detail::kernel();
    std::lock_guard g(k.lock);
    return detail::insertHandle(k, rec.thread);
}

uint32_t threadIdOf(Handle thread) {
    detail::Kernel& k = detail::kernel();
    std::lock_guard g(k.lock);
    KObject* o = detail::lookup(k, thread);
    return o && o->kind == Kind::thread ? o->threadId : 0;
}

CreatedThread createThread(ThreadFunction fn, void* argument, std::size_t stackBytes) {
    if (!fn) return {noHandle, 0, oserr::invalidParameter};
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0) return {noHandle, 0, oserr::notEnoughMemory};
    ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackBytes != 0) {
        // Example: with 4096-byte pages, 10000 bytes become 12288. A request below
        // PTHREAD_STACK_MIN is first raised to it, and the clamp keeps size + page - 1 from
        // wrapping.
        const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
        const std::size_t minimum = std::size_t(PTHREAD_STACK_MIN);
        std::size_t size = stackBytes < minimum ? minimum : stackBytes;
        if (size > SIZE_MAX - page) size = SIZE_MAX - page;
        size = (size + page - 1) / page * page;
        if (::pthread_attr_setstacksize(&attr, size) != 0) {
            ::pthread_attr_destroy(&attr);
            return {noHandle, 0, oserr::invalidParameter};
        }
    }

    detail::Kernel& k = detail::kernel();
    // The thread object has a handle before the thread starts, so bindCurrentThread attaches to it
    // instead of making its own.
    StartBlock start{fn, argument, nullptr, {}, {}, false, 0};
    Handle handle;
    {
        std::lock_guard g(k.lock);
        start.threadObject = new KObject(Kind::thread);
        handle = detail::insertHandle(k, start.threadObject);
    }
    pthread_t tid;
    int rc = ::pthread_create(&tid, &attr, &threadStart, &start);
    ::pthread_attr_destroy(&attr);
    if (rc != 0) {
        // The handle made above is closed again, so a failed start leaves no handle behind.
        closeHandle(handle);
        return {noHandle, 0, rc == EAGAIN ? oserr::notEnoughMemory : oserr::invalidParameter};
    }
    std::unique_lock g(start.lock);
    // The predicate covers two cases: a thread that set ready before this wait began, and spurious
    // wakeups.
    start.cv.wait(g, [&] { return start.ready; });
    return {handle, start.threadId, oserr::success};
}

uint32_t setThreadPriority(Handle thread, int p) {
    if (!isPriority(p)) return oserr::invalidParameter;
    // Example: with a process nice of 0, lowest becomes nice 10 and idle becomes 19. Normal and
    // above become 0, which also undoes an earlier lowering when the system allows it.
    uint32_t tid = 0;
    {
        detail::Kernel& k = detail::kernel();
        std::lock_guard g(k.lock);
        KObject* o = detail::lookup(k, thread);
        if (!o || o->kind != Kind::thread) return oserr::invalidHandle;
        o->priority = p;
        // An ended thread keeps its recorded priority, but there is no system thread left to
        // adjust.
        if (!o->ended) tid = o->threadId;
    }
    // Best effort: the recorded value stands even when the system refuses.
    if (tid != 0) (void)::setpriority(PRIO_PROCESS, tid, processNice() + niceOffset(p));
    return oserr::success;
}

int getThreadPriority(Handle thread) {
    detail::Kernel& k = detail::kernel();
    std::lock_guard g(k.lock);
    KObject* o = detail::lookup(k, thread);
    return o && o->kind == Kind::thread ? o->priority : priority::normal;
}

} // namespace plat
