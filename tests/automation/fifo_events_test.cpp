// The FIFO's acquisition events over the simulating module: move-part,
// complete and overrun reach sinks on the FIFO's event thread in the order
// the library reported them; Acquire waits on the callback queues; sinks made
// in the event thread's apartment; teardown from inside an event and while
// the module is mid-callback; the timeout codes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "automation/base/com_error.h"
#include "platform/com/activation/activation.h"
#include "platform/com/activation/load_server.h"
#include "platform/com/error/error_info.h"
#include "platform/com/iface/connection.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"
#include "platform/thread/thread.h"
#include "tests/acq/support/sim_rig.h"
#include "tests/automation/support/event_sink.h"
#include "tests/support/temp_env.h"
#include "vexcore/board.h"
#include "vexcore/fifo.h"
#include "vexcore/image.h"

namespace {

using namespace plat::com;
using namespace vexcore;

constexpr HRESULT hr(uint32_t v) { return static_cast<HRESULT>(v); }

struct Event {
    int kind; // 0 move-part, 1 complete, 2 overrun
    DISPID id;
    VARTYPE ticketType;
    int64_t ticket;
    uint32_t trigger;
    uint32_t thread;
};

// Records the events of one or more points, in order.
class EventLog : public autotest::EventRecorder<Event> {
public:
    // Waits (bounded, a hang guard only) until n events of a kind are in.
    std::vector<Event> waitFor(int kind, size_t n) {
        return waitWhere(n, [kind](const Event& e) { return e.kind == kind; });
    }
    // Waits (bounded) until n events of a kind for tickets other than
    // `except` are in; returns those.
    std::vector<Event> waitForOthers(int kind, size_t n, int64_t except) {
        return waitWhere(n, [kind, except](const Event& e) { return e.kind == kind && e.ticket != except; });
    }
};

// A log that outlives the test: an event already in flight when a test lets
// its FIFO go is still delivered (the event thread counts the FIFO for it).
EventLog& newLog() {
    static auto* logs = new std::vector<std::unique_ptr<EventLog>>;
    logs->push_back(std::make_unique<EventLog>());
    return *logs->back();
}

const IID& eventIid(int kind) {
    static const IID* kinds[3] = {&IVexAcqMovePartEvent::iid, &IVexAcqCompleteEvent::iid, &IVexAcqOverrunEvent::iid};
    return *kinds[kind];
}

class Sink final : public EventSink {
public:
    Sink(int kind, EventLog& log) : EventSink(eventIid(kind)), kind_(kind), log_(log) {}
    std::function<void(const Event&)> onInvoke;

private:
    void onEvent(DISPID id, const DISPPARAMS* p) override {
        Event e{kind_, id, VT_EMPTY, -1, 0, plat::currentThreadId()};
        if (p && p->cArgs == 2) { // arguments arrive last first
            const VARIANT& t = p->rgvarg[1];
            e.ticketType = t.vt;
            e.ticket = t.vt == VT_I4 ? t.lVal : static_cast<int64_t>(t.ulVal);
            e.trigger = p->rgvarg[0].ulVal;
        }
        if (onInvoke) onInvoke(e);
        log_.add(e);
    }
    int kind_;
    EventLog& log_;
};
// The default rig (or one with a configuration), board 0, a FIFO on it.
struct Rig {
    explicit Rig(const std::string& config = "", const char16_t* format = u"Sim Mono 640x480") {
        simrig::useRig(config);
        EXPECT_TRUE(succeeded(loadServer(vexauto::serverModulePath())));
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(u"Vexora.VexFrameGrabber2400ds", &clsid), S_OK);
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IVexFrameGrabbers::iid, boards.putVoid()),
                  S_OK);
        EXPECT_EQ(boards->get_Item(0, board.put()), S_OK);
        fifo = newFifo(format);
    }
    ComPtr<IVexAcqFifo> newFifo(const char16_t* format = u"Sim Mono 640x480") {
        ComPtr<IVexAcqFifo> f;
        ComBstr name(format);
        EXPECT_EQ(board->CreateAcqFifo(name.get(), 1, 0, VARIANT_TRUE, f.put()), S_OK);
        return f;
    }
    ComPtr<IVexFrameGrabbers> boards;
    ComPtr<IVexFrameGrabber> board;
    ComPtr<IVexAcqFifo> fifo;
};

