// The threading contract as a client meets it (docs/threading.md names the
// test behind each statement): which thread calls which sink, what a sink may
// do from inside an event, which objects several threads may use at once and
// what the client must keep alive. Tests that read the board list are
// scenarios (ctest runs each alone in its process); the concurrency-labelled
// ones have their own entries in threading/tests.cmake.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "acq/fifo/acq_fifo.h"
#include "acq/fifo/trigger_model.h"
#include "automation/base/com_error.h"
#include "automation/fifo/acq_fifo.h"
#include "platform/com/activation/activation.h"
#include "platform/com/activation/load_server.h"
#include "platform/com/base/guid.h"
#include "platform/com/iface/connection.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"
#include "platform/thread/thread.h"
#include "tests/acq/support/sim_rig.h"
#include "tests/automation/support/test_object.h"
#include "tests/automation/support/event_sink.h"
#include "vexcore/board.h"
#include "vexcore/fifo.h"
#include "vexcore/ioline.h"
#include "vexcore/object.h"

namespace {

using namespace plat::com;
using namespace vexcore;
using autotest::EventRecorder;

// What reached a sink: the notification, its first argument (a ticket, an
// edge's 0, a changed property's DISPID) and the thread.
struct Heard {
    DISPID id;
    int64_t first;
    uint32_t thread;
};

// A counted sink of one outgoing interface; destroyed with its last
// reference (a flag tells when).
class Sink final : public EventSink, public EventRecorder<Heard> {
public:
    explicit Sink(const IID& iid, std::atomic<bool>* destroyed = nullptr) : EventSink(iid), destroyed_(destroyed) {}
    ~Sink() {
        if (destroyed_) destroyed_->store(true);
    }
    std::function<void(const Heard&)> onInvoke;

private:
    void onEvent(DISPID id, const DISPPARAMS* p) override {
        Heard h{id, -1, plat::currentThreadId()};
        if (p && p->cArgs >= 1) {
            const VARIANT& a = p->rgvarg[p->cArgs - 1]; // arguments arrive last first
            h.first = a.vt == VT_UI4 ? static_cast<int64_t>(a.ulVal) : a.lVal;
        }
        if (onInvoke) onInvoke(h);
        add(h);
    }
    std::atomic<bool>* destroyed_;
};
ComPtr<IConnectionPoint> pointOf(IUnknown* object, const IID& iid) {
    ComPtr<IConnectionPointContainer> cpc;
    EXPECT_EQ(object->QueryInterface(IConnectionPointContainer::iid, cpc.putVoid()), S_OK);
    ComPtr<IConnectionPoint> point;
    if (cpc) {
        EXPECT_EQ(cpc->FindConnectionPoint(iid, point.put()), S_OK);
    }
    return point;
}

// Advises a new sink; the returned reference is the client's own.
ComPtr<Sink> advise(IUnknown* object, const IID& iid, DWORD* cookie = nullptr) {
    ComPtr<Sink> sink(new Sink(iid));
    DWORD c = 0;
    EXPECT_EQ(pointOf(object, iid)->Advise(static_cast<IDispatch*>(sink.get()), &c), S_OK);
    if (cookie) *cookie = c;
    return sink;
}

// A sink's log for the events of one kind that outlives any test: an event
// in flight when a FIFO goes is still delivered.
template <class T>
T& forever(T* made) {
    static auto* keep = new std::vector<std::shared_ptr<void>>;
    keep->emplace_back(made, [](void*) {});
    return *made;
}

// Waits (bounded: a hang guard only) for a future; false when it hangs.
template <class T>
bool ready(std::future<T>& f) {
    return f.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
}

// The default rig (or one with a configuration) and board 0.
struct Board {
    explicit Board(const std::string& config = "") {
        simrig::useRig(config);
        EXPECT_TRUE(succeeded(loadServer(vexauto::serverModulePath())));
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(u"Vexora.VexFrameGrabber2400ds", &clsid), S_OK);
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IVexFrameGrabbers::iid, boards.putVoid()),
                  S_OK);
        if (boards) {
            EXPECT_EQ(boards->get_Item(0, board.put()), S_OK);
        }
    }
    ComPtr<IVexAcqFifo> fifo(int32_t port = 0) {
        ComPtr<IVexAcqFifo> f;
        ComBstr name(u"Sim Mono 640x480");
        EXPECT_EQ(board->CreateAcqFifo(name.get(), 1, port, VARIANT_TRUE, f.put()), S_OK);
        return f;
    }
    ComPtr<IVexInputLine> input(int32_t n) {
        ComPtr<IVexInputLines> lines;
        EXPECT_EQ(board.as<IVexDiscreteIO>()->get_InputLines(lines.put()), S_OK);
        ComPtr<IDispatch> d;
        EXPECT_EQ(lines->get_Item(n, d.put()), S_OK);
        return d.as<IVexInputLine>();
    }
    ComPtr<IVexOutputLine> output(int32_t n) {
        ComPtr<IVexOutputLines> lines;
        EXPECT_EQ(board.as<IVexDiscreteIO>()->get_OutputLines(lines.put()), S_OK);
        ComPtr<IDispatch> d;
        EXPECT_EQ(lines->get_Item(n, d.put()), S_OK);
        return d.as<IVexOutputLine>();
    }
    ComPtr<IVexFrameGrabbers> boards;
    ComPtr<IVexFrameGrabber> board;
};

