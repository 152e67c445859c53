#pragma once
// ccEventThread: the event-delivery thread of an automation object (the
// FIFO, the input line). Library callbacks arrive on module threads; they
// post events here, and this thread delivers them to the owner's sinks one
// at a time, in the order posted, in a single-threaded apartment of raised
// priority. It also creates objects in that apartment for CreateEventSink.
//
// Ownership: the owner holds a ccEventThread; the thread and every poster
// (the library callback objects) share one counted state, so a callback
// still running on a module thread after the owner is gone posts into a
// stopped queue, and the thread never touches freed memory. While it handles
// an item the thread holds a reference to its owner, so a sink that releases
// the owner's last reference from inside an event destroys the owner on this
// thread after the event, and that stop does not wait for itself.
//
// Started lazily (ensureStarted; the first post or creation) through the
// library's thread creation, so process exit stops and joins it.
#include <memory>

#include "platform/com/base/types.h"
#include "platform/com/base/variant.h"
#include "platform/com/iface/unknown.h"
#include "platform/sync/handle.h"

namespace vexauto {

using namespace plat::com;

// The owner's side: maps a point index to one of its connection points.
class ccEventTarget {
public:
    // Delivers one queued event (managed sink first, then every advised sink).
    virtual void fireQueued(DISPID id, const VARIANT* args, UINT count, int32_t point) = 0;
    // Counts the owner for one item (under the queue lock): false when its
    // count has already reached 0. Such an owner is being destroyed on
    // another thread; counting it again would let this thread's release
    // destroy it a second time, so the item is dropped.
    virtual bool retainForEvent() = 0;
    // The owner's controlling unknown, released after each item.
    virtual IUnknown* eventTargetUnknown() = 0;

protected:
    ~ccEventTarget() = default;
};

struct ccEventThreadState;

// What a library callback keeps to post events after its owner is gone.
class ccEventPoster {
public:
    explicit ccEventPoster(std::shared_ptr<ccEventThreadState> s) : state_(std::move(s)) {}
    // Starts the thread if needed and queues (id, args, point); false when
    // the thread cannot run (the item is dropped).
    bool postEvent(DISPID id, UINT count, const VARIANT* args, int32_t point) const;

private:
    std::shared_ptr<ccEventThreadState> state_;
};

class ccEventThread {
public:
    explicit ccEventThread(ccEventTarget* owner);
    ~ccEventThread(); // stops
    ccEventThread(const ccEventThread&) = delete;
    ccEventThread& operator=(const ccEventThread&) = delete;

    // Starts the thread when none runs and waits (pumping) up to 15 s for it:
    // S_OK, RPC_S_CALLPENDING when the start wait timed out, E_FAIL once a
    // creation has failed (final).
    HRESULT ensureStarted();
    bool postEvent(DISPID id, UINT count, const VARIANT* args, int32_t point) const;
    // Creates the object named by a class identifier ("{...}") or
    // programmatic identifier on the thread and hands it over (waits up to
    // 10 s, pumping; RPC_S_CALLPENDING when it took longer).
    HRESULT createInApartment(const char16_t* text, IUnknown** out);
    // Ends the thread: drops queued items; waits (pumping) for the current
    // item unless called on the thread itself. Idempotent.
    void stop();

    ccEventPoster poster() const { return ccEventPoster(state_); }
    bool running() const;
    // True on the event thread of this object.
    bool onThread() const;

private:
    std::shared_ptr<ccEventThreadState> state_;
};

// Waits for any of the handles the way the component runtime does: pumping
// the thread's messages in a single-threaded apartment. S_OK with *index,
// RPC_S_CALLPENDING on timeout, else a failure.
HRESULT ccPumpingWait(const plat::Handle* handles, ULONG count, DWORD timeoutMs, DWORD* index);

} // namespace vexauto