// Advises a new sink of a kind on a FIFO; returns the sink (counted).
ComPtr<IDispatch> advise(IVexAcqFifo* fifo, int kind, EventLog& log, DWORD* cookie = nullptr,
                         Sink** raw = nullptr) {
    static const IID* kinds[3] = {&IVexAcqMovePartEvent::iid, &IVexAcqCompleteEvent::iid,
                                  &IVexAcqOverrunEvent::iid};
    ComPtr<IConnectionPointContainer> cpc = ComPtr<IVexAcqFifo>(fifo).as<IConnectionPointContainer>();
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(cpc->FindConnectionPoint(*kinds[kind], point.put()), S_OK);
    auto* sink = new Sink(kind, log);
    ComPtr<IDispatch> held(static_cast<IDispatch*>(sink));
    DWORD c = 0;
    EXPECT_EQ(point->Advise(held.get(), &c), S_OK);
    if (cookie) *cookie = c;
    if (raw) *raw = sink;
    return held;
}

uint32_t errorContext() {
    ComPtr<IErrorInfo> e;
    if (GetErrorInfo(0, e.put()) != S_OK || !e) return 0;
    DWORD context = 0;
    e->GetHelpContext(&context);
    return context;
}

TEST(FifoEvents, MovePartAndCompleteArriveOnTheEventThreadInTicketOrder) {
    SIMRIG_SCENARIO();
    Rig rig;
    EventLog& log = newLog();
    advise(rig.fifo.get(), 0, log);
    advise(rig.fifo.get(), 1, log);
    int32_t t = 0;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(rig.fifo->StartAcquire(&t), S_OK);
    const std::vector<Event> moves = log.waitFor(0, 3);
    const std::vector<Event> completes = log.waitFor(1, 3);
    ASSERT_EQ(moves.size(), 3u);
    ASSERT_EQ(completes.size(), 3u);
    const uint32_t caller = plat::currentThreadId();
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(moves[i].id, 1);
        EXPECT_EQ(moves[i].ticketType, VT_I4);
        EXPECT_EQ(moves[i].ticket, static_cast<int64_t>(i + 1));
        EXPECT_EQ(completes[i].ticketType, VT_UI4);
        EXPECT_EQ(completes[i].ticket, static_cast<int64_t>(i + 1));
        EXPECT_EQ(completes[i].trigger, moves[i].trigger);
        // One event thread, not the caller's.
        EXPECT_NE(moves[i].thread, caller);
        EXPECT_EQ(moves[i].thread, moves[0].thread);
        EXPECT_EQ(completes[i].thread, moves[0].thread);
    }
    // Each acquisition's move-part comes before its complete.
    const std::vector<Event> all = log.all();
    for (int64_t ticket = 1; ticket <= 3; ++ticket) {
        size_t move = all.size(), complete = all.size();
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i].ticket != ticket) continue;
            if (all[i].kind == 0 && move == all.size()) move = i;
            if (all[i].kind == 1 && complete == all.size()) complete = i;
        }
        EXPECT_LT(move, complete) << "ticket " << ticket;
    }
    // The images are still there for the client.
    ComPtr<IDispatch> image;
    int32_t used = 0, trigger = 0;
    EXPECT_EQ(rig.fifo->CompleteAcquire(2, &used, &trigger, image.put()), S_OK);
    EXPECT_EQ(static_cast<uint32_t>(trigger), completes[1].trigger);
}

