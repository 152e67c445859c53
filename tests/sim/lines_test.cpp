// Discrete I/O lines of the simulating module: counts per model, numbering,
// levels, pulses on the manual and the real clock, semaphore watches
// released once per edge of their kind, wires from outputs to inputs and
// camera ports, refused operations and their errors.
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "platform/sync/handle.h"
#include "platform/sync/objects.h"
#include "platform/sync/wait.h"
#include "tests/sim/sim_fixture.h"

namespace simtest {
namespace {

// A semaphore of the operating-system layer, as the library hands it over.
class Semaphore {
public:
    // Owns one semaphore handle from creation to destruction; with copying deleted below, that
    // handle is closed exactly once, by the destructor.
    Semaphore() : h_(plat::createSemaphore(0, 0x7FFFFFFF).handle) {}
    // Closing here is what TheWatchKeepsItsOwnHandleToTheSemaphore uses to make the caller's
    // handle disappear while a watch on it is still in place.
    ~Semaphore() { plat::closeHandle(h_); }
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;
    OsHandle handle() const { return h_; }
    // Takes every pending release; their number.
    int drain() {
        // Polls with a zero timeout, so it never blocks: it counts successful waits until the
        // first one that does not succeed, and it returns 0 when nothing is pending.
        int n = 0;
        while (plat::waitOne(h_, 0) == plat::waitObject0) ++n;
        return n;
    }
    // Waits (bounded, so a fault fails instead of hanging) for one release.
    bool take() { return plat::waitOne(h_, 20000) == plat::waitObject0; }

private:
    // The caller's handle that is given to addWatch and removeWatch through handle().
    plat::Handle h_;
};

// The helpers query interfaces of board objects from the loaded rig and record failures without
// aborting, so a test can check their results with ASSERT_TRUE.
class SimLines : public SimTest {
protected:
    // This gives an empty Ref when the board does not answer kIdLines, as the counts test expects
    // for some models.
    Ref<ccIModLines> lines(int32_t b) { return query<ccIModLines>(board(b).get(), kIdLines); }

    // Line object `number` of a board (direction 0 output, 1 input), as 69.
    Ref<ccIModLine> line(int32_t b, int32_t direction, int32_t number) {
        auto l = lines(b);
        // A board without lines is a test failure here, but the empty Ref lets the caller stop on
        // its own ASSERT rather than crash.
        if (!l) {
            ADD_FAILURE() << "board " << b << " has no lines";
            return {};
        }
        Ref<ccIUnknown> object;
        // On a refused line the message carries sim().lastError(), so the module's reason shows in
        // the test output.
        Status st = l->line(object.out(), direction, number);
        if (st != kModOk) {
            ADD_FAILURE() << "line " << direction << " " << number << " failed: " << sim().lastError();
            return {};
        }
        return query<ccIModLine>(object.get(), kIdLine);
    }
    // out and in default to board 0; out uses direction 0 and in uses direction 1.
    Ref<ccIModLine> out(int32_t n, int32_t b = 0) { return line(b, 0, n); }
    Ref<ccIModLine> in(int32_t n, int32_t b = 0) { return line(b, 1, n); }