// Every output drives the input of its number.
const char* const kWiredRig = "[board 0]\nwire = \"out0 -> in0\", \"out1 -> in1\", \"out2 -> in2\", \"out3 -> in3\"\n";

std::string sim(const std::string& command) { return simrig::simControl(simrig::kSimFile, command); }

// ---- keeping alive ---------------------------------------------------------

// A point holds its own reference to each sink: the client may let go of
// the sink after Advise; Unadvise releases it.
TEST(Threading, APointKeepsItsSinkUntilUnadvise) {
    ComObject<autotest::CTestChanger>* p = nullptr;
    ASSERT_EQ(ComObject<autotest::CTestChanger>::create(&p), S_OK);
    ComPtr<autotest::ITestChanger> obj = ComPtr<autotest::ITestChanger>::adopt(static_cast<autotest::ITestChanger*>(p));
    std::atomic<bool> destroyed{false};
    DWORD cookie = 0;
    std::atomic<int> heard{0};
    {
        ComPtr<Sink> sink(new Sink(IVexChangeEvent::iid, &destroyed));
        sink->onInvoke = [&](const Heard&) { ++heard; };
        ASSERT_EQ(pointOf(obj.get(), IVexChangeEvent::iid)->Advise(static_cast<IDispatch*>(sink.get()), &cookie), S_OK);
    } // the client's reference goes
    EXPECT_FALSE(destroyed.load());
    ASSERT_EQ(obj->put_Level(3), S_OK);
    EXPECT_EQ(heard.load(), 1);
    ASSERT_EQ(pointOf(obj.get(), IVexChangeEvent::iid)->Unadvise(cookie), S_OK);
    EXPECT_TRUE(destroyed.load());
}

// The line cache keeps every input line: a client that lets go of its line
// still hears its edges (Enabled = false or Unadvise ends them).
TEST(Threading, AnInputLineTheClientReleasedStillDeliversItsEdges) {
    SIMRIG_SCENARIO();
    Board rig(kWiredRig);
    ComPtr<Sink> edges;
    {
        ComPtr<IVexInputLine> in = rig.input(2);
        edges = advise(in.get(), IVexInputLineEvents::iid);
        ASSERT_EQ(in->put_DebounceDuration(0.0), S_OK);
        ASSERT_EQ(in->put_TriggerMode(3), S_OK);
        ASSERT_EQ(in->put_Enabled(VARIANT_TRUE), S_OK);
    }
    sim("io set board0.out2 1");
    const std::vector<Heard> heard = edges->waitFor(1);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].id, dispid::RisingEdge);
    ASSERT_EQ(rig.input(2)->put_Enabled(VARIANT_FALSE), S_OK); // the watches end before the test does
}

// ---- which thread ----------------------------------------------------------