TEST(FifoEvents, AnAcquisitionLostToAFullQueueIsAnOverrunEvent) {
    SIMRIG_SCENARIO();
    Rig rig("[fifo]\nqueue_depth = 1\n");
    EventLog& log = newLog();
    advise(rig.fifo.get(), 2, log);
    int32_t t = 0;
    ASSERT_EQ(rig.fifo->StartAcquire(&t), S_OK);
    ASSERT_EQ(rig.fifo->StartAcquire(&t), S_OK); // the queue holds 1 already
    const std::vector<Event> overruns = log.waitFor(2, 1);
    ASSERT_EQ(overruns.size(), 1u);
    EXPECT_EQ(overruns[0].ticketType, VT_UI4);
    EXPECT_EQ(overruns[0].ticket, 2);
    EXPECT_NE(overruns[0].thread, plat::currentThreadId());
}

TEST(FifoEvents, AcquireWithAndWithoutSinks) {
    SIMRIG_SCENARIO();
    Rig rig;
    ComPtr<IDispatch> image;
    int32_t trigger = 0;
    // Without sinks: a start and its completion.
    ASSERT_EQ(rig.fifo->Acquire(&trigger, image.put()), S_OK);
    ASSERT_TRUE(image);
    ComPtr<IVexImage> first = image.as<IVexImage>();
    int32_t stamp = 0;
    ASSERT_EQ(first->GetPixel(0, 0, 0, &stamp), S_OK);
    EXPECT_EQ(stamp, 1); // the ticket in the stamp, without the Acquire mark
    EXPECT_EQ(rig.fifo->Acquire(nullptr, nullptr), E_POINTER);

    // With sinks: Acquire takes the queued records and posts both events.
    EventLog& log = newLog();
    advise(rig.fifo.get(), 0, log);
    advise(rig.fifo.get(), 1, log);
    for (int i = 0; i < 3; ++i) {
        ComPtr<IDispatch> next;
        ASSERT_EQ(rig.fifo->Acquire(&trigger, next.put()), S_OK);
        ASSERT_TRUE(next);
        EXPECT_EQ(next.as<IVexImage>()->GetPixel(0, 0, 0, &stamp), S_OK);
        EXPECT_EQ(stamp, 2 + i);
    }
    // The first acquisition's callbacks may still come now that sinks
    // listen (the module calls back after the image is ready): they are
    // events of ticket 1, never a record for another Acquire.
    const std::vector<Event> moves = log.waitForOthers(0, 3, 1);
    const std::vector<Event> completes = log.waitForOthers(1, 3, 1);
    ASSERT_EQ(moves.size(), 3u);
    ASSERT_EQ(completes.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(moves[i].ticket, static_cast<int64_t>(2 + i));
        EXPECT_EQ(completes[i].ticket, static_cast<int64_t>(2 + i)); // bit 31 cleared
    }
    // The client's own tickets go on after Acquire's.
    int32_t t = 0;
    ASSERT_EQ(rig.fifo->StartAcquire(&t), S_OK);
    EXPECT_EQ(t, 5);
}

TEST(FifoEvents, UnadviseRemovesTheCallbackAndANewSinkHearsFromThen) {
    SIMRIG_SCENARIO();
    Rig rig;
    EventLog& log = newLog();
    DWORD cookie = 0;
    advise(rig.fifo.get(), 1, log, &cookie);
    int32_t t = 0;
    ASSERT_EQ(rig.fifo->StartAcquire(&t), S_OK);
    ASSERT_EQ(log.waitFor(1, 1).size(), 1u);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(rig.fifo.as<IConnectionPointContainer>()->FindConnectionPoint(IVexAcqCompleteEvent::iid, point.put()),
              S_OK);
    ASSERT_EQ(point->Unadvise(cookie), S_OK);
    EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(rig.fifo->StartAcquire(&t), S_OK);
    ComPtr<IDispatch> image;
    int32_t used = 0, trigger = 0;
    ASSERT_EQ(rig.fifo->CompleteAcquire(t, &used, &trigger, image.put()), S_OK);
    // A new sink gets the events from now on (the module may still be
    // calling back for ticket 2); the unadvised one never hears again.
    EventLog& later = newLog();
    advise(rig.fifo.get(), 1, later);
    ASSERT_EQ(rig.fifo->StartAcquire(&t), S_OK);
    later.waitFor(1, 1);
    bool sawThird = false;
    for (size_t i = 0; i < 20 && !sawThird; ++i) {
        for (const Event& e : later.all()) sawThird |= e.ticket == 3;
        if (!sawThird) later.waitFor(1, later.all().size() + 1);
    }
    EXPECT_TRUE(sawThird);
    const std::vector<Event> first = log.all();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].ticket, 1);
}

