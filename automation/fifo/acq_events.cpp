/*
 * Implements the callback context shared by the FIFO object and its library callbacks. A callback
 * either queues a record for Acquire's wait or posts it as an event. Acquire takes queued records,
 * gives up on a point or drops everything on a flush. Each queue's semaphore count is kept equal
 * to its record count, so a successful wait always has a record behind it unless a flush
 * intervened.
 */
#include "automation/fifo/acq_events.h"

#include "platform/sync/objects.h"
#include "platform/sync/wait.h"
#include "vexcore/dispids.h"

namespace vexauto {

ccAcqCallbackContext::ccAcqCallbackContext(ccEventPoster poster) : poster_(std::move(poster)) {
    // Each queue's semaphore starts at zero and is released once per queued record.
    for (Queue& q : queues_) q.signal = plat::createSemaphore(0, 0x7FFFFFFF).handle;
}

ccAcqCallbackContext::~ccAcqCallbackContext() {
    for (Queue& q : queues_) plat::closeHandle(q.signal);
}

void ccAcqCallbackContext::post(int32_t point, const ccAcquireInfo& info) const {
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    // Move-part tickets go out as a signed I4 with bit 31 cleared; the other points send the
    // ticket unchanged as a UI4.
    if (point == kMovePartPoint) {
        args[0].vt = VT_I4;
        args[0].lVal = info.ticket & 0x7FFFFFFF;
    } else {
        args[0].vt = VT_UI4;
        args[0].ulVal = static_cast<uint32_t>(info.ticket);
    }
    args[1].vt = VT_UI4;
    args[1].ulVal = static_cast<uint32_t>(info.triggerNumber);
    poster_.postEvent(vexcore::dispid::AcqEventNotify, 2, args, point);
}

void ccAcqCallbackContext::onCallback(int32_t point, const ccAcquireInfo& info) {
    if (point == kOverrunPoint) {
        post(point, info);
        return;
    }
    {
        std::lock_guard g(lock_);
        Queue& q = queues_[point];
        // A skip owed by a wait that gave up consumes this record, which falls through to be
        // posted instead of queued.
        if (q.skip > 0) {
            --q.skip;
        } else if (!slave_.load() && (static_cast<uint32_t>(info.ticket) & 0x80000000u) != 0) {
            q.records.push_back(info);
            // The mark is cleared so the queued ticket compares equal to the number Acquire was
            // given.
            q.records.back().ticket &= 0x7FFFFFFF;
            plat::releaseSemaphore(q.signal);
            // Nothing is posted here: Acquire posts the record after taking it.
            return;
        }
    }
    post(point, info);
}

bool ccAcqCallbackContext::take(int32_t point, ccAcquireInfo& out) {
    std::lock_guard g(lock_);
    Queue& q = queues_[point];
    if (q.records.empty()) return false;
    out = std::move(q.records.front());
    q.records.pop_front();
    return true;
}

bool ccAcqCallbackContext::queued(int32_t point) {
    std::lock_guard g(lock_);
    return !queues_[point].records.empty();
}

void ccAcqCallbackContext::giveUp(bool movePart, bool complete) {
    std::deque<ccAcquireInfo> late[2];
    {
        std::lock_guard g(lock_);
        const bool which[2] = {movePart, complete};
        for (int32_t p = 0; p < 2; ++p) {
            if (!which[p]) continue;
            Queue& q = queues_[p];
            if (q.records.empty()) {
                ++q.skip;
                continue;
            }
            // Records are moved out under the lock and posted only after it is released.
            late[p].swap(q.records);
            // One zero-timeout wait per moved record brings the semaphore count back to zero.
            for (size_t i = 0; i < late[p].size(); ++i) plat::waitOne(q.signal, 0);
        }
    }
    for (int32_t p = 0; p < 2; ++p)
        for (const ccAcquireInfo& info : late[p]) post(p, info);
}

void ccAcqCallbackContext::reset() {
    std::lock_guard g(lock_);
    for (Queue& q : queues_) {
        q.skip = 0;
        // Drain the signal with the records so the counts stay equal.
        while (!q.records.empty()) {
            q.records.pop_front();
            plat::waitOne(q.signal, 0);
        }
    }
}

HRESULT ccFGConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    HRESULT hr = ccFreeThreadedConnectionPoint::Advise(sink, cookie);
    // The event thread is started only after a successful Advise; its own result is not returned.
    if (succeeded(hr)) hooks_->ensureEventThread();
    return hr;
}

} // namespace vexauto
