#include "automation/base/event_thread.h"

#include <deque>
#include <mutex>

#include "automation/base/std_impl.h"
#include "platform/com/activation/activation.h"
#include "platform/com/activation/apartment.h"
#include "platform/com/runtime/cowait.h"
#include "platform/com/runtime/marshal.h"
#include "platform/msg/queue.h"
#include "platform/sync/objects.h"
#include "platform/sync/wait.h"
#include "platform/thread/thread.h"
#include "std/thread/thread.h"

namespace vexauto {

namespace {

constexpr DWORD kStartWaitMs = 15000;
constexpr DWORD kCreateWaitMs = 10000;
constexpr LONG kMaxQueued = 0x7FFFFFFF;

// One object creation asked of the thread. Shared by the asking thread and
// the event thread: an asker that gave up marks it abandoned and the thread
// releases what it made.
struct CreateRequest {
    CLSID clsid{};
    plat::Handle done = plat::noHandle; // manual-reset event
    std::mutex m;
    HRESULT result = E_FAIL;
    IStream* stream = nullptr; // the made object's hand-over
    bool abandoned = false;
    CreateRequest() : done(plat::createEvent(true, false).handle) {}
    ~CreateRequest() {
        if (stream) stream->Release(); // an unread hand-over releases its object
        if (done != plat::noHandle) plat::closeHandle(done);
    }
};

struct Item {
    enum Kind { fire = 0, create = 2 } kind = fire;
    DISPID id = 0;
    UINT count = 0;
    ComVariant args[3];
    int32_t point = 0;
    std::shared_ptr<CreateRequest> request;
};

} // namespace

struct ccEventThreadState : std::enable_shared_from_this<ccEventThreadState> {
    enum class Status { none, running, failed };

    ccEventTarget* owner = nullptr; // cleared by stop
    std::mutex m;                   // the queue lock; never held while waiting or calling out
    Status status = Status::none;
    ccThreadID thread;
    uint32_t threadId = 0;
    bool exitRequested = false;
    bool exited = false;
    std::deque<Item> queue;
    plat::Handle items = plat::noHandle;   // counts queued items
    plat::Handle started = plat::noHandle; // released once the thread runs

    ccEventThreadState()
        : items(plat::createSemaphore(0, kMaxQueued).handle), started(plat::createSemaphore(0, 1).handle) {}
    ~ccEventThreadState() {
        plat::closeHandle(items);
        plat::closeHandle(started);
    }

    HRESULT ensureStarted();
    bool post(Item&& item);
    static void run(void* arg);
    void loop();
};

HRESULT ccPumpingWait(const plat::Handle* handles, ULONG count, DWORD timeoutMs, DWORD* index) {
    // Looked up by name at first use; a runtime without it gets the
    // equivalent below.
    static const CoWaitFunction coWait = findWaitFunction();
    if (coWait) return coWait(0, timeoutMs, count, handles, index);
    const bool pump = inSingleThreadedApartment();
    for (;;) {
        const uint32_t r = pump ? plat::msgWaitAny(handles, count, timeoutMs) : plat::waitAny(handles, count, timeoutMs);
        if (r == plat::waitTimeout) return RPC_S_CALLPENDING;
        if (r < plat::waitObject0 + count) {
            *index = r - plat::waitObject0;
            return S_OK;
        }
        if (r >= plat::waitAbandoned0 && r < plat::waitAbandoned0 + count) {
            *index = r - plat::waitAbandoned0;
            return S_OK;
        }
        if (!pump || r != plat::waitObject0 + count) return E_FAIL;
        plat::Message msg;
        while (plat::peekMessage(&msg, 0, 0, 0, true)) plat::dispatchMessage(msg);
    }
}

HRESULT ccEventThreadState::ensureStarted() {
    {
        std::lock_guard g(m);
        if (status == Status::running) return S_OK;
        if (status == Status::failed || exitRequested) return E_FAIL;
        auto* keep = new std::shared_ptr<ccEventThreadState>(shared_from_this()); // the thread's own
        try {
            thread = cfCreateThread(&ccEventThreadState::run, keep);
        } catch (...) {
            delete keep;
            status = Status::failed;
            return E_FAIL;
        }
        status = Status::running;
        threadId = thread->threadId();
    }
    DWORD index = 0;
    return ccPumpingWait(&started, 1, kStartWaitMs, &index);
}

bool ccEventThreadState::post(Item&& item) {
    for (bool started = false;;) {
        {
            // One lock per event once the thread runs.
            std::lock_guard g(m);
            if (exitRequested || status == Status::failed) return false;
            if (status == Status::running) {
                queue.push_back(std::move(item));
                break;
            }
        }
        if (started || failed(ensureStarted())) return false;
        started = true;
    }
    plat::releaseSemaphore(items);
    return true;
}

void ccEventThreadState::run(void* arg) {
    auto* keep = static_cast<std::shared_ptr<ccEventThreadState>*>(arg);
    std::shared_ptr<ccEventThreadState> self = std::move(*keep);
    delete keep;
    self->loop();
}

void ccEventThreadState::loop() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    plat::Handle me = plat::currentThreadHandle();
    plat::setThreadPriority(me, plat::priority::aboveNormal);
    plat::closeHandle(me);
    plat::releaseSemaphore(started);