// A FIFO's change event comes on the thread that made the change, before
// the changing member returns, with the change complete: the sink reads the
// new value through the FIFO.
TEST(Threading, AFifoChangeIsHeardOnTheChangingThreadBeforeTheMemberReturns) {
    SIMRIG_SCENARIO();
    Board rig;
    ComPtr<IVexAcqFifo> fifo = rig.fifo();
    ComPtr<Sink> changes = advise(fifo.get(), IVexAcqFifoEvents::iid);
    std::atomic<double> seen{0};
    changes->onInvoke = [&](const Heard&) {
        double ms = 0;
        fifo->get_Timeout(&ms);
        seen.store(ms);
    };
    uint32_t changer = 0;
    size_t heardWhenReturned = 0;
    std::thread([&] {
        changer = plat::currentThreadId();
        ASSERT_EQ(fifo->put_Timeout(1234.0), S_OK);
        heardWhenReturned = changes->all().size();
    }).join();
    EXPECT_EQ(heardWhenReturned, 1u);
    const std::vector<Heard> heard = changes->all();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].id, dispid::ChangeEvent);
    EXPECT_EQ(heard[0].thread, changer);
    EXPECT_EQ(seen.load(), 1234.0);
}

// CreateEventSink makes its object on the object's event thread (the thread
// its events come on), for the FIFO and for the input line. The class is
// the test's own, so its factory sees the thread.
class ThreadFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IClassFactory::iid) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; } // static storage
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        threads.push_back(plat::currentThreadId());
        auto* made = new Sink(IID_IUnknown);
        made->AddRef();
        const HRESULT hr = made->QueryInterface(riid, out);
        made->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
    std::vector<uint32_t> threads; // written on the event threads, read after their waits
};

TEST(Threading, CreateEventSinkMakesTheObjectOnTheObjectsEventThread) {
    SIMRIG_SCENARIO();
    Board rig(kWiredRig);
    static ThreadFactory factory;
    const CLSID clsid = makeGuid("C0DE2F21-5E1A-4C3B-9A2F-6E7D8C9B0A1F");
    DWORD registration = 0;
    ASSERT_EQ(registerClassObject(clsid, u"", &factory, &registration), S_OK);
    ComBstr text(guidToString(clsid));

    // The FIFO: its complete event shows its event thread.
    ComPtr<IVexAcqFifo> fifo = rig.fifo();
    ComPtr<Sink> completes = advise(fifo.get(), IVexAcqCompleteEvent::iid);
    int32_t t = 0;
    ASSERT_EQ(fifo->StartAcquire(&t), S_OK);
    const std::vector<Heard> done = completes->waitFor(1);
    ASSERT_EQ(done.size(), 1u);
    ComPtr<IUnknown> made;
    ASSERT_EQ(fifo->CreateEventSink(text.get(), made.put()), S_OK);
    EXPECT_TRUE(made);
    ASSERT_EQ(factory.threads.size(), 1u);
    EXPECT_EQ(factory.threads[0], done[0].thread);
    EXPECT_NE(factory.threads[0], plat::currentThreadId());

    // Asked from inside one of the FIFO's own events: made at once on that
    // thread (the thread does not wait for itself).
    HRESULT inEvent = E_UNEXPECTED;
    bool madeInEvent = false;
    completes->onInvoke = [&](const Heard&) {
        ComPtr<IUnknown> o;
        inEvent = fifo->CreateEventSink(text.get(), o.put());
        madeInEvent = static_cast<bool>(o);
    };
    ASSERT_EQ(fifo->StartAcquire(&t), S_OK);
    ASSERT_EQ(completes->waitFor(2).size(), 2u);
    completes->onInvoke = nullptr;
    EXPECT_EQ(inEvent, S_OK);
    EXPECT_TRUE(madeInEvent);
    ASSERT_EQ(factory.threads.size(), 2u);
    EXPECT_EQ(factory.threads[1], done[0].thread);
    factory.threads.erase(factory.threads.begin() + 1);

    // The input line: its edge event shows its event thread.
    ComPtr<IVexInputLine> in = rig.input(1);
    ComPtr<Sink> edges = advise(in.get(), IVexInputLineEvents::iid);
    ASSERT_EQ(in->put_TriggerMode(1), S_OK);
    ASSERT_EQ(in->put_Enabled(VARIANT_TRUE), S_OK);
    sim("io set board0.out1 1");
    const std::vector<Heard> edge = edges->waitFor(1);
    ASSERT_EQ(edge.size(), 1u);
    ComPtr<IUnknown> forLine;
    ASSERT_EQ(in->CreateEventSink(text.get(), forLine.put()), S_OK);
    ASSERT_EQ(factory.threads.size(), 2u);
    EXPECT_EQ(factory.threads[1], edge[0].thread);
    EXPECT_NE(factory.threads[1], factory.threads[0]); // the line's own thread, not the FIFO's
    ASSERT_EQ(in->put_Enabled(VARIANT_FALSE), S_OK);
    EXPECT_EQ(CoRevokeClassObject(registration), S_OK);
}

