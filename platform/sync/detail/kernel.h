#pragma once
// Internal to libvexplat: the process-wide state behind handles, thread
// records, message queues and windows. One lock guards all of it; every
// function below whose comment says "locked" expects the caller to hold
// kernel().lock.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/msg/message.h"
#include "platform/msg/window.h"
#include "platform/sync/handle.h"

namespace plat::detail {

struct ThreadRecord;

enum class Kind : uint8_t { mutex, semaphore, event, thread };

// One kernel object. Referenced by its handles, by waits in progress, by
// the thread that owns it (mutex) and by its thread's record (thread).
struct KObject {
    explicit KObject(Kind k) : kind(k) {}

    Kind kind;
    uint32_t refs = 0;
    std::u16string name;                 // empty: unnamed
    std::vector<ThreadRecord*> waiters;  // threads blocked in a wait that includes this object

    // mutex
    ThreadRecord* owner = nullptr;
    uint32_t recursion = 0;
    bool abandoned = false;
    // semaphore
    int32_t count = 0;
    int32_t maximum = 0;
    // event
    bool manualReset = false;
    bool signalled = false;
    // thread
    uint32_t threadId = 0;
    bool ended = false;
    int priority = 0;
};

// What the layer knows about one thread that used it. Lives from the
// thread's first use of the layer until its exit processing.
struct ThreadRecord {
    uint32_t threadId = 0;
    KObject* thread = nullptr;           // the thread object (one reference)
    std::vector<KObject*> ownedMutexes;  // each holds one reference
    std::condition_variable wake;        // waits block here
    bool woken = false;
    bool waitingForMessages = false;
    std::deque<Message> queue;
    std::vector<Hwnd> windows;
};

struct Window {
    ThreadRecord* owner = nullptr;
    WindowProc proc = nullptr;
    void* userData = nullptr;
};

struct Kernel {
    std::mutex lock;
    std::vector<KObject*> table;  // handle - 1 -> object; null when the slot is free
    std::deque<uint32_t> freeSlots;
    std::unordered_map<std::u16string, KObject*> names;
    std::unordered_map<uint32_t, ThreadRecord*> threads;  // by thread id
    std::unordered_map<Hwnd, Window> windows;
    Hwnd nextHwnd = 0x10000;
};

// The one instance (never destroyed, so it outlives every static user).
Kernel& kernel();

// locked: the object of an open handle, else null.
KObject* lookup(Kernel& k, Handle h);
// locked: a new handle to o (adds a reference).
Handle insertHandle(Kernel& k, KObject* o);
// locked: closes an open handle; false when it is not open.
bool closeLocked(Kernel& k, Handle h);
// locked: reference counting; the last release destroys the object and
// frees its name.
inline void addRef(KObject* o) { ++o->refs; }
void release(Kernel& k, KObject* o);
// locked: wakes every thread waiting on o, so that it looks again.
void wakeWaiters(KObject* o);
// locked: wakes one thread's wait.
void wakeThread(ThreadRecord* r);

// locked: a new named or unnamed object of the kind, or the existing one of
// that name (see handle.h Created).
Created createObject(Kernel& k, Kind kind, std::u16string_view name, KObject** made);

// The calling thread's record, created on first use; call without the lock.
ThreadRecord& currentRecord();
// The calling thread's record or null; no lock needed.
ThreadRecord* currentRecordIfAny();
// Creates the calling thread's record bound to an existing thread object
// (the one made by createThread); call without the lock.
ThreadRecord& bindCurrentThread(KObject* threadObject);

} // namespace plat::detail
