// The board's I/O line objects over the simulating module: the collections
// and the process-wide line cache, input edges from the simulator's wires
// through the library's watches, the debounce on the simulator's manual
// clock, output levels and pulses, the members' checks and errors, change
// events, and the release of the cache at process exit. Each test reads the
// board list, so each is a scenario (ctest runs it alone in its process).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <map>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "automation/lines/input_line.h"
#include "automation/lines/line_cache.h"
#include "automation/lines/line_clock.h"
#include "automation/lines/output_line.h"
#include "platform/com/activation/activation.h"
#include "platform/com/activation/load_server.h"
#include "platform/com/client/dispatch_call.h"
#include "platform/com/error/error_info.h"
#include "platform/com/iface/connection.h"
#include "platform/com/iface/enum_variant.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"
#include "platform/thread/thread.h"
#include "platform/text/utf.h"
#include "tests/acq/support/sim_rig.h"
#include "tests/automation/support/event_sink.h"
#include "tests/support/temp_env.h"
#include "vexcore/board.h"
#include "vexcore/ioline.h"

namespace {

using namespace plat::com;
using namespace vexcore;
using autotest::EventRecorder;

constexpr HRESULT hr(uint32_t v) { return static_cast<HRESULT>(v); }
constexpr HRESULT kNotEnabled = hr(0x8004E800);
constexpr HRESULT kCannotEnable = hr(0x8004E801);
constexpr HRESULT kBadIndex = hr(0x8004C180);

// Every output drives the input of its number.
const char* const kWiredRig = "[board 0]\nwire = \"out0 -> in0\", \"out1 -> in1\", \"out2 -> in2\", \"out3 -> in3\"\n";

std::string sim(const std::string& command) { return simrig::simControl(simrig::kSimFile, command); }

// One field of "io info" ("watches", "enabled", ...).
int64_t ioInfo(const std::string& line, const std::string& field) {
    std::istringstream in(sim("io info " + line));
    for (std::string word; in >> word;)
        if (word.rfind(field + "=", 0) == 0) return std::stoll(word.substr(field.size() + 1));
    ADD_FAILURE() << "no " << field << " in io info " << line;
    return -1;
}

struct ErrorSeen {
    std::u16string source, text;
    DWORD context = 0;
};
ErrorSeen takeError() {
    ErrorSeen s;
    ComPtr<IErrorInfo> e;
    if (GetErrorInfo(0, e.put()) != S_OK || !e) return s;
    ComBstr a, b;
    e->GetSource(a.put());
    e->GetDescription(b.put());
    e->GetHelpContext(&s.context);
    s.source = a.view();
    s.text = b.view();
    return s;
}

// What reached a sink: the notification's DISPID, its first argument (the
// changed property for a change; 0 for an edge), the value and the thread.
struct Heard {
    DISPID id;
    int32_t first;
    ComVariant value;
    uint32_t thread;
};

// A sink of one outgoing interface that records what it hears; counted.
class Sink final : public EventSink, public EventRecorder<Heard> {
public:
    explicit Sink(const IID& iid) : EventSink(iid) {}
    std::function<void(const Heard&)> onInvoke;

private:
    void onEvent(DISPID id, const DISPPARAMS* p) override {
        Heard h{id, -1, ComVariant(), plat::currentThreadId()};
        if (p && p->cArgs >= 1) {
            const VARIANT& first = p->rgvarg[p->cArgs - 1]; // arguments arrive last first
            h.first = first.vt == VT_I4 ? first.lVal : -2;
        }
        if (p && p->cArgs == 3) h.value = ComVariant(p->rgvarg[1]);
        if (onInvoke) onInvoke(h);
        add(h);
    }
};
// Advises a new sink of the interface on the object; the sink stays counted.
Sink* advise(IUnknown* object, const IID& iid, std::vector<ComPtr<IDispatch>>& keep) {
    ComPtr<IConnectionPointContainer> cpc;
    EXPECT_EQ(object->QueryInterface(IConnectionPointContainer::iid, cpc.putVoid()), S_OK);
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(cpc->FindConnectionPoint(iid, point.put()), S_OK);
    auto* sink = new Sink(iid);
    keep.emplace_back(static_cast<IDispatch*>(sink));
    DWORD cookie = 0;
    EXPECT_EQ(point->Advise(sink, &cookie), S_OK);
    return sink;
}

ComPtr<IVexFrameGrabber> newBoard(int32_t index = 0) {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"Vexora.VexFrameGrabber2400ds", &clsid), S_OK);
    ComPtr<IVexFrameGrabbers> boards;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IVexFrameGrabbers::iid, boards.putVoid()), S_OK);
    ComPtr<IVexFrameGrabber> board;
    if (boards) {
        EXPECT_EQ(boards->get_Item(index, board.put()), S_OK);
    }
    return board;
}