// ---- concurrency -----------------------------------------------------------

// The acquisition events of one FIFO come one at a time on that FIFO's own
// event thread (move-part, complete and overrun sinks never overlap), and
// another FIFO has a thread of its own.
TEST(ThreadingConcurrency, EventsOfOneFifoAreDeliveredOneAtATimeOnItsOwnThread) {
    SIMRIG_SCENARIO();
    Board rig("[fifo]\nqueue_depth = 2\n");
    struct PerFifo {
        ComPtr<IVexAcqFifo> fifo;
        std::vector<ComPtr<Sink>> sinks;
        std::atomic<int> inside{0};
        std::atomic<int> most{0};
        std::mutex m;
        std::set<uint32_t> threads;
    };
    PerFifo& a = forever(new PerFifo);
    PerFifo& b = forever(new PerFifo);
    a.fifo = rig.fifo(0);
    b.fifo = rig.fifo(1);
    for (PerFifo* f : {&a, &b}) {
        for (const IID* iid : {&IVexAcqMovePartEvent::iid, &IVexAcqCompleteEvent::iid, &IVexAcqOverrunEvent::iid,
                               &IVexAcqCompleteEvent::iid}) {
            ComPtr<Sink> s = advise(f->fifo.get(), *iid);
            s->onInvoke = [f](const Heard& h) {
                const int now = ++f->inside;
                int most = f->most.load();
                while (now > most && !f->most.compare_exchange_weak(most, now)) {
                }
                {
                    std::lock_guard g(f->m);
                    f->threads.insert(h.thread);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1)); // room for an overlap
                --f->inside;
            };
            f->sinks.push_back(s);
        }
    }
    // Two client threads start at once, one per FIFO.
    auto starter = [](IVexAcqFifo* fifo) {
        int32_t t = 0;
        for (int i = 0; i < 8; ++i) fifo->StartAcquire(&t);
    };
    std::thread ta(starter, a.fifo.get()), tb(starter, b.fifo.get());
    ta.join();
    tb.join();
    for (PerFifo* f : {&a, &b}) {
        // Every acquisition ends as a complete (two sinks) or an overrun.
        size_t ended = 0;
        for (int i = 0; i < 200 && ended < 8; ++i) {
            ended = f->sinks[1]->all().size() + f->sinks[2]->all().size();
            if (ended < 8) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(ended, 8u);
        EXPECT_EQ(f->most.load(), 1);
        std::lock_guard g(f->m);
        EXPECT_EQ(f->threads.size(), 1u);
        EXPECT_EQ(f->threads.count(plat::currentThreadId()), 0u);
    }
    std::lock_guard ga(a.m), gb(b.m);
    ASSERT_FALSE(a.threads.empty() || b.threads.empty());
    EXPECT_NE(*a.threads.begin(), *b.threads.begin());
}

