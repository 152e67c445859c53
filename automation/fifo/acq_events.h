#pragma once
// The FIFO's acquisition events: the three connection points (move-part,
// complete, overrun) and the context the library callbacks share with the
// FIFO object.
//
// Lifetime: the library callbacks hold the context (counted), never the FIFO
// object: a module thread may still be inside a callback when the FIFO is
// gone. The context holds the callback queues of Acquire, their skip
// counters and a poster onto the FIFO's event thread, which drops events
// once that thread has stopped.
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

#include "acq/fifo/acquire_info.h"
#include "automation/base/event_thread.h"
#include "automation/base/ft_connection_point.h"
#include "platform/sync/handle.h"

namespace vexauto {

enum ccAcqPoint : int32_t { kMovePartPoint = 0, kCompletePoint = 1, kOverrunPoint = 2 };

// Shared by the FIFO object and its library callbacks.
class ccAcqCallbackContext {
public:
    explicit ccAcqCallbackContext(ccEventPoster poster);
    ~ccAcqCallbackContext();
    ccAcqCallbackContext(const ccAcqCallbackContext&) = delete;
    ccAcqCallbackContext& operator=(const ccAcqCallbackContext&) = delete;

    // A library callback (on a module thread): an acquisition of Acquire
    // (bit 31) of a FIFO that is not a slave is queued for Acquire's wait,
    // unless its wait already gave up (skip counter); anything else is
    // posted as an event. Overruns are always posted.
    void onCallback(int32_t point, const ccAcquireInfo& info);
    // Posts the event of a point (ticket, trigger number).
    void post(int32_t point, const ccAcquireInfo& info) const;

    // Acquire's side, for move-part and complete.
    plat::Handle signal(int32_t point) const { return queues_[point].signal; }
    // After a wait on signal(point) succeeded: the queued record.
    bool take(int32_t point, ccAcquireInfo& out);
    // Under the callback lock: true when a record of the point is queued.
    bool queued(int32_t point);
    // Acquire stopped waiting for the given points: a record already queued
    // is posted as an event; otherwise the point's skip counter is raised,
    // so that the record, when it comes, is posted instead of queued.
    void giveUp(bool movePart, bool complete);
    // Flush: skip counters to 0 and queued records dropped.
    void reset();

    void setSlave(bool on) { slave_.store(on); }

private:
    struct Queue {
        std::deque<ccAcquireInfo> records;
        plat::Handle signal;
        int32_t skip = 0;
    };
    ccEventPoster poster_;
    std::mutex lock_; // the callback lock
    Queue queues_[2];
    std::atomic<bool> slave_{false};
};

// What an acquisition point asks of its FIFO.
class ccAcqListenerHooks {
public:
    // The point gained its first listener or lost its last (under the
    // point's lock): install or remove the library callback.
    virtual void listenersChanged(int32_t point, bool any) = 0;
    virtual HRESULT ensureEventThread() = 0;

protected:
    ~ccAcqListenerHooks() = default;
};

// A free-threaded point that installs the library callback of its kind while
// it has listeners, and starts the FIFO's event thread on Advise.
class ccFGConnectionPoint : public ccFreeThreadedConnectionPoint {
public:
    ccFGConnectionPoint(const ObjectRoot* owner, const IID& outgoing, ccAcqListenerHooks* hooks, int32_t point)
        : ccFreeThreadedConnectionPoint(owner, outgoing), hooks_(hooks), point_(point) {}
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;

protected:
    void onFirstListener() override { hooks_->listenersChanged(point_, true); }
    void onNoListener() override { hooks_->listenersChanged(point_, false); }

private:
    ccAcqListenerHooks* hooks_;
    int32_t point_;
};

} // namespace vexauto