// A rig of one configuration with board 0's line collections.
struct Rig {
    explicit Rig(const std::string& config = kWiredRig) {
        simrig::useRig(config);
        EXPECT_TRUE(succeeded(loadServer(vexauto::serverModulePath())));
        board = newBoard();
        io = board.as<IVexDiscreteIO>();
        EXPECT_EQ(io->get_InputLines(inputs.put()), S_OK);
        EXPECT_EQ(io->get_OutputLines(outputs.put()), S_OK);
    }
    ComPtr<IVexInputLine> input(int32_t n) {
        ComPtr<IDispatch> d;
        EXPECT_EQ(inputs->get_Item(n, d.put()), S_OK);
        return d.as<IVexInputLine>();
    }
    ComPtr<IVexOutputLine> output(int32_t n) {
        ComPtr<IDispatch> d;
        EXPECT_EQ(outputs->get_Item(n, d.put()), S_OK);
        return d.as<IVexOutputLine>();
    }
    ComPtr<IVexFrameGrabber> board;
    ComPtr<IVexDiscreteIO> io;
    ComPtr<IVexInputLines> inputs;
    ComPtr<IVexOutputLines> outputs;
};

// The line clock of the debounce, moved by the test in step with the
// simulator's manual pulse clock: the clock moves first, then the module's
// pulses that became due end (their edges read the new time).
std::atomic<double> g_nowMs{1000.0};
double testClock() { return g_nowMs.load(); }

struct ManualClock {
    ManualClock() {
        vexauto::ccSetLineClock(&testClock);
        sim("io clock manual");
    }
    ~ManualClock() { vexauto::ccSetLineClock(nullptr); }
    void advance(double ms) {
        g_nowMs.store(g_nowMs.load() + ms);
        sim("io advance " + std::to_string(static_cast<int64_t>(ms)));
    }
};