// An event-driven client completes each acquisition from inside its complete
// event (on the event thread) while another thread keeps starting.
TEST(ThreadingConcurrency, ACompleteSinkCompletesItsTicketWhileAnotherThreadStarts) {
    SIMRIG_SCENARIO();
    Board rig("[fifo]\nqueue_depth = 32\n"); // room for every start: no overruns
    ComPtr<IVexAcqFifo> fifo = rig.fifo();
    struct Log {
        std::mutex m;
        std::vector<int64_t> completed;
        std::vector<HRESULT> results;
    };
    Log& log = forever(new Log);
    ComPtr<Sink> completes = advise(fifo.get(), IVexAcqCompleteEvent::iid);
    IVexAcqFifo* raw = fifo.get();
    completes->onInvoke = [raw, &log](const Heard& h) {
        ComPtr<IDispatch> image;
        int32_t used = 0, trigger = 0;
        const HRESULT hr = raw->CompleteAcquire(static_cast<int32_t>(h.first), &used, &trigger, image.put());
        std::lock_guard g(log.m);
        log.completed.push_back(image ? used : -1);
        log.results.push_back(hr);
    };
    ComPtr<Sink> overruns = advise(fifo.get(), IVexAcqOverrunEvent::iid);
    constexpr int kCount = 24;
    std::thread starter([&] {
        int32_t t = 0;
        for (int i = 0; i < kCount; ++i) EXPECT_EQ(fifo->StartAcquire(&t), S_OK);
    });
    starter.join();
    ASSERT_EQ(completes->waitFor(kCount).size(), static_cast<size_t>(kCount))
        << overruns->all().size() << " overruns";
    std::lock_guard g(log.m);
    ASSERT_EQ(log.completed.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log.results[i], S_OK);
        EXPECT_EQ(log.completed[i], i + 1); // each ticket completed by its own event
    }
}

// A sink may unadvise itself from inside an acquisition event: it hears
// nothing more, and a sink advised later hears the events from then on.
TEST(ThreadingConcurrency, ASinkUnadvisesItselfFromInsideAnAcquisitionEvent) {
    SIMRIG_SCENARIO();
    Board rig;
    ComPtr<IVexAcqFifo> fifo = rig.fifo();
    DWORD cookie = 0;
    ComPtr<Sink> first = advise(fifo.get(), IVexAcqCompleteEvent::iid, &cookie);
    ComPtr<IConnectionPoint> point = pointOf(fifo.get(), IVexAcqCompleteEvent::iid);
    std::atomic<HRESULT> unadvised{E_FAIL};
    std::atomic<bool> once{false};
    first->onInvoke = [&](const Heard&) {
        if (!once.exchange(true)) unadvised.store(point->Unadvise(cookie));
    };
    int32_t t = 0;
    for (int i = 0; i < 4; ++i) ASSERT_EQ(fifo->StartAcquire(&t), S_OK);
    ASSERT_GE(first->waitFor(1).size(), 1u);
    EXPECT_EQ(unadvised.load(), S_OK);
    // The images are there for the client: every start completed.
    for (int32_t ticket = 1; ticket <= 4; ++ticket) {
        ComPtr<IDispatch> image;
        int32_t used = 0, trigger = 0;
        EXPECT_EQ(fifo->CompleteAcquire(ticket, &used, &trigger, image.put()), S_OK) << ticket;
    }
    EXPECT_EQ(first->all().size(), 1u); // nothing after its Unadvise
    // The module may still be calling back for ticket 4 (it calls back after
    // the image is ready): the later sink hears ticket 5 among what comes.
    ComPtr<Sink> later = advise(fifo.get(), IVexAcqCompleteEvent::iid);
    ASSERT_EQ(fifo->StartAcquire(&t), S_OK);
    bool sawFifth = false;
    for (size_t n = 1; n <= 2 && !sawFifth; ++n)
        for (const Heard& h : later->waitFor(n)) sawFifth |= h.first == 5;
    EXPECT_TRUE(sawFifth);
    EXPECT_EQ(first->all().size(), 1u);
}

