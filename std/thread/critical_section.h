#pragma once
// ccCriticalSection: a short, process-local, non-interruptible lock (FIFO
// queues, callback lists, property tables); spin count 4000.
#include <memory>

#include "platform/sync/critical_section.h"

class ccCriticalSection {
public:
    ccCriticalSection() : cs_(std::make_unique<plat::CriticalSection>(4000)) {}
    void enter() { cs_->enter(); }
    void leave() { cs_->leave(); }
    // For std::lock_guard.
    void lock() { enter(); }
    void unlock() { leave(); }

private:
    std::unique_ptr<plat::CriticalSection> cs_;
};

// Scoped enter/leave.
class ccCriticalSectionLock {
public:
    explicit ccCriticalSectionLock(ccCriticalSection& cs) : cs_(cs) { cs_.enter(); }
    ~ccCriticalSectionLock() { cs_.leave(); }
    ccCriticalSectionLock(const ccCriticalSectionLock&) = delete;
    ccCriticalSectionLock& operator=(const ccCriticalSectionLock&) = delete;

private:
    ccCriticalSection& cs_;
};