// Waits (bounded: a hang guard only) until the line's watcher threads have
// taken n edges, so that the clock is not moved under an edge still on its
// way.
void waitEdges(int32_t number, int64_t n) {
    vexauto::ccVexInputLineQVL* line = vexauto::cachedInputLine(0, number);
    ASSERT_NE(line, nullptr);
    for (int i = 0; i < 20000 && line->edgesSeen() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(line->edgesSeen(), n) << "input " << number;
}

// The lines' dispatch forms give each DISPID to one member only, and reach
// the line members, the common object members and the change configuration.
TEST(LineParts, TheDispatchFormsGiveEachDispidToOneMember) {
    const InterfaceDesc* forms[] = {&vexauto::IVexInputLine_Disp::typeDesc(),
                                    &vexauto::IVexOutputLine_Disp::typeDesc()};
    for (const InterfaceDesc* d : forms) {
        SCOPED_TRACE(plat::utf16ToUtf8(d->name));
        std::map<DISPID, std::u16string> byId;
        std::vector<std::u16string> names;
        for (const DispatchEntry& e : d->dispatchMembers) {
            auto [it, fresh] = byId.emplace(e.member->id, e.member->name);
            EXPECT_TRUE(fresh || it->second == e.member->name) << plat::utf16ToUtf8(e.member->name);
            names.push_back(e.member->name);
        }
        for (const char16_t* n : {u"Enabled", u"CanBeEnabled", u"LineNumber", u"Value", u"Tag", u"Clone",
                                  u"SuspendEventDelivery", u"EventDeliverySuspended", u"HasChanged"})
            EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << plat::utf16ToUtf8(n);
    }
}

TEST(Lines, EveryBoardObjectOfABoardHandsOutTheSameTwelveLines) {
    SIMRIG_SCENARIO();
    Rig rig("");
    int32_t n = 0;
    ASSERT_EQ(rig.inputs->get_Count(&n), S_OK);
    EXPECT_EQ(n, 12);
    ASSERT_EQ(rig.outputs->get_Count(&n), S_OK);
    EXPECT_EQ(n, 12);

    // A second collection object has its own board objects; their lines are
    // the cached ones, and a second call gives the same collection.
    ComPtr<IVexDiscreteIO> other = newBoard().as<IVexDiscreteIO>();
    ComPtr<IVexInputLines> otherInputs, again;
    ComPtr<IVexOutputLines> otherOutputs;
    ASSERT_EQ(other->get_InputLines(otherInputs.put()), S_OK);
    ASSERT_EQ(other->get_OutputLines(otherOutputs.put()), S_OK);
    ASSERT_EQ(rig.io->get_InputLines(again.put()), S_OK);
    EXPECT_EQ(again.get(), rig.inputs.get());
    for (int32_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        ComPtr<IDispatch> a, b, c, d;
        ASSERT_EQ(rig.inputs->get_Item(i, a.put()), S_OK);
        ASSERT_EQ(otherInputs->get_Item(i, b.put()), S_OK);
        EXPECT_TRUE(isSameObject(a.get(), b.get()));
        ASSERT_EQ(rig.outputs->get_Item(i, c.put()), S_OK);
        ASSERT_EQ(otherOutputs->get_Item(i, d.put()), S_OK);
        EXPECT_TRUE(isSameObject(c.get(), d.get()));
        EXPECT_FALSE(isSameObject(a.get(), c.get()));
        int32_t number = -1;
        EXPECT_EQ(a.as<IVexInputLine>()->get_LineNumber(&number), S_OK);
        EXPECT_EQ(number, i);
        EXPECT_EQ(c.as<IVexOutputLine>()->get_LineNumber(&number), S_OK);
        EXPECT_EQ(number, i);
        int32_t at = -1;
        EXPECT_EQ(otherInputs->FindItem(a.get(), &at), S_OK);
        EXPECT_EQ(at, i);
        EXPECT_EQ(otherOutputs->FindItem(a.get(), &at), S_OK);
        EXPECT_EQ(at, -1); // an input is not among the outputs
    }
    // Board 1 has lines of its own.
    ComPtr<IVexInputLines> board1Inputs;
    ASSERT_EQ(newBoard(1).as<IVexDiscreteIO>()->get_InputLines(board1Inputs.put()), S_OK);
    ComPtr<IDispatch> first0, first1;
    ASSERT_EQ(rig.inputs->get_Item(0, first0.put()), S_OK);
    ASSERT_EQ(board1Inputs->get_Item(0, first1.put()), S_OK);
    EXPECT_FALSE(isSameObject(first0.get(), first1.get()));

    ComPtr<IDispatch> none;
    EXPECT_EQ(rig.inputs->get_Item(12, none.put()), kBadIndex);
    EXPECT_EQ(rig.outputs->get_Item(-1, none.put()), kBadIndex);
    EXPECT_EQ(takeError().context, static_cast<DWORD>(kBadIndex));

    // The enumerator lists the same objects in number order.
    ComPtr<IUnknown> e;
    ASSERT_EQ(rig.inputs->get__NewEnum(e.put()), S_OK);
    ComPtr<IEnumVARIANT> items = e.as<IEnumVARIANT>();
    ASSERT_TRUE(items);
    for (int32_t i = 0; i < 12; ++i) {
        VARIANT v;
        VariantInit(&v);
        ULONG got = 0;
        ASSERT_EQ(items->Next(1, &v, &got), S_OK);
        ASSERT_EQ(v.vt, VT_DISPATCH);
        ComPtr<IDispatch> item;
        ASSERT_EQ(rig.inputs->get_Item(i, item.put()), S_OK);
        EXPECT_TRUE(isSameObject(v.pdispVal, item.get()));
        VariantClear(&v);
    }
}

TEST(Lines, AOnePortBoardHasEightLinesEachWay) {
    SIMRIG_SCENARIO();
    Rig rig("[board 0]\nports = 1\n");
    int32_t n = 0;
    ASSERT_EQ(rig.inputs->get_Count(&n), S_OK);
    EXPECT_EQ(n, 8);
    ASSERT_EQ(rig.outputs->get_Count(&n), S_OK);
    EXPECT_EQ(n, 8);
}

TEST(Lines, LinesTheConfigurationRefusesAreCachedUnattached) {
    SIMRIG_SCENARIO();
    // The external configuration of a two-port board has inputs 0, 1, 10, 11
    // and outputs 2 to 9.
    vextest::writeFile(std::string(getenv("VEXPLAT_WINDIR")) + "/Pictra.INI",
                       "[VexFrameGrabber2400D #0]\nIOConfig = External\n");
    Rig rig("");
    int32_t n = 0;
    ASSERT_EQ(rig.inputs->get_Count(&n), S_OK);
    EXPECT_EQ(n, 12);
    int32_t number = -1;
    EXPECT_EQ(rig.input(10)->get_LineNumber(&number), S_OK);
    EXPECT_EQ(number, 10);
    EXPECT_EQ(rig.input(2)->get_LineNumber(&number), kNotEnabled);
    ErrorSeen e = takeError();
    EXPECT_EQ(e.context, 0x8004E800u);
    EXPECT_EQ(e.source, u"get_LineNumber");
    EXPECT_EQ(e.text, u"The line is not enabled.");
    // Enabled put reads the state first: not enabled.
    EXPECT_EQ(rig.input(2)->put_Enabled(VARIANT_TRUE), kNotEnabled);
    VARIANT_BOOL b = VARIANT_FALSE;
    EXPECT_EQ(rig.input(2)->get_CanBeEnabled(&b), kCannotEnable);
    EXPECT_EQ(takeError().text, u"The line cannot be enabled.");
    EXPECT_EQ(rig.output(0)->get_CanBeEnabled(&b), kCannotEnable);
    EXPECT_EQ(rig.output(0)->put_Value(VARIANT_TRUE), kNotEnabled);
    EXPECT_EQ(rig.output(2)->get_LineNumber(&number), S_OK);
    // An unattached input takes a trigger mode (it watches nothing).
    EXPECT_EQ(rig.input(2)->put_TriggerMode(3), S_OK);
}

TEST(LineEvents, APulseOnAWiredOutputRaisesARisingThenAFallingEdgeOnTheEventThread) {
    SIMRIG_SCENARIO();
    Rig rig;
    ManualClock clock;
    ComPtr<IVexInputLine> in = rig.input(2);
    ComPtr<IVexOutputLine> out = rig.output(2);
    std::vector<ComPtr<IDispatch>> keep;
    Sink* edges = advise(in.get(), IVexInputLineEvents::iid, keep);
    ASSERT_EQ(in->put_TriggerMode(3), S_OK);
    ASSERT_EQ(in->put_Enabled(VARIANT_TRUE), S_OK);
    EXPECT_EQ(ioInfo("board0.in2", "watches"), 2); // one front per edge

    ASSERT_EQ(out->put_Enabled(VARIANT_TRUE), S_OK);
    ASSERT_EQ(out->put_PulseMode(1), S_OK);
    ASSERT_EQ(out->put_PulseDuration(100.0), S_OK);
    ASSERT_EQ(out->put_Value(VARIANT_TRUE), S_OK);
    EXPECT_EQ(sim("io get board0.out2"), "1"); // high until the pulse ends
    ASSERT_EQ(edges->waitFor(1).size(), 1u);
    waitEdges(2, 1);
    clock.advance(100.0);
    EXPECT_EQ(sim("io get board0.out2"), "0");
    const std::vector<Heard> heard = edges->waitFor(2);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].id, dispid::RisingEdge);
    EXPECT_EQ(heard[1].id, dispid::FallingEdge);
    for (const Heard& h : heard) {
        EXPECT_EQ(h.first, 0);                        // one VT_I4 argument, 0
        EXPECT_NE(h.thread, plat::currentThreadId()); // the line's event thread
        EXPECT_EQ(h.thread, heard[0].thread);
    }

    // Disabling the line ends both watches; enabling it again makes both.
    ASSERT_EQ(in->put_Enabled(VARIANT_FALSE), S_OK);
    EXPECT_EQ(ioInfo("board0.in2", "watches"), 0);
    EXPECT_EQ(ioInfo("board0.in2", "enabled"), 0);
    ASSERT_EQ(in->put_Enabled(VARIANT_TRUE), S_OK);
    EXPECT_EQ(ioInfo("board0.in2", "watches"), 2);
    // Mode 2 watches falling edges only, mode 0 nothing.
    ASSERT_EQ(in->put_TriggerMode(2), S_OK);
    EXPECT_EQ(ioInfo("board0.in2", "watches"), 1);
    vexauto::ccVexInputLineQVL* line = vexauto::cachedInputLine(0, 2);
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->watching(true));
    EXPECT_TRUE(line->watching(false));
    ASSERT_EQ(in->put_TriggerMode(0), S_OK);
    EXPECT_EQ(ioInfo("board0.in2", "watches"), 0);
}