// The client's release of a FIFO does not wait for a sink that is inside an
// event: the event thread holds the FIFO while it delivers, so the sink goes
// on using it, and the FIFO ends on the event thread once the sink returns.
TEST(ThreadingConcurrency, ReleasingAFifoWhileItsSinkIsInsideAnEventDoesNotWaitForTheSink) {
    SIMRIG_SCENARIO();
    Board rig;
    ComPtr<IVexAcqFifo> fifo = rig.fifo();
    struct Shared {
        std::promise<void> entered;
        std::promise<void> proceed;
        std::atomic<bool> first{true};
        std::atomic<HRESULT> afterRelease{E_FAIL};
        std::atomic<uint32_t> thread{0};
    };
    Shared& s = forever(new Shared);
    std::shared_future<void> proceed = s.proceed.get_future().share();
    ComPtr<Sink> sink = advise(fifo.get(), IVexAcqCompleteEvent::iid);
    IVexAcqFifo* raw = fifo.get();
    sink->onInvoke = [&s, raw, proceed](const Heard& h) {
        if (!s.first.exchange(false)) return;
        s.thread.store(h.thread);
        s.entered.set_value();
        proceed.wait_for(std::chrono::seconds(20)); // hang guard only
        double ms = 0;
        s.afterRelease.store(raw->get_Timeout(&ms)); // the client has let go by now
    };
    int32_t t = 0;
    ASSERT_EQ(fifo->StartAcquire(&t), S_OK);
    std::future<void> entered = s.entered.get_future();
    ASSERT_TRUE(ready(entered));
    // Released on another thread, so that a release that waited would show.
    std::future<void> released = std::async(std::launch::async, [&] { fifo.reset(); });
    EXPECT_TRUE(ready(released));
    s.proceed.set_value();
    // The board goes on making FIFOs that deliver; the sink's event ended
    // with a working FIFO under it.
    ComPtr<IVexAcqFifo> next = rig.fifo();
    ComPtr<Sink> nextSink = advise(next.get(), IVexAcqCompleteEvent::iid);
    ASSERT_EQ(next->StartAcquire(&t), S_OK);
    ASSERT_EQ(nextSink->waitFor(1).size(), 1u);
    for (int i = 0; i < 2000 && s.afterRelease.load() == E_FAIL; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(s.afterRelease.load(), S_OK);
}

// A FIFO released by its client while its event thread works through a
// backlog of acquisition events (a sink slower than the module, then
// unadvised): the event thread counts the FIFO around each event, so the
// client's last release and the thread's per-event release race. The
// thread must never count a FIFO whose count has already reached 0 (its
// own release would destroy it a second time): every FIFO ends once, and
// its library FIFO with it.
TEST(ThreadingConcurrency, AFifoReleasedWhileItsEventThreadWorksThroughABacklogEndsOnce) {
    SIMRIG_SCENARIO();
    Board rig("[fifo]\nframe_rate = 0\nqueue_depth = 64\nfill = none\n");
    const auto fifosLeft = [] {
        const std::string list = sim("fifo list");
        int n = 0;
        for (size_t at = 0; (at = list.find("port=", at)) != std::string::npos; ++at) ++n;
        return n;
    };
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        ComPtr<IVexAcqFifo> fifo = rig.fifo();
        ASSERT_TRUE(fifo);
        DWORD cookie = 0;
        ComPtr<Sink> sink = advise(fifo.get(), IVexAcqCompleteEvent::iid, &cookie);
        sink->onInvoke = [](const Heard&) { std::this_thread::sleep_for(std::chrono::microseconds(200)); };
        ccAcqFifo& lib = vexauto::CVexAcqFifo2400d::fromInterface(fifo.get())->fifo();
        lib.trigger().setModel(ccTriggerModel::freeRunModel());
        ASSERT_GE(sink->waitFor(8).size(), 8u);
        lib.trigger().setEnabled(false);
        ASSERT_EQ(pointOf(fifo.get(), IVexAcqCompleteEvent::iid)->Unadvise(cookie), S_OK);
        fifo.reset(); // the event thread is still delivering the backlog
    }
    for (int i = 0; i < 2000 && fifosLeft() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(fifosLeft(), 0);
}

// Board, collection, line and link camera objects are free-threaded: several
// threads use one board, its lines and its cameras at once, with the common
// members (Tag, Advise/Unadvise), and make FIFOs on different boards at once;
// the thread sanitizer checks the rest.
TEST(ThreadingConcurrency, BoardsAndLinesFromSeveralThreadsAtOnce) {
    SIMRIG_SCENARIO();
    Board rig; // two boards
    ComPtr<IVexInputLine> in = rig.input(3);
    ComPtr<IVexOutputLine> out = rig.output(3);
    ComPtr<Sink> changes = advise(in.get(), IVexChangeEvent::iid);
    // One connection point, advised and unadvised by every thread.
    ComPtr<IConnectionPoint> outPoint = pointOf(out.get(), IVexChangeEvent::iid);
    std::mutex m;
    std::vector<std::string> failures; // "what: code", the calls that did not succeed
    // True when the call succeeded (and the object it gave is there).
    auto ok = [&](const char* what, HRESULT hr, bool present = true) {
        if (hr == S_OK && present) return true;
        std::lock_guard g(m);
        failures.push_back(std::string(what) + ": " + std::to_string(hr));
        return false;
    };
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([&, k] {
            for (int i = 0; i < 50; ++i) {
                int32_t count = 0;
                ok("Count", rig.boards->get_Count(&count));
                ComPtr<IVexFrameGrabber> b;
                HRESULT hr = rig.boards->get_Item(i % 2, b.put());
                if (!ok("Item", hr, static_cast<bool>(b))) continue;
                ComBstr name, serial;
                ok("Name", b->get_Name(name.put()));
                ok("SerialNumber", b->get_SerialNumber(serial.put()));
                ComPtr<IVexStringCollection> formats;
                hr = b->get_AvailableVideoFormats(formats.put());
                ok("AvailableVideoFormats", hr, static_cast<bool>(formats));
                ComPtr<IVexInputLine> other = rig.input(3 + k % 2);
                if (ok("InputLines", S_OK, static_cast<bool>(other))) ok("put_TriggerMode", other->put_TriggerMode((k + i) % 4));
                int32_t mode = -1;
                ok("get_TriggerMode", in->get_TriggerMode(&mode));
                ok("put_DebounceDuration", in->put_DebounceDuration(static_cast<double>(k * 10 + i % 3)));
                ok("put_PulseDuration", out->put_PulseDuration(static_cast<double>(10 + k)));
                double ms = 0;
                ok("get_PulseDuration", out->get_PulseDuration(&ms));
                // Link cameras and their collection.
                ComPtr<IVexLinkCameras> cameras;
                ComPtr<IVexLinkCamera> camera;
                ComBstr device;
                hr = b.as<IVexLinkChannels>()->get_VexLinkCameras(VARIANT_TRUE, cameras.put());
                if (ok("VexLinkCameras", hr, static_cast<bool>(cameras))) {
                    hr = cameras->get_Item(0, camera.put());
                    if (ok("camera Item", hr, static_cast<bool>(camera)))
                        ok("DeviceName", camera->get_DeviceName(device.put()));
                }
                // The common members: Tag, and advising on a shared point.
                VARIANT tag;
                VariantInit(&tag);
                tag.vt = VT_I4;
                tag.lVal = k;
                ok("put_Tag", b.as<IVexObject>()->put_Tag(tag));
                ComVariant back;
                ok("get_Tag", b.as<IVexObject>()->get_Tag(back.get()));
                DWORD cookie = 0;
                ComPtr<Sink> passing(new Sink(IVexChangeEvent::iid));
                if (ok("Advise", outPoint->Advise(static_cast<IDispatch*>(passing.get()), &cookie)))
                    ok("Unadvise", outPoint->Unadvise(cookie));
                // Every thread looks the shared point up again.
                ComPtr<IConnectionPoint> again = pointOf(out.get(), IVexChangeEvent::iid);
                ok("FindConnectionPoint", again ? S_OK : E_FAIL);
                if (i % 10 == 0) {
                    // FIFOs made and let go, two threads on each board.
                    ComPtr<IVexFrameGrabber> own;
                    hr = rig.boards->get_Item(k % 2, own.put());
                    if (ok("Item", hr, static_cast<bool>(own))) {
                        ComBstr format(u"Sim Mono 640x480");
                        ComPtr<IVexAcqFifo> fifo;
                        hr = own->CreateAcqFifo(format.get(), 1, 0, VARIANT_TRUE, fifo.put());
                        ok("CreateAcqFifo", hr, static_cast<bool>(fifo));
                    }
                }
            }
        });
    for (std::thread& th : threads) th.join();
    std::string all;
    for (const std::string& f : failures) all += f + "; ";
    EXPECT_TRUE(failures.empty()) << failures.size() << " failed calls: " << all.substr(0, 2000);
    // The shared input's changes were heard, and it holds one of the modes
    // the threads put.
    EXPECT_FALSE(changes->all().empty());
    int32_t mode = -1;
    ASSERT_EQ(in->get_TriggerMode(&mode), S_OK);
    EXPECT_GE(mode, 0);
    EXPECT_LE(mode, 3);
}

} // namespace