    static int32_t read(Status (ccIModLine::*op)(int32_t*), ccIModLine* l) {
        // v starts at -1, so a getter that returns kModOk without writing its output shows up as
        // -1 instead of a plausible 0 or 1.
        int32_t v = -1;
        EXPECT_EQ((l->*op)(&v), kModOk);
        return v;
    }
    // The calling thread's last error names this class.
    void expectLastError(const std::string& exception) {
        // Matches a substring of the form "exception=<class>" anywhere in the last error text, so
        // other details in that text do not matter.
        EXPECT_NE(sim().lastError().find("exception=" + exception), std::string::npos) << sim().lastError();
    }
};

TEST_F(SimLines, CountsFollowTheModelUnlessConfigured) {
    // answers tells whether the board answers kIdLines at all; the counts are checked only when it
    // does.
    struct Case {
        const char* keys;
        bool answers;
        int32_t inputs, outputs;
    };
    const Case cases[] = {
        {"model = 2400c", true, 0, 1},       {"model = 2400m", true, 0, 1},
        {"model = 2400l", true, 0, 1},       {"model = 2400d\nports = 1", true, 8, 8},
        {"model = 2400d\nports = 3", true, 12, 12}, {"model = 2402", true, 4, 4},
        {"model = 2420", true, 16, 20},      {"model = 3304", true, 16, 16},
        {"model = 3301", true, 16, 16},      {"model = 3300l", true, 8, 8},
        {"model = 3600", true, 8, 8},        {"model = 3700", false, 0, 0},
        {"model = gige", false, 0, 0},       {"model = 1394dcam", false, 0, 0},
        {"model = 2400d\ninputs = 3\noutputs = 0", true, 3, 0},
        {"model = 3700\ninputs = 2", true, 2, 0},
        {"model = 2400d\nomit_ids = 54", false, 0, 0},
    };
    std::string config;
    int i = 0;
    // One [board N] section per case, in table order, so board index i later pairs with cases[i].
    for (const Case& c : cases) config += "[board " + std::to_string(i++) + "]\n" + c.keys + "\n";
    load(config);
    // Every case must be valid, because a single configuration error would fail the load for all
    // boards.
    ASSERT_EQ(sim().configError(), "");
    i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        auto b = board(i++);
        auto l = query<ccIModLines>(b.get(), kIdLines);
        // Models that do not answer, and the omit_ids case, must give an empty Ref. The explicit
        // inputs key gives a 3700 lines even though the bare model has none.
        ASSERT_EQ(static_cast<bool>(l), c.answers);
        if (!l) continue;
        int32_t ins = -1, outs = -1;
        ASSERT_EQ(l->counts(&ins, &outs), kModOk);
        EXPECT_EQ(ins, c.inputs);
        EXPECT_EQ(outs, c.outputs);
    }
}

TEST_F(SimLines, TheDefaultRigsBoardsHaveTwelveLinesEachWay) {
    // With no text, load() builds the default rig: two boards, each with 12 lines in each
    // direction.
    load();
    for (int32_t b : {0, 1}) {
        int32_t ins = -1, outs = -1;
        ASSERT_EQ(lines(b)->counts(&ins, &outs), kModOk);
        EXPECT_EQ(ins, 12);
        EXPECT_EQ(outs, 12);
    }
    // The filter "board0.54.1" matches only board 0's counts call, so board 1's call is not
    // counted and exactly one entry remains.
    EXPECT_EQ(sim().log("board0.54.1"), std::vector<std::string>{"board0.54.1 counts -> inputs 12 outputs 12"});
}

TEST_F(SimLines, NumbersStartAtEightOnBoardsThatAnswer105) {
    // Both boards have eight lines per direction: the 3300l numbers them 8 to 15 and the 2400d
    // with one port numbers them 0 to 7.
    load("[board 0]\nmodel = 3300l\n[board 1]\nmodel = 2400d\nports = 1\n");
    auto b0 = lines(0);
    Ref<ccIUnknown> o;
    for (int32_t direction : {0, 1}) {
        EXPECT_NE(b0->line(o.out(), direction, 7), kModOk) << "below the base";
        // A refused line call leaves the out pointer empty.
        EXPECT_EQ(o.get(), nullptr);
        EXPECT_NE(b0->line(o.out(), direction, 16), kModOk) << "past the last";
        for (int32_t n : {8, 15}) {
            auto l = line(0, direction, n);
            ASSERT_TRUE(l);
            EXPECT_EQ(read(&ccIModLine::lineNumber, l.get()), n);
        }
    }
    EXPECT_EQ(read(&ccIModLine::lineNumber, in(0, 1).get()), 0);
    EXPECT_EQ(read(&ccIModLine::lineNumber, out(7, 1).get()), 7);
    // Number 8 is valid on board 0 but past the last line on board 1, whose numbers start at 0.
    EXPECT_NE(lines(1)->line(o.out(), 0, 8), kModOk);
    EXPECT_NE(lines(1)->line(o.out(), 2, 0), kModOk) << "direction is 0 or 1";
    expectLastError("ccParallelIO::BadParams");
    // A null out pointer is refused, not dereferenced.
    EXPECT_NE(lines(1)->line(nullptr, 0, 0), kModOk);
}

TEST_F(SimLines, OutputsAreSetAndReadBackOnceEnabled) {
    load();
    auto o = out(3);
    // Outputs start disabled but can be enabled. Until they are, setValue and pulse fail with
    // NotEnabled and the level stays 0.
    EXPECT_EQ(read(&ccIModLine::enabled, o.get()), 0);
    EXPECT_EQ(read(&ccIModLine::canBeEnabled, o.get()), 1);
    EXPECT_NE(o->setValue(1), kModOk) << "not enabled yet";
    expectLastError("ccParallelIO::NotEnabled");
    EXPECT_NE(o->pulse(1, 0.0, 0), kModOk);
    expectLastError("ccParallelIO::NotEnabled");
    EXPECT_EQ(read(&ccIModLine::value, o.get()), 0);

    ASSERT_EQ(o->setEnabled(1), kModOk);
    EXPECT_EQ(read(&ccIModLine::enabled, o.get()), 1);
    ASSERT_EQ(o->setValue(1), kModOk);
    EXPECT_EQ(read(&ccIModLine::value, o.get()), 1);
    // A second line object for out3 reads 1, so the level lives in the module's line state, not in
    // the object.
    EXPECT_EQ(read(&ccIModLine::value, out(3).get()), 1) << "the level belongs to the line, not the object";
    EXPECT_EQ(sim().run("io get board0.out3"), "1");
    EXPECT_EQ(read(&ccIModLine::value, out(3, 1).get()), 0) << "the other board's line";
    // Only levels 0 and 1 are accepted.
    EXPECT_NE(o->setValue(2), kModOk);
    expectLastError("ccParallelIO::BadParams");
    ASSERT_EQ(o->setValue(0), kModOk);
    EXPECT_EQ(sim().run("io get board0.out3"), "0");
    // The log keeps refused calls too, with the status, the exception class and the reason, in
    // call order.
    EXPECT_EQ(sim().log("board0.out3.69.6"),
              (std::vector<std::string>{
                  "board0.out3.69.6 setValue 1 -> failed -1 ccParallelIO::NotEnabled: board0.out3 is not enabled",
                  "board0.out3.69.6 setValue 1", "board0.out3.69.6 setValue 2 -> failed -1 ccParallelIO::BadParams: "
                                                 "level 2 (0 or 1)",
                  "board0.out3.69.6 setValue 0"}));

    auto i = in(0);
    ASSERT_EQ(i->setEnabled(1), kModOk);
    // Inputs refuse setValue and pulse even when enabled; only control or wires change their
    // level.
    EXPECT_NE(i->setValue(1), kModOk) << "inputs are driven from outside";
    EXPECT_NE(i->pulse(1, 0.0, 0), kModOk);
}

TEST_F(SimLines, LinesThatCannotBeEnabledRefuseEnabling) {
    // cannot_enable names lines by kind and number; lines not listed, such as out2 and in1, stay
    // enableable.
    load("[board 0]\ncannot_enable = in2, out1\n");
    auto i = in(2);
    EXPECT_EQ(read(&ccIModLine::canBeEnabled, i.get()), 0);
    EXPECT_NE(i->setEnabled(1), kModOk);
    expectLastError("ccParallelIO::CannotEnable");
    EXPECT_EQ(read(&ccIModLine::enabled, i.get()), 0);
    EXPECT_EQ(i->setEnabled(0), kModOk) << "disabling is always allowed";
    EXPECT_NE(out(1)->setEnabled(1), kModOk);
    EXPECT_EQ(read(&ccIModLine::canBeEnabled, out(2).get()), 1);
    EXPECT_EQ(read(&ccIModLine::canBeEnabled, in(1).get()), 1);
    // An enable value other than 0 or 1 is refused.
    EXPECT_NE(out(2)->setEnabled(5), kModOk);
}

TEST_F(SimLines, InputLevelsComeFromConfigurationAndControl) {
    // input_levels sets in0, in1 and in2 in order. Inputs not listed, such as in3, start at 0.
    load("[board 0]\ninput_levels = 1, 0, 1\n");
    EXPECT_EQ(read(&ccIModLine::value, in(0).get()), 1);
    EXPECT_EQ(read(&ccIModLine::value, in(1).get()), 0);
    EXPECT_EQ(read(&ccIModLine::value, in(2).get()), 1);
    EXPECT_EQ(read(&ccIModLine::value, in(3).get()), 0);
    sim().run("io set board0.in1 1");
    EXPECT_EQ(read(&ccIModLine::value, in(1).get()), 1);
    EXPECT_EQ(sim().run("io get board0.in1"), "1");
    // Control drives an output even though it was never enabled, unlike setValue through the line
    // object.
    sim().run("io set board0.out4 1"); // control drives outputs too, enabled or not
    EXPECT_EQ(read(&ccIModLine::value, out(4).get()), 1);
}

TEST_F(SimLines, WatchesAreReleasedOncePerEdgeOfTheirKind) {
    load();
    auto i = in(5);
    Semaphore falling, rising, either, other;
    ASSERT_EQ(i->addWatch(falling.handle(), kEdgeFalling), kModOk);
    ASSERT_EQ(i->addWatch(rising.handle(), kEdgeRising), kModOk);
    ASSERT_EQ(i->addWatch(either.handle(), kEdgeEither), kModOk);
    ASSERT_EQ(in(6)->addWatch(other.handle(), kEdgeEither), kModOk);

    // Trace: set 1 is a rise, a second set 1 is no change, set 0 is a fall, and pulse 1 is a rise
    // plus a fall. That makes 2 rises and 2 falls, so either gets 4.
    sim().run("io set board0.in5 1");
    sim().run("io set board0.in5 1"); // no change, no edge
    sim().run("io set board0.in5 0");
    sim().run("io pulse board0.in5 1"); // both edges at once
    EXPECT_EQ(falling.drain(), 2);
    EXPECT_EQ(rising.drain(), 2);
    EXPECT_EQ(either.drain(), 4);
    EXPECT_EQ(other.drain(), 0) << "another line";
    // releases=8 is the sum over the three watches (2 + 2 + 4); the level is 0 again after the
    // pulse.
    EXPECT_EQ(sim().run("io info board0.in5"),
              "level=0 enabled=0 can_enable=1 watches=3 rises=2 falls=2 releases=8 pulse_pending=0");
    EXPECT_EQ(sim().log("board0.in5 edge").size(), 4u);

    // releaseEdge takes an edge kind; 7 is not one and is refused.
    ASSERT_EQ(i->releaseEdge(kEdgeRising), kModOk);
    EXPECT_NE(i->releaseEdge(7), kModOk);
}

TEST_F(SimLines, RemovedWatchesGetNoFurtherReleases) {
    load();
    auto i = in(0);
    Semaphore a, b;
    ASSERT_EQ(i->addWatch(a.handle(), kEdgeRising), kModOk);
    ASSERT_EQ(i->addWatch(b.handle(), kEdgeRising), kModOk);
    // The same handle and edge pair may be added only once.
    EXPECT_NE(i->addWatch(a.handle(), kEdgeRising), kModOk) << "the same watch twice";
    ASSERT_EQ(i->removeWatch(a.handle(), kEdgeRising), kModOk);
    // A pulse gives a rising edge, so b gets exactly one release and the removed a gets none.
    sim().run("io pulse board0.in0 1");
    EXPECT_EQ(a.drain(), 0);
    EXPECT_EQ(b.drain(), 1);
    // Removing a watch that is gone fails with BadParams.
    EXPECT_NE(i->removeWatch(a.handle(), kEdgeRising), kModOk) << "already removed";
    expectLastError("ccParallelIO::BadParams");
    ASSERT_EQ(i->removeWatch(b.handle(), kEdgeRising), kModOk);
    sim().run("io pulse board0.in0 1");
    EXPECT_EQ(b.drain(), 0);

    // A semaphore that watches one edge is named by its handle alone (the
    // caller's edge may have gone back to none meanwhile); one that watches
    // two edges needs the edge.
    ASSERT_EQ(i->addWatch(a.handle(), kEdgeEither), kModOk);
    ASSERT_EQ(i->addWatch(b.handle(), kEdgeFalling), kModOk);
    ASSERT_EQ(i->addWatch(b.handle(), kEdgeRising), kModOk);
    // a watches one edge, so its handle alone identifies it, even when kEdgeOther is given as the
    // edge.
    ASSERT_EQ(i->removeWatch(a.handle(), kEdgeOther), kModOk);
    EXPECT_NE(i->removeWatch(a.handle(), kEdgeOther), kModOk) << "already removed";
    // b watches both falling and rising, so kEdgeOther cannot pick one and the call is refused.
    EXPECT_NE(i->removeWatch(b.handle(), kEdgeOther), kModOk) << "two watches of b";
    ASSERT_EQ(i->removeWatch(b.handle(), kEdgeRising), kModOk);
    sim().run("io pulse board0.in0 1");
    EXPECT_EQ(a.drain(), 0);
    // The pulse's falling edge reaches b's remaining falling watch, which gives one release.
    EXPECT_EQ(b.drain(), 1) << "the falling watch of b stays";
    // The named edge is rising, but b's only watch is falling. Because b watches one edge again,
    // the handle alone decides and the falling watch is removed.
    ASSERT_EQ(i->removeWatch(b.handle(), kEdgeRising), kModOk) << "b watches one edge again";
    sim().run("io pulse board0.in0 1");
    EXPECT_EQ(b.drain(), 0);
    EXPECT_EQ(sim().run("io info board0.in0").find("watches=0") != std::string::npos, true);
}

TEST_F(SimLines, WatchesNeedASemaphoreAnInputAndASupportedEdge) {
    // edges = rising limits support on this board's inputs to the rising edge alone, so either and
    // other are unsupported too.
    load("[board 0]\nedges = rising\n");
    auto i = in(0);
    Semaphore s;
    struct Edge {
        int32_t edge;
        int32_t supported;
    };
    for (Edge e : {Edge{kEdgeFalling, 0}, Edge{kEdgeRising, 1}, Edge{kEdgeEither, 0}, Edge{kEdgeOther, 0}}) {
        int32_t v = -1;
        ASSERT_EQ(i->edgeSupported(e.edge, &v), kModOk);
        EXPECT_EQ(v, e.supported) << e.edge;
    }
    int32_t v = -1;
    // 0 and 5 are not edge kinds, so the query fails instead of reporting 0.
    EXPECT_NE(i->edgeSupported(0, &v), kModOk);
    EXPECT_NE(i->edgeSupported(5, &v), kModOk);
    // An output answers the query successfully but reports no support, since only inputs take
    // watches.
    ASSERT_EQ(out(0)->edgeSupported(kEdgeRising, &v), kModOk);
    EXPECT_EQ(v, 0) << "outputs are not watched";

    EXPECT_NE(i->addWatch(s.handle(), kEdgeFalling), kModOk);
    EXPECT_NE(i->addWatch(s.handle(), kEdgeOther), kModOk);
    EXPECT_NE(out(0)->addWatch(s.handle(), kEdgeRising), kModOk);
    // Handle 0, a handle value that is not open, and an open handle of another kind (an event) are
    // all refused.
    EXPECT_NE(i->addWatch(0, kEdgeRising), kModOk);
    EXPECT_NE(i->addWatch(s.handle() + 1000, kEdgeRising), kModOk) << "not an open handle";
    plat::Handle event = plat::createEvent(false, false).handle;
    EXPECT_NE(i->addWatch(event, kEdgeRising), kModOk) << "an event is not a semaphore";
    plat::closeHandle(event);
    // The event case, the last refusal, leaves BadParams as the thread's last error.
    expectLastError("ccParallelIO::BadParams");
    // After all the refusals the supported combination still succeeds, so none of them left a
    // partial watch behind.
    EXPECT_EQ(i->addWatch(s.handle(), kEdgeRising), kModOk);
}

TEST_F(SimLines, TheWatchKeepsItsOwnHandleToTheSemaphore) {
    load();
    auto i = in(0);
    auto* s = new Semaphore;
    OsHandle given = s->handle();
    ASSERT_EQ(i->addWatch(given, kEdgeRising), kModOk);
    // The edge below is still logged with one release, so the module holds its own handle to the
    // semaphore.
    delete s; // the caller's handle is gone, the module's duplicate is not
    sim().run("io set board0.in0 1");
    EXPECT_EQ(sim().log("board0.in0 edge rising -> releases 1").size(), 1u);
    // The watch is still named by the caller's original handle value, even though that handle is
    // closed.
    ASSERT_EQ(i->removeWatch(given, kEdgeRising), kModOk);
}

TEST_F(SimLines, APulseOnTheManualClockEndsWhenTheClockPassesItsDuration) {
    load("[board 0]\nwire = \"out0 -> in1\"\n");
    // On the manual clock, time moves only through "io advance", in milliseconds.
    sim().run("io clock manual");
    EXPECT_EQ(sim().run("io clock"), "manual");
    auto o = out(0);
    ASSERT_EQ(o->setEnabled(1), kModOk);
    Semaphore edges;
    ASSERT_EQ(in(1)->addWatch(edges.handle(), kEdgeEither), kModOk);

    // 0.05 s is 50 ms. After advance 49 the output is still high with pulse_pending=1, and one
    // more millisecond reaches 50 and ends it.
    ASSERT_EQ(o->pulse(1, 0.05, 0), kModOk);
    EXPECT_EQ(read(&ccIModLine::value, o.get()), 1);
    // The wire out0 -> in1 copies the output level at once, so the watch on in1 sees the rise now
    // and the fall at the pulse end.
    EXPECT_EQ(read(&ccIModLine::value, in(1).get()), 1);
    EXPECT_EQ(edges.drain(), 1);
    sim().run("io advance 49");
    EXPECT_EQ(read(&ccIModLine::value, o.get()), 1) << "1 ms before the end";
    EXPECT_EQ(edges.drain(), 0);
    EXPECT_NE(sim().run("io info board0.out0").find("pulse_pending=1"), std::string::npos);
    sim().run("io advance 1");
    EXPECT_EQ(read(&ccIModLine::value, o.get()), 0);
    EXPECT_EQ(read(&ccIModLine::value, in(1).get()), 0);
    EXPECT_EQ(edges.drain(), 1);
    EXPECT_EQ(sim().log("board0.out0 pulse end").size(), 1u);

    // A low pulse from high restores high; a zero duration gives both edges at once.
    ASSERT_EQ(o->setValue(1), kModOk);
    EXPECT_EQ(edges.drain(), 1);
    // A low pulse of zero duration from high gives a fall and a rise at once, so the level is back
    // to 1 and the watch gets 2 releases.
    ASSERT_EQ(o->pulse(0, 0.0, 0), kModOk);
    EXPECT_EQ(read(&ccIModLine::value, o.get()), 1);
    EXPECT_EQ(edges.drain(), 2);

    // Setting the level cancels a pending restore.
    ASSERT_EQ(o->pulse(0, 0.01, 0), kModOk);
    // The pulse stays pending, which blocks switching to the real clock, but it no longer restores
    // 1: advancing 20 ms past its 10 ms leaves the level at 0.
    ASSERT_EQ(o->setValue(0), kModOk);
    EXPECT_THROW(sim().run("io clock real"), std::runtime_error) << "a pulse is pending";
    sim().run("io advance 20");
    EXPECT_EQ(read(&ccIModLine::value, o.get()), 0);

    // Negative, NaN and infinite durations are refused, and so is 3601 seconds; each sets
    // BadParams.
    for (double bad : {-1.0, std::nan(""), std::numeric_limits<double>::infinity(), 3601.0}) {
        EXPECT_NE(o->pulse(1, bad, 0), kModOk) << bad;
        expectLastError("ccParallelIO::BadParams");
    }
    EXPECT_NE(o->pulse(3, 0.01, 0), kModOk);
    // The pending pulse ended during the 20 ms advance, so switching clocks now succeeds.
    sim().run("io clock real");
    EXPECT_THROW(sim().run("io advance 1"), std::runtime_error) << "the real clock is not advanced";
}

TEST_F(SimLines, APulseOnTheRealClockEndsOnTheModuleThread) {
    load("[board 0]\nwire = \"out2 -> in3\"\n");
    auto o = out(2);
    ASSERT_EQ(o->setEnabled(1), kModOk);
    Semaphore rising, falling;
    auto i = in(3);
    ASSERT_EQ(i->addWatch(rising.handle(), kEdgeRising), kModOk);
    ASSERT_EQ(i->addWatch(falling.handle(), kEdgeFalling), kModOk);
    // A 5 ms pulse on the real clock. take() waits with a bound for each edge arriving through the
    // wire out2 -> in3.
    ASSERT_EQ(o->pulse(1, 0.005, 0), kModOk);
    EXPECT_TRUE(rising.take());
    EXPECT_TRUE(falling.take());
    EXPECT_EQ(read(&ccIModLine::value, i.get()), 0);
    // The thread that ended the pulse is still counted after the pulse, as one thread.
    EXPECT_EQ(sim().stats()["threads"], 1) << "the pulse thread runs while the rig lives";
}

TEST_F(SimLines, WiresComeFromConfigurationAndControl) {
    load("[board 0]\nwire = \"out0 -> in1\", \"in2 -> port0\", \"out3 -> port1\"\n");
    // The listing keeps the configured order, with one wire per line.
    EXPECT_EQ(sim().run("io wires board0"), "out0 -> in1\nin2 -> port0\nout3 -> port1\n");
    sim().run("io wire board0 out5 -> in6");
    auto o5 = out(5);
    ASSERT_EQ(o5->setEnabled(1), kModOk);
    ASSERT_EQ(o5->setValue(1), kModOk);
    EXPECT_EQ(read(&ccIModLine::value, in(6).get()), 1);
    // in7 is not wired, so it stays 0.
    EXPECT_EQ(read(&ccIModLine::value, in(7).get()), 0);

    // A pulse on the wired input gives one rising edge and one port trigger. The later fall of
    // out3 adds no trigger, so the total stays at 2.
    sim().run("io pulse board0.in2 1");
    EXPECT_EQ(sim().log("board0.port0 hardware trigger from board0.in2").size(), 1u) << "rising edges trigger";
    sim().run("io set board0.out3 1");
    EXPECT_EQ(sim().log("board0.port1 hardware trigger from board0.out3").size(), 1u);
    sim().run("io set board0.out3 0");
    EXPECT_EQ(sim().log("hardware trigger").size(), 2u) << "falling edges do not";

    sim().run("io wire board0 clear");
    EXPECT_EQ(sim().run("io wires board0"), "");
    ASSERT_EQ(o5->setValue(0), kModOk);
    // Clearing removes the connection but does not reset what it drove, so in6 keeps level 1 after
    // out5 goes low.
    EXPECT_EQ(read(&ccIModLine::value, in(6).get()), 1) << "no longer wired";

    // Each malformed or refused control command throws instead of changing the rig.
    for (const char* bad : {"io wire board0 out0 -> out1", "io wire board0 in0 -> in1", "io wire board0 out0 -> port3",
                            "io wire board0 out12 -> in0", "io wire board0 out0 in1", "io wire board9 out0 -> in1",
                            "io set board0.in12 1", "io set board0.in1 2", "io get board0.port0", "io pulse board0.out0",
                            "io frobnicate"})
        EXPECT_THROW(sim().run(bad), std::runtime_error) << bad;
}

TEST_F(SimLines, BadLineKeysAreConfigurationErrors) {
    // Each case is loaded alone. For example, inputs = 2 with three input_levels gives more levels
    // than inputs, and a 3700 has no lines to wire.
    for (const char* keys : {"inputs = 65", "outputs = -1", "input_levels = 0, 2", "inputs = 2\ninput_levels = 1,1,1",
                             "cannot_enable = in99", "cannot_enable = port0", "wire = \"out0 -> out1\"",
                             "wire = \"in0 -> in1\"", "wire = \"out0 -> port3\"", "wire = \"out0 in1\"",
                             "edges = up", "model = 3700\nwire = \"out0 -> in0\""}) {
        SCOPED_TRACE(keys);
        load(std::string("[board 0]\n") + keys + "\n");
        EXPECT_NE(sim().configError(), "");
        expectCountFailsForConfiguration();
        // The rig is dropped before the next load, so no state from a failed configuration carries
        // over.
        root_.reset();
    }
}

TEST_F(SimLines, TheConfigurationToldThroughId80IsKept) {
    load();
    EXPECT_EQ(sim().run("io config board0"), "0");
    // The value set through kIdIOConfig is kept for that board only; board 1 still reports 0.
    ASSERT_EQ(query<ccIModIOConfig>(board(0).get(), kIdIOConfig)->setConfig(12), kModOk);
    EXPECT_EQ(sim().run("io config board0"), "12");
    EXPECT_EQ(sim().run("io config board1"), "0");
}

TEST_F(SimLines, LineObjectsAreFreedAtTheirLastRelease) {
    load();
    {
        auto a = in(0);
        auto b = out(0);
        // "lines" counts live line objects. Leaving the block releases both Refs, and the count
        // drops to 0.
        EXPECT_EQ(sim().stats()["lines"], 2);
    }
    EXPECT_EQ(sim().stats()["lines"], 0);
}

// Edges keep arriving from two threads while watches come and go: once
// removeWatch has returned, its semaphore is never released again.
using SimLinesConcurrency = SimLines;

TEST_F(SimLinesConcurrency, RemoveWatchIsSynchronousWhileEdgesArrive) {
    // Edges reach in0 from two sources at once: setValue on out0 through the wire, and control
    // pulses on in0 itself.
    load("[board 0]\nwire = \"out0 -> in0\"\n");
    auto o = out(0);
    ASSERT_EQ(o->setEnabled(1), kModOk);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> edges{0};
    std::thread fromOutput([&] {
        // Each thread uses its own line object for out0; the level is shared in the module, as
        // OutputsAreSetAndReadBackOnceEnabled shows.
        auto mine = out(0);
        for (int32_t v = 1; !stop; v ^= 1) {
            mine->setValue(v);
            // The counter is bumped only after each call returns, so the main loop can tell when
            // more edges have been produced.
            ++edges;
        }
    });
    std::thread fromControl([&] {
        // The control thread runs its commands through its own vexsim::Control on the module path.
        vexsim::Control control(modulePath());
        for (int v = 1; !stop; v ^= 1) {
            control.run(v ? "io pulse board0.in0 1" : "io pulse board0.in0 0");
            ++edges;
        }
    });
    auto i = in(0);
    for (int round = 0; round < 200; ++round) {
        Semaphore s;
        ASSERT_EQ(i->addWatch(s.handle(), kEdgeEither), kModOk);
        // Waiting for a first release shows the watch is live before it is removed, so the race is
        // really exercised.
        ASSERT_TRUE(s.take()) << "the watch sees the edges";
        ASSERT_EQ(i->removeWatch(s.handle(), kEdgeEither), kModOk);
        // Discards releases from edges that arrived before removeWatch returned.
        s.drain();
        const int64_t after = edges.load();
        while (edges.load() < after + 4) std::this_thread::yield();
        ASSERT_EQ(s.drain(), 0) << "released after removeWatch returned (round " << round << ")";
    }
    stop = true;
    fromOutput.join();
    fromControl.join();
}

} // namespace
} // namespace simtest