    // The library's stop request (process exit) ends the loop too.
    const ccThreadID current = ccThreadID::current();
    const plat::Handle handles[2] = {items, current.isNull() ? items : current->stopSemaphore()};
    for (;;) {
        DWORD index = 0;
        if (failed(ccPumpingWait(handles, 2, plat::infinite, &index)) || index == 1) break;
        Item item;
        IUnknown* target = nullptr;
        ccEventTarget* to = nullptr;
        {
            std::lock_guard g(m);
            if (exitRequested) break;
            if (queue.empty()) continue;
            item = std::move(queue.front());
            queue.pop_front();
            if (item.kind == Item::fire) {
                // Counted under the lock, unless it is already going: the
                // owner outlives this item.
                if (!owner || !owner->retainForEvent()) continue;
                to = owner;
                target = owner->eventTargetUnknown();
            }
        }
        if (item.kind == Item::fire) {
            VARIANT args[3];
            for (UINT i = 0; i < item.count; ++i) args[i] = *item.args[i].get(); // borrowed
            // Counted under the lock: the owner stays whole for this item (an
            // owner already being destroyed waits in stop() for it).
            to->fireQueued(item.id, args, item.count, item.point);
            target->Release(); // may destroy the owner here: its stop does not wait for us
        } else {
            CreateRequest& r = *item.request;
            ComPtr<IUnknown> made;
            HRESULT hr = CoCreateInstance(r.clsid, nullptr, CLSCTX_ALL, IID_IUnknown, made.putVoid());
            IStream* stream = nullptr;
            if (succeeded(hr)) hr = CoMarshalInterThreadInterfaceInStream(IID_IUnknown, made.get(), &stream);
            std::lock_guard g(r.m);
            r.result = hr;
            if (r.abandoned) {
                if (stream) stream->Release(); // nobody will read it: its object goes
            } else {
                r.stream = stream;
            }
            plat::setEvent(r.done);
        }
    }
    {
        std::lock_guard g(m);
        exited = true;
        queue.clear();
    }
    CoUninitialize();
}

ccEventThread::ccEventThread(ccEventTarget* owner) : state_(std::make_shared<ccEventThreadState>()) {
    state_->owner = owner;
}

ccEventThread::~ccEventThread() { stop(); }

HRESULT ccEventThread::ensureStarted() { return state_->ensureStarted(); }

bool ccEventThread::running() const {
    std::lock_guard g(state_->m);
    return state_->status == ccEventThreadState::Status::running && !state_->exitRequested;
}

bool ccEventThread::onThread() const {
    std::lock_guard g(state_->m);
    return state_->threadId != 0 && state_->threadId == plat::currentThreadId();
}

namespace {
Item fireItem(DISPID id, UINT count, const VARIANT* args, int32_t point) {
    Item item;
    item.kind = Item::fire;
    item.id = id;
    item.count = count > 3 ? 3 : count;
    for (UINT i = 0; i < item.count; ++i) VariantCopy(item.args[i].get(), &args[i]);
    item.point = point;
    return item;
}
} // namespace

bool ccEventThread::postEvent(DISPID id, UINT count, const VARIANT* args, int32_t point) const {
    return state_->post(fireItem(id, count, args, point));
}

bool ccEventPoster::postEvent(DISPID id, UINT count, const VARIANT* args, int32_t point) const {
    return state_->post(fireItem(id, count, args, point));
}

HRESULT ccEventThread::createInApartment(const char16_t* text, IUnknown** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!text) return E_INVALIDARG;
    auto request = std::make_shared<CreateRequest>();
    HRESULT hr = text[0] == u'{' ? CLSIDFromString(text, &request->clsid) : CLSIDFromProgID(text, &request->clsid);
    if (failed(hr)) return hr;
    // Asked from inside one of this thread's own events: the object is made
    // here, in the thread's apartment (waiting for the thread would wait for
    // ourselves).
    if (onThread()) return CoCreateInstance(request->clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(out));
    if (failed(hr = ensureStarted())) return hr;
    Item item;
    item.kind = Item::create;
    item.request = request;
    if (!state_->post(std::move(item))) return E_FAIL;
    DWORD index = 0;
    hr = ccPumpingWait(&request->done, 1, kCreateWaitMs, &index);
    IStream* stream = nullptr;
    HRESULT made = E_FAIL;
    {
        std::lock_guard g(request->m);
        if (failed(hr)) {
            request->abandoned = true; // the thread releases what it makes
            return hr;
        }
        stream = request->stream;
        request->stream = nullptr;
        made = request->result;
    }
    if (!stream) return failed(made) ? made : E_FAIL;
    return CoGetInterfaceAndReleaseStream(stream, IID_IUnknown, reinterpret_cast<void**>(out));
}

void ccEventThread::stop() {
    ccEventThreadState& s = *state_;
    ccThreadID thread;
    {
        std::lock_guard g(s.m);
        s.owner = nullptr;
        // Also without a thread: a library callback still running on a
        // module thread must not start one for an owner that is gone.
        const bool running = s.status == ccEventThreadState::Status::running && !s.exitRequested;
        s.exitRequested = true;
        if (!running) {
            s.queue.clear();
            return;
        }
        s.queue.clear();
        thread = s.thread;
        if (s.threadId == plat::currentThreadId()) {
            // Called from inside an event: the loop ends after this item.
            plat::releaseSemaphore(s.items);
            return;
        }
    }
    plat::releaseSemaphore(s.items);
    // Wait (pumping) until the thread has ended its current item and left.
    if (!thread.isNull()) {
        const plat::Handle h = thread->threadHandle();
        DWORD index = 0;
        while (ccPumpingWait(&h, 1, plat::infinite, &index) == RPC_S_CALLPENDING) {
        }
    }
}

} // namespace vexauto