TEST(LineEvents, TriggerModeTwoReportsOnlyFallingEdges) {
    SIMRIG_SCENARIO();
    Rig rig;
    ManualClock clock;
    ComPtr<IVexInputLine> in = rig.input(1);
    std::vector<ComPtr<IDispatch>> keep;
    Sink* edges = advise(in.get(), IVexInputLineEvents::iid, keep);
    ASSERT_EQ(in->put_TriggerMode(2), S_OK);
    ASSERT_EQ(in->put_Enabled(VARIANT_TRUE), S_OK);
    sim("io set board0.out1 1"); // rising: not watched
    clock.advance(100.0);
    sim("io set board0.out1 0"); // falling
    waitEdges(1, 1);
    const std::vector<Heard> heard = edges->waitFor(1);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].id, dispid::FallingEdge);
}

// Two rising edges gapMs apart on a line with a debounce: how many are
// reported. The clock is the test's, moved with the simulator's.
struct DebounceCase {
    double debounceMs;
    double gapMs;
    size_t reported;
};

TEST(LineEvents, TheDebounceDropsEdgesThatComeTooSoonOnTheManualClock) {
    SIMRIG_SCENARIO();
    Rig rig;
    ManualClock clock;
    const DebounceCase cases[] = {
        {50.0, 10.0, 1}, // the default: 10 ms apart give one event
        {50.0, 60.0, 2}, // 60 ms apart give two
        {50.0, 50.0, 1}, // exactly the duration is not more than it
        {0.0, 10.0, 2},  // no debounce
    };
    std::vector<ComPtr<IDispatch>> keep;
    for (int32_t i = 0; i < 4; ++i) {
        const DebounceCase& c = cases[i];
        SCOPED_TRACE(i);
        ComPtr<IVexInputLine> in = rig.input(i);
        Sink* edges = advise(in.get(), IVexInputLineEvents::iid, keep);
        double ms = -1;
        ASSERT_EQ(in->get_DebounceDuration(&ms), S_OK);
        EXPECT_EQ(ms, 50.0);
        ASSERT_EQ(in->put_DebounceDuration(c.debounceMs), S_OK);
        ASSERT_EQ(in->put_TriggerMode(1), S_OK);
        ASSERT_EQ(in->put_Enabled(VARIANT_TRUE), S_OK);
        const std::string out = "board0.out" + std::to_string(i);
        sim("io set " + out + " 1");
        waitEdges(i, 1);
        sim("io set " + out + " 0"); // a falling edge: not watched
        clock.advance(c.gapMs);
        sim("io set " + out + " 1");
        waitEdges(i, 2);
        // A third edge far later is always reported: every event in.
        clock.advance(1000.0);
        sim("io set " + out + " 0");
        sim("io set " + out + " 1");
        waitEdges(i, 3);
        const std::vector<Heard> heard = edges->waitFor(c.reported + 1);
        EXPECT_EQ(heard.size(), c.reported + 1);
        for (const Heard& h : heard) EXPECT_EQ(h.id, dispid::RisingEdge);
    }
}