TEST(FifoEvents, CreateEventSinkMakesTheNamedObject) {
    SIMRIG_SCENARIO();
    Rig rig;
    ComPtr<IUnknown> made;
    ComBstr progId(u"Vexora.VexAcqFifo2400d");
    ASSERT_EQ(rig.fifo->CreateEventSink(progId.get(), made.put()), S_OK);
    ASSERT_TRUE(made);
    ComPtr<IVexAcqFifo> asFifo = made.as<IVexAcqFifo>();
    EXPECT_TRUE(asFifo); // an unbound FIFO, made by programmatic identifier
    CLSID fifoClass{};
    ASSERT_EQ(CLSIDFromProgID(u"Vexora.VexAcqFifo2400d", &fifoClass), S_OK);
    OLECHAR text[40] = {};
    ASSERT_GT(StringFromGUID2(fifoClass, text, 40), 0);
    ComBstr classText(text);
    ComPtr<IUnknown> second;
    EXPECT_EQ(rig.fifo->CreateEventSink(classText.get(), second.put()), S_OK);
    EXPECT_TRUE(second);
    ComBstr unknown(u"Vexora.NoSuchClass");
    ComPtr<IUnknown> none;
    EXPECT_TRUE(failed(rig.fifo->CreateEventSink(unknown.get(), none.put())));
    EXPECT_FALSE(none);
    EXPECT_EQ(rig.fifo->CreateEventSink(nullptr, none.put()), E_INVALIDARG);
    EXPECT_EQ(rig.fifo->CreateEventSink(progId.get(), nullptr), E_POINTER);
}

TEST(FifoEvents, ASinkReleasingTheLastReferenceInsideItsEventEndsCleanly) {
    SIMRIG_SCENARIO();
    Rig rig;
    EventLog& log = newLog();
    Sink* raw = nullptr;
    ComPtr<IDispatch> sink = advise(rig.fifo.get(), 1, log, nullptr, &raw);
    // The sink holds the FIFO's last reference and drops it in its event.
    auto* held = new ComPtr<IVexAcqFifo>(std::move(rig.fifo));
    std::atomic<bool> dropped{false};
    raw->onInvoke = [&](const Event&) {
        if (!dropped.exchange(true)) held->reset();
    };
    int32_t t = 0;
    ASSERT_EQ((*held)->StartAcquire(&t), S_OK);
    ASSERT_EQ(log.waitFor(1, 1).size(), 1u);
    EXPECT_TRUE(dropped.load());
    EXPECT_FALSE(*held);
    delete held;
    // The board goes on making working FIFOs.
    ComPtr<IVexAcqFifo> next = rig.newFifo();
    ASSERT_TRUE(next);
    EventLog& log2 = newLog();
    advise(next.get(), 1, log2);
    ASSERT_EQ(next->StartAcquire(&t), S_OK);
    EXPECT_EQ(log2.waitFor(1, 1).size(), 1u);
}

TEST(FifoEvents, ProcessExitWithAFifoStillAdvised) {
    SIMRIG_SCENARIO();
    // Left alive on purpose: exit stops the event thread and the module.
    static Rig* rig = new Rig;
    static EventLog* log = new EventLog;
    advise(rig->fifo.get(), 0, *log);
    advise(rig->fifo.get(), 1, *log);
    int32_t t = 0;
    for (int i = 0; i < 4; ++i) ASSERT_EQ(rig->fifo->StartAcquire(&t), S_OK);
    EXPECT_EQ(log->waitFor(1, 4).size(), 4u);
}

