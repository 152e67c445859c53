#include "std/thread/global_lock.h"

ccCriticalSection& cfGlobalLock() {
    static ccCriticalSection* lock = new ccCriticalSection; // outlives every static object
    return *lock;
}