TEST(Lines, OutputValueSetsOrPulsesByPulseModeAndFiresOnlyWhenTheLevelChanged) {
    SIMRIG_SCENARIO();
    Rig rig;
    ManualClock clock;
    ComPtr<IVexOutputLine> out = rig.output(5);
    std::vector<ComPtr<IDispatch>> keep;
    Sink* changes = advise(out.get(), IVexChangeEvent::iid, keep);
    ASSERT_EQ(out->put_Enabled(VARIANT_TRUE), S_OK);
    ASSERT_EQ(changes->all().size(), 1u); // Enabled changed
    ASSERT_EQ(out->put_Enabled(VARIANT_TRUE), S_OK);
    ASSERT_EQ(changes->all().size(), 1u); // unchanged: no change

    struct Step {
        int32_t mode;
        bool value;
        const char* levelNow;  // at once
        const char* levelLate; // after the pulse duration
        bool fires;
    };
    const Step steps[] = {
        {0, true, "1", "1", true},   // level
        {0, true, "1", "1", false},  // the level was already high
        {1, false, "0", "0", true},  // pulse mode 1: false sets low
        {1, true, "1", "0", true},   // ... true pulses high
        {1, true, "1", "0", true},   // low again before: fires again
        {2, true, "1", "1", true},   // pulse mode 2: true sets high
        {2, false, "0", "1", true},  // ... false pulses low, back high after it
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(i);
        ASSERT_EQ(out->put_PulseMode(s.mode), S_OK);
        const size_t before = changes->all().size();
        ASSERT_EQ(out->put_Value(s.value ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
        EXPECT_EQ(sim("io get board0.out5"), s.levelNow);
        clock.advance(50.0); // the default pulse duration
        EXPECT_EQ(sim("io get board0.out5"), s.levelLate);
        std::vector<Heard> now = changes->all();
        size_t valueChanges = 0;
        for (size_t k = before; k < now.size(); ++k) {
            if (now[k].first != dispid::LineValue) continue;
            ++valueChanges;
            EXPECT_EQ(now[k].value.get()->vt, VT_BOOL);
            EXPECT_EQ(now[k].value.get()->boolVal, s.value ? VARIANT_TRUE : VARIANT_FALSE);
        }
        EXPECT_EQ(valueChanges, s.fires ? 1u : 0u);
    }
    VARIANT_BOOL level = VARIANT_FALSE;
    ASSERT_EQ(out->get_Value(&level), S_OK);
    EXPECT_EQ(level, VARIANT_TRUE);
}

TEST(Lines, ASetOnADisabledOutputIsNotEnabledWithItsMessage) {
    SIMRIG_SCENARIO();
    Rig rig;
    ComPtr<IVexOutputLine> out = rig.output(3);
    ASSERT_EQ(out->put_Enabled(VARIANT_FALSE), S_OK);
    EXPECT_EQ(out->put_Value(VARIANT_TRUE), kNotEnabled);
    const ErrorSeen e = takeError();
    EXPECT_EQ(e.context, 0x8004E800u);
    EXPECT_EQ(e.source, u"put_Value");
    EXPECT_EQ(e.text, u"The line is not enabled.");
    EXPECT_EQ(sim("io get board0.out3"), "0");
}

TEST(Lines, MembersRefuseBadValuesWithTheirMessages) {
    SIMRIG_SCENARIO();
    Rig rig;
    ComPtr<IVexInputLine> in = rig.input(0);
    ComPtr<IVexOutputLine> out = rig.output(0);

    for (int32_t mode : {-1, 0, 1, 2, 3, 4}) {
        VARIANT_BOOL yes = VARIANT_FALSE;
        ASSERT_EQ(in->get_TriggerModeSupported(mode, &yes), S_OK);
        EXPECT_EQ(yes, (mode >= 0 && mode <= 3) ? VARIANT_TRUE : VARIANT_FALSE) << mode;
        ASSERT_EQ(out->get_PulseModeSupported(mode, &yes), S_OK);
        EXPECT_EQ(yes, (mode >= 0 && mode <= 2) ? VARIANT_TRUE : VARIANT_FALSE) << mode;
    }
    EXPECT_EQ(in->get_TriggerModeSupported(1, nullptr), E_POINTER);
    EXPECT_EQ(out->get_PulseModeSupported(1, nullptr), E_POINTER);
    EXPECT_EQ(in->put_TriggerMode(4), E_INVALIDARG);
    EXPECT_EQ(in->put_TriggerMode(-1), E_INVALIDARG);
    EXPECT_EQ(out->put_PulseMode(3), E_INVALIDARG);
    int32_t mode = -1;
    EXPECT_EQ(in->get_TriggerMode(&mode), S_OK);
    EXPECT_EQ(mode, 0);

    struct Bad {
        double ms;
        bool debounce; // else PulseDuration
    };
    const Bad bad[] = {{-1.0, true}, {NAN, true}, {0.0, false}, {-5.0, false}, {NAN, false}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.ms);
        if (b.debounce) {
            EXPECT_EQ(in->put_DebounceDuration(b.ms), E_INVALIDARG);
            const ErrorSeen e = takeError();
            EXPECT_EQ(e.context, 0x80048105u);
            EXPECT_EQ(e.text, u"DebounceDuration must not be less than 0.");
            EXPECT_EQ(e.source, u"put_DebounceDuration");
        } else {
            EXPECT_EQ(out->put_PulseDuration(b.ms), E_INVALIDARG);
            const ErrorSeen e = takeError();
            EXPECT_EQ(e.context, 0x80048104u);
            EXPECT_EQ(e.text, u"PulseDuration must be greater than 0.");
        }
    }
    double ms = 0;
    EXPECT_EQ(in->get_DebounceDuration(&ms), S_OK);
    EXPECT_EQ(ms, 50.0);
    EXPECT_EQ(out->get_PulseDuration(&ms), S_OK);
    EXPECT_EQ(ms, 50.0);
    EXPECT_EQ(in->put_DebounceDuration(0.0), S_OK); // 0 is allowed

    // Clone needs persistence, which a line has not.
    ComPtr<IVexObject> copy;
    EXPECT_EQ(in.as<IVexObject>()->Clone(copy.put()), E_NOINTERFACE);
    EXPECT_EQ(out.as<IVexObject>()->Clone(copy.put()), E_NOINTERFACE);
}

TEST(Lines, ChangesCarryTheirPropertyAndValueAndArriveAfterTheLockIsReleased) {
    SIMRIG_SCENARIO();
    Rig rig;
    ComPtr<IVexInputLine> in = rig.input(4);
    ComPtr<IVexOutputLine> out = rig.output(4);
    std::vector<ComPtr<IDispatch>> keep;
    Sink* inChanges = advise(in.get(), IVexChangeEvent::iid, keep);
    Sink* outChanges = advise(out.get(), IVexChangeEvent::iid, keep);
    // A sink that reads the line from another thread while it handles the
    // change: that thread would wait for ever on a lock still held.
    inChanges->onInvoke = [&](const Heard& h) {
        auto other = std::async(std::launch::async, [&] {
            int32_t m = -1;
            in->get_TriggerMode(&m);
            return m;
        });
        ASSERT_EQ(other.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        if (h.first == dispid::TriggerMode) {
            EXPECT_EQ(other.get(), 3);
        }
    };
    ASSERT_EQ(in->put_TriggerMode(3), S_OK);
    ASSERT_EQ(in->put_TriggerMode(3), S_OK); // unchanged: nothing
    ASSERT_EQ(in->put_DebounceDuration(20.0), S_OK);
    ASSERT_EQ(in->put_DebounceDuration(20.0), S_OK);
    ASSERT_EQ(in->put_Enabled(VARIANT_TRUE), S_OK);
    ASSERT_EQ(out->put_PulseDuration(50.0), S_OK); // unchanged, fires all the same
    ASSERT_EQ(out->put_PulseMode(2), S_OK);
    VARIANT tag;
    VariantInit(&tag);
    tag.vt = VT_I4;
    tag.lVal = 5;
    ASSERT_EQ(out.as<IVexObject>()->put_Tag(tag), S_OK);

    const std::vector<Heard> ins = inChanges->all();
    ASSERT_EQ(ins.size(), 3u);
    EXPECT_EQ(ins[0].first, dispid::TriggerMode);
    EXPECT_EQ(ins[0].value.get()->vt, VT_I4);
    EXPECT_EQ(ins[0].value.get()->lVal, 3);
    EXPECT_EQ(ins[1].first, dispid::DebounceDuration);
    EXPECT_EQ(ins[1].value.get()->vt, VT_R8);
    EXPECT_EQ(ins[1].value.get()->dblVal, 20.0);
    EXPECT_EQ(ins[2].first, dispid::LineEnabled);
    EXPECT_EQ(ins[2].value.get()->vt, VT_BOOL);
    EXPECT_EQ(ins[2].value.get()->boolVal, VARIANT_TRUE);
    for (const Heard& h : ins) EXPECT_EQ(h.id, dispid::ChangeEvent);

    const std::vector<Heard> outs = outChanges->all();
    ASSERT_EQ(outs.size(), 3u);
    EXPECT_EQ(outs[0].first, dispid::PulseDuration);
    EXPECT_EQ(outs[0].value.get()->dblVal, 50.0);
    EXPECT_EQ(outs[1].first, dispid::PulseMode);
    EXPECT_EQ(outs[2].first, dispid::Tag);
    EXPECT_EQ(ioInfo("board0.in4", "watches"), 2);
    ASSERT_EQ(in->put_Enabled(VARIANT_FALSE), S_OK); // the watches end before the test does
}

TEST(Lines, LateBoundClientsReachEveryMemberByName) {
    SIMRIG_SCENARIO();
    Rig rig;
    Dispatch in(rig.input(6).get());
    Dispatch out(rig.output(6).get());
    EXPECT_EQ(toInt32(in.get(u"LineNumber")), 6);
    in.put(u"TriggerMode", 1);
    EXPECT_EQ(toInt32(in.get(u"TriggerMode")), 1);
    in.put(u"DebounceDuration", 5.0);
    EXPECT_EQ(toDouble(in.get(u"DebounceDuration")), 5.0);
    EXPECT_TRUE(toBool(in.get(u"TriggerModeSupported", 3)));
    EXPECT_TRUE(toBool(in.get(u"CanBeEnabled")));
    in.put(u"Tag", 7);
    EXPECT_EQ(toInt32(in.get(u"Tag")), 7);
    EXPECT_EQ(toInt32(in.get(u"EventDeliverySuspended")), 0);
    out.put(u"Enabled", true);
    out.put(u"Value", true);
    EXPECT_EQ(sim("io get board0.out6"), "1");
    EXPECT_TRUE(toBool(out.get(u"Value")));
    EXPECT_EQ(toInt32(out.get(u"PulseMode")), 0);
    EXPECT_FALSE(toBool(in.get(u"Value"))); // nothing drives input 6
    in.put(u"Enabled", false);
}

// Lines have change events, so they answer HasChanged (by name and by its
// DISPID) as every such object does: false once cleared, true after a
// change, and a put stores it.
TEST(Lines, HasChangedByNameAndByDispid) {
    SIMRIG_SCENARIO();
    Rig rig;
    ComPtr<IDispatch> lines[] = {rig.input(7).as<IDispatch>(), rig.output(7).as<IDispatch>()};
    for (ComPtr<IDispatch>& d : lines) {
        OLECHAR name[] = u"HasChanged";
        OLECHAR* names[] = {name};
        DISPID id = 0;
        ASSERT_EQ(d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
        EXPECT_EQ(id, dispid::HasChanged);
        auto read = [&] {
            DISPPARAMS none{nullptr, nullptr, 0, 0};
            VARIANT v;
            VariantInit(&v);
            EXPECT_EQ(d->Invoke(dispid::HasChanged, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr),
                      S_OK);
            EXPECT_EQ(v.vt, VT_BOOL);
            return v.boolVal != 0;
        };
        Dispatch late(d.get());
        late.put(u"HasChanged", false);
        EXPECT_FALSE(read());
        late.put(u"Tag", 3); // a change
        EXPECT_TRUE(read());
        EXPECT_TRUE(toBool(late.get(u"HasChanged")));
        late.put(u"HasChanged", false);
        EXPECT_FALSE(toBool(late.get(u"HasChanged")));
    }
}

TEST(Lines, CreateEventSinkMakesTheObjectOnTheLineEventThread) {
    SIMRIG_SCENARIO();
    Rig rig;
    ComPtr<IVexInputLine> in = rig.input(0);
    ComPtr<IUnknown> made;
    ComBstr progId(u"Vexora.VexStringCollection");
    ASSERT_EQ(in->CreateEventSink(progId.get(), made.put()), S_OK);
    ASSERT_TRUE(made);
    EXPECT_TRUE(made.as<IVexStringCollection>());
    ComBstr nothing(u"Vexora.NoSuchClass");
    EXPECT_NE(in->CreateEventSink(nothing.get(), made.put()), S_OK);
    EXPECT_EQ(in->CreateEventSink(progId.get(), nullptr), E_POINTER);
    EXPECT_EQ(in->AddDotNetSink(), S_OK);
    EXPECT_EQ(in.as<IVexInputLineInternal>()->AddDotNetSink(), S_OK);
}

TEST(Lines, ReleasingTheCacheDisablesEveryLineAndEndsItsWatches) {
    SIMRIG_SCENARIO();
    Rig rig;
    std::vector<ComPtr<IDispatch>> keep;
    for (int32_t i = 0; i < 4; ++i) {
        ComPtr<IVexInputLine> in = rig.input(i);
        advise(in.get(), IVexInputLineEvents::iid, keep);
        ASSERT_EQ(in->put_TriggerMode(3), S_OK);
        ASSERT_EQ(in->put_Enabled(VARIANT_TRUE), S_OK);
        ASSERT_EQ(rig.output(i)->put_Enabled(VARIANT_TRUE), S_OK);
    }
    EXPECT_EQ(ioInfo("board0.in3", "watches"), 2);
    vexauto::releaseLineCache();
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ioInfo("board0.in" + std::to_string(i), "watches"), 0);
        EXPECT_EQ(ioInfo("board0.in" + std::to_string(i), "enabled"), 0);
        EXPECT_EQ(ioInfo("board0.out" + std::to_string(i), "enabled"), 0);
    }
    EXPECT_EQ(vexauto::cachedInputLine(0, 0), nullptr);
    // The objects the collections still hold stay usable.
    ComPtr<IVexInputLine> in = rig.input(0);
    int32_t number = -1;
    EXPECT_EQ(in->get_LineNumber(&number), S_OK);
    EXPECT_EQ(number, 0);
}

// Edges keep coming from another thread while a third one renews the
// watches (Enabled, TriggerMode) and a sink calls back into the line from
// the event thread; then the cache is released while edges still come.
TEST(LinesConcurrency, EdgesWhileWatchesAreRenewedAndTheCacheIsReleased) {
    SIMRIG_SCENARIO();
    Rig rig;
    ComPtr<IVexInputLine> in = rig.input(0);
    std::vector<ComPtr<IDispatch>> keep;
    Sink* edges = advise(in.get(), IVexInputLineEvents::iid, keep);
    std::atomic<int32_t> seenMode{-1};
    edges->onInvoke = [&](const Heard&) {
        int32_t m = -1;
        in->get_TriggerMode(&m); // the line from its own event thread
        seenMode.store(m);
    };
    ASSERT_EQ(in->put_DebounceDuration(0.0), S_OK);
    std::atomic<bool> stop{false};
    std::thread driver([&] {
        while (!stop.load()) {
            sim("io set board0.out0 1");
            sim("io set board0.out0 0");
        }
    });
    std::thread renewer([&] {
        for (int i = 0; i < 200; ++i) {
            in->put_TriggerMode(i % 4);
            in->put_Enabled(i % 3 != 0 ? VARIANT_TRUE : VARIANT_FALSE);
        }
    });
    renewer.join();

    // Both watches again, and one more edge that must arrive.
    ASSERT_EQ(in->put_TriggerMode(3), S_OK);
    ASSERT_EQ(in->put_Enabled(VARIANT_TRUE), S_OK);
    EXPECT_EQ(ioInfo("board0.in0", "watches"), 2);
    const size_t before = edges->all().size();
    ASSERT_GT(edges->waitFor(before + 1).size(), before);

    vexauto::releaseLineCache(); // while the driver still makes edges
    EXPECT_EQ(ioInfo("board0.in0", "watches"), 0);
    EXPECT_EQ(ioInfo("board0.in0", "enabled"), 0);
    stop.store(true);
    driver.join();
    EXPECT_NE(seenMode.load(), -1); // the sink read the line from the event thread
}

// A process that ends with lines enabled and watched, and sinks advised,
// exits cleanly: the cache's release runs at exit, before the library's
// boards go, and ends every watch. The child process does the work; the
// module's trace file shows what happened after the child's last call.
TEST(LinesAtExitConcurrency, AProcessEndingWithWatchedLinesEndsTheWatchesAndExitsCleanly) {
    SIMRIG_SCENARIO();
    const std::string trace = simrig::freshDir("trace") + "/sim.log";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Kept to the end on purpose (reachable, never released): the line
        // objects, their collections and the sinks live while the process ends.
        auto* rig = new Rig(std::string("[module]\ntrace_file = \"") + trace + "\"\n" + kWiredRig);
        static auto* keep = new std::vector<ComPtr<IDispatch>>;
        static Rig* held = rig;
        (void)held;
        bool ok = true;
        for (int32_t i = 0; i < 2; ++i) {
            ComPtr<IVexInputLine> in = rig->input(i);
            advise(in.get(), IVexInputLineEvents::iid, *keep);
            ok &= in->put_TriggerMode(3) == S_OK && in->put_Enabled(VARIANT_TRUE) == S_OK;
            ok &= rig->output(i)->put_Enabled(VARIANT_TRUE) == S_OK;
        }
        sim("io set board0.out0 1"); // an edge on its way while the process ends
        sim("io clock real");        // the child's last call (a mark in the trace)
        const int code = ok && !::testing::Test::HasFailure() ? 0 : 2;
        std::exit(code); // the exit handlers run here
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 0);

    std::ifstream in(trace);
    ASSERT_TRUE(in) << trace;
    std::vector<std::string> after;
    bool marked = false;
    for (std::string line; std::getline(in, line);) {
        if (line.find("control io clock real") != std::string::npos) marked = true;
        else if (marked) after.push_back(line);
    }
    ASSERT_TRUE(marked);
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (const std::string& l : after) n += l.find(what) != std::string::npos;
        return n;
    };
    // Both watches of both inputs end, and every watched or enabled line is
    // disabled, before the module goes.
    EXPECT_EQ(count("board0.in0.69.11 removeWatch"), 2u);
    EXPECT_EQ(count("board0.in1.69.11 removeWatch"), 2u);
    EXPECT_GE(count("board0.in0.69.2 setEnabled 0"), 1u);
    EXPECT_GE(count("board0.out1.69.2 setEnabled 0"), 1u);
    EXPECT_EQ(count("removeWatch"), 4u);
    EXPECT_EQ(count("-> failed"), 0u);
}

} // namespace