TEST(FifoEvents, TimeoutCodes) {
    SIMRIG_SCENARIO();
    // A late acquisition completes only after the next one.
    Rig rig("[fifo]\nticket.1 = late\n");
    ASSERT_EQ(rig.fifo->put_Timeout(50), S_OK);
    int32_t t = 0;
    ASSERT_EQ(rig.fifo->StartAcquire(&t), S_OK);
    ComPtr<IDispatch> image;
    int32_t used = 0, trigger = 0;
    // The library's own timeout.
    EXPECT_EQ(rig.fifo->CompleteAcquire(1, &used, &trigger, image.put()), hr(0x8004C002));
    EXPECT_EQ(errorContext(), 0x8004C002u);

}

TEST(FifoEvents, AcquireTimesOutWaitingForItsRecords) {
    SIMRIG_SCENARIO();
    // A pool of three images: while the client holds them, the next
    // acquisition waits for memory and its callbacks do not come.
    vextest::writeFile(std::string(getenv("VEXPLAT_WINDIR")) + "/Pictra.INI",
                       "[VexFrameGrabber]\nAcquisitionPoolSize=1MB\n");
    Rig rig("[fifo]\npool_wait_ms = 20000\n");
    ASSERT_EQ(rig.fifo->put_Timeout(100), S_OK);
    EventLog& log = newLog();
    advise(rig.fifo.get(), 1, log);
    std::vector<ComPtr<IDispatch>> held;
    HRESULT last = S_OK;
    int32_t trigger = 0;
    for (int i = 0; i < 8 && last == S_OK; ++i) {
        ComPtr<IDispatch> image;
        last = rig.fifo->Acquire(&trigger, image.put());
        if (last == S_OK) held.push_back(image);
    }
    ASSERT_EQ(last, hr(0x8004E602)) << "after " << held.size() << " images";
    EXPECT_EQ(errorContext(), 0x8004E602u);
    EXPECT_GE(held.size(), 1u);
    const int32_t timedOut = static_cast<int32_t>(held.size()) + 1;
    // Memory back: the acquisition that timed out completes later; its
    // record is an event, and the next Acquire completes its own.
    held.clear();
    ASSERT_EQ(rig.fifo->put_TimeoutEnabled(VARIANT_FALSE), S_OK);
    ComPtr<IDispatch> image;
    ASSERT_EQ(rig.fifo->Acquire(&trigger, image.put()), S_OK);
    int32_t stamp = 0;
    ASSERT_EQ(image.as<IVexImage>()->GetPixel(0, 0, 0, &stamp), S_OK);
    EXPECT_EQ(stamp, timedOut + 1);
    const std::vector<Event> completes = log.waitFor(1, static_cast<size_t>(timedOut + 1));
    ASSERT_EQ(completes.size(), static_cast<size_t>(timedOut + 1));
    bool sawLate = false;
    std::string tickets;
    for (const Event& e : completes) {
        // Posted as the library reports it: with Acquire's mark.
        sawLate |= e.ticket == (int64_t{timedOut} | 0x80000000);
        tickets += std::to_string(e.ticket) + " ";
    }
    EXPECT_TRUE(sawLate) << tickets;
}

TEST(FifoEventsConcurrency, ReleasedWhileTheModuleIsMidCallback) {
    SIMRIG_SCENARIO();
    Rig rig;
    // An event already in flight when the client lets go is still delivered
    // (the event thread counts the FIFO for it): the sinks' log outlives
    // every FIFO of the test.
    static EventLog* log = new EventLog;
    for (int round = 0; round < 20; ++round) {
        ComPtr<IVexAcqFifo> fifo = rig.newFifo();
        advise(fifo.get(), 0, *log);
        advise(fifo.get(), 1, *log);
        advise(fifo.get(), 2, *log);
        int32_t t = 0;
        for (int i = 0; i < 4; ++i) fifo->StartAcquire(&t);
        // Released at once: callbacks of these acquisitions may be running.
        fifo.reset();
    }
    ComPtr<IVexAcqFifo> last = rig.newFifo();
    ComPtr<IDispatch> image;
    int32_t trigger = 0;
    EXPECT_EQ(last->Acquire(&trigger, image.put()), S_OK);
}

} // namespace
