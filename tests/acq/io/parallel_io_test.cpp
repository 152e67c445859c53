// Line fronts over a board's line table: lookup by number under the
// configuration, front operations, watching with its edge and connection
// rules, and the watcher's passes (one per semaphore release while the line
// is enabled). The lines here are in-test fakes that record the calls.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "acq/io/parallel_io.h"
#include "platform/sync/objects.h"
#include "platform/time/clock.h"

namespace {

// Each call is logged as a string in calls so tests compare sequences; level holds the value, on
// the enabled state (atomic because the watcher thread reads it through enabled()), refusedEdges
// the edges edgeSupported rejects, and watched the handle last given to addWatch so tests can
// release it.
class FakeLine : public cc_IOLine {
public:
    explicit FakeLine(int32_t n) : number(n) {}
    int32_t number;
    bool level = false, canEnable = true;
    std::atomic<bool> on{false}; // read by the watcher thread
    std::vector<int32_t> refusedEdges;
    std::vector<std::string> calls;
    plat::Handle watched = 0;

    // Returns level whatever the enabled state; any enabled check is the front's.
    bool value() override { return level; }
    void setValue(bool v) override {
        level = v;
        calls.push_back(v ? "set 1" : "set 0");
    }
    int32_t lineNumber() override { return number; }
    void setEnabled(bool v) override {
        on = v;
        calls.push_back(v ? "enable" : "disable");
    }
    bool enabled() override { return on; }
    bool canBeEnabled() override { return canEnable; }
    // Level and duration are logged as to_string formats them: pulse(false, 0.25) logs "pulse 0
    // 0.250000"; the third flag is ignored.
    void pulse(bool l, double s, bool) override { calls.push_back("pulse " + std::to_string(l) + " " + std::to_string(s)); }
    // Every edge is supported unless listed in refusedEdges.
    bool edgeSupported(int32_t e) override {
        return std::find(refusedEdges.begin(), refusedEdges.end(), e) == refusedEdges.end();
    }
    void releaseEdge(int32_t e) override { calls.push_back("release " + std::to_string(e)); }
    // Only one handle is kept: a later addWatch overwrites it and removeWatch sets it back to 0.
    void addWatch(plat::Handle h, int32_t e) override {
        watched = h;
        calls.push_back("watch " + std::to_string(e));
    }
    void removeWatch(plat::Handle, int32_t e) override {
        watched = 0;
        calls.push_back("unwatch " + std::to_string(e));
    }
};

// A board face over fake lines: outputs and inputs numbered from base.
class FakePIO : public ccUnknownPIO {
public:
    // Outputs and inputs are both numbered base to base+n-1, so an input and an output share each
    // number; configId decides which numbers the face accepts.
    FakePIO(int32_t base, int32_t outputs, int32_t inputs, int32_t configId) {
        std::vector<std::unique_ptr<cc_IOLine>> outs, ins;
        for (int32_t i = 0; i < outputs; ++i) outs.push_back(std::make_unique<FakeLine>(base + i));
        for (int32_t i = 0; i < inputs; ++i) ins.push_back(std::make_unique<FakeLine>(base + i));
        attach(std::make_unique<cc_IOLineTable>(base, std::move(outs), std::move(ins)), configId, nullptr);
    }
    ~FakePIO() override = default;
    void ensureReady() override {}
    FakeLine& input(int32_t position) { return static_cast<FakeLine&>(*lineTable()->inputs()[position]); }
    FakeLine& output(int32_t position) { return static_cast<FakeLine&>(*lineTable()->outputs()[position]); }
};

TEST(ParallelIO, LinesAreLookedUpByNumberUnderTheConfiguration) {
    // Config 10 accepts inputs 0-1 and outputs 2-7, so the counts come from the configuration, not
    // from the eight lines per side in the table.
    FakePIO pio(0, 8, 8, 10); // single-channel external: inputs 0-1, outputs 2-7
    EXPECT_EQ(pio.numInputs(), 2);
    EXPECT_EQ(pio.numOutputs(), 6);
    EXPECT_EQ(pio.inputLine(1).lineNumber(), 1);
    EXPECT_THROW(pio.inputLine(2), ccParallelIODefs::BadParams);
    EXPECT_EQ(pio.outputLine(7).lineNumber(), 7);
    EXPECT_THROW(pio.outputLine(1), ccParallelIODefs::BadParams);
    // Config 9 accepts inputs 0-7, widening the lookup without rebuilding the table.
    pio.setConfig(*cfIOConfigById(9));
    EXPECT_EQ(pio.numInputs(), 8);
    EXPECT_EQ(pio.inputLine(5).lineNumber(), 5);

    FakePIO based(8, 8, 8, 26); // lines numbered from 8
    EXPECT_EQ(based.inputLine(8).lineNumber(), 8);
    EXPECT_THROW(based.inputLine(7), ccParallelIODefs::BadParams);
    FakePIO shortTable(0, 2, 2, 11); // configuration allows 0-11, the table holds 2
    EXPECT_THROW(shortTable.inputLine(5), ccParallelIODefs::BadParams);
}

TEST(ParallelIO, FrontOperationsReachTheLineOrFailWithoutOne) {
    FakePIO pio(0, 8, 8, 9);
    ccOutputLine out = pio.outputLine(3);
    out.setEnabled(true);
    out.setValue(true);
    EXPECT_TRUE(out.value());
    out.pulse(false, 0.25);
    // Each front call reaches the line unchanged and in order.
    EXPECT_EQ(pio.output(3).calls, (std::vector<std::string>{"enable", "set 1", "pulse 0 0.250000"}));
    // toggle comes from the base line, flipping level from 1 to 0 here; once on is cleared it
    // throws NotEnabled.
    pio.output(3).toggle();
    EXPECT_FALSE(out.value());
    pio.output(3).on = false;
    EXPECT_THROW(pio.output(3).toggle(), ccParallelIODefs::NotEnabled);

    // A default front has no line: reads and writes throw NotEnabled, enabling throws
    // CannotEnable, and watching gives an empty connection instead of throwing.
    ccOutputLine none;
    EXPECT_THROW(none.value(), ccParallelIODefs::NotEnabled);
    EXPECT_THROW(none.setValue(true), ccParallelIODefs::NotEnabled);
    EXPECT_THROW(none.setEnabled(true), ccParallelIODefs::CannotEnable);
    EXPECT_THROW(none.canBeEnabled(), ccParallelIODefs::CannotEnable);
    ccInputLine noInput;
    EXPECT_TRUE(noInput.watch(cfMakeCallback1<const void*>([](const void*) {}), nullptr, 0, 1).empty());
}

TEST(ParallelIO, AFrontWatchesOneEdgeAndARefusedEdgeRestoresTheEnabledState) {
    FakePIO pio(0, 8, 8, 9);
    auto cb = cfMakeCallback1<const void*>([](const void*) {});
    ccInputLine front = pio.inputLine(0);
    // A front's first successful watch fixes its edge, the last argument.
    ccWatchConnection rising = front.watch(cb, nullptr, -1, 1);
    EXPECT_TRUE(rising.connected());
    EXPECT_EQ(front.edge(), 1);
    EXPECT_TRUE(front.watch(cb, nullptr, -1, 0).empty()) << "another edge on the same front";
    // A new front over the same line keeps its own edge, so it may take edge 0.
    ccInputLine second = pio.inputLine(0);
    ccWatchConnection falling = second.watch(cb, nullptr, -1, 0);
    EXPECT_TRUE(falling.connected()) << "a second front watches the other edge";

    FakeLine& line = pio.input(1);
    // The line refuses edge 2, so the watch fails, the line goes back to disabled as it was
    // before, and the front keeps no edge.
    line.refusedEdges = {2};
    ccInputLine third = pio.inputLine(1);
    EXPECT_TRUE(third.watch(cb, nullptr, -1, 2).empty());
    EXPECT_FALSE(line.on) << "the line was disabled before and is again";
    EXPECT_EQ(third.edge(), kEdgeNone);
}

// Connection copies share one count: dropping one copy keeps the watch, and only the last one
// makes the line see unwatch and release once.
TEST(ParallelIO, ConnectionsCountCopiesAndTheLastOneEndsTheWatch) {
    FakePIO pio(0, 8, 8, 9);
    FakeLine& line = pio.input(2);
    auto cb = cfMakeCallback1<const void*>([](const void*) {});
    ccInputLine front = pio.inputLine(2);
    {
        ccWatchConnection first = front.watch(cb, nullptr, -1, 1);
        ASSERT_TRUE(first.connected());
        ccWatchConnection copy = first;
        ccWatchConnection assigned;
        assigned = copy;
        first = ccWatchConnection(); // dropping one copy keeps the watch
        EXPECT_EQ(std::count(line.calls.begin(), line.calls.end(), "release 1"), 0);
        EXPECT_NE(front.front().watcher(), nullptr);
    }
    // Leaving the block destroyed copy and assigned, the last two holders, which ended the watch
    // and cleared the watcher.
    EXPECT_EQ(std::count(line.calls.begin(), line.calls.end(), "unwatch 1"), 1);
    EXPECT_EQ(std::count(line.calls.begin(), line.calls.end(), "release 1"), 1);
    EXPECT_EQ(front.edge(), kEdgeNone);
    EXPECT_EQ(front.front().watcher(), nullptr);

    // A front destroyed first leaves its connections disconnected.
    ccWatchConnection survivor;
    {
        ccInputLine shortLived = pio.inputLine(2);
        survivor = shortLived.watch(cb, nullptr, -1, 0);
        ASSERT_TRUE(survivor.connected());
    }
    // A connection that outlives its front reports disconnected, and dropping it makes no line
    // call.
    EXPECT_FALSE(survivor.connected());
    const size_t callsBefore = line.calls.size();
    survivor = ccWatchConnection();
    EXPECT_EQ(line.calls.size(), callsBefore) << "no line call after the front went";
}

// Two registrations on one front share its edge; dropping one leaves the module watching.
TEST(ParallelIO, TheEdgeStaysFixedUntilTheLastRegistrationOfAFrontEnds) {
    FakePIO pio(0, 8, 8, 9);
    FakeLine& line = pio.input(3);
    auto a = cfMakeCallback1<const void*>([](const void*) {});
    auto b = cfMakeCallback1<const void*>([](const void*) {});
    ccInputLine front = pio.inputLine(3);
    ccWatchConnection first = front.watch(a, nullptr, -1, 1);
    ccWatchConnection second = front.watch(b, nullptr, -1, 1);
    ASSERT_TRUE(first.connected() && second.connected());
    first = ccWatchConnection();
    // The module still watches the rising edge for the second registration:
    // the front keeps that edge and refuses another one.
    EXPECT_EQ(front.edge(), 1);
    EXPECT_EQ(std::count(line.calls.begin(), line.calls.end(), "release 1"), 0);
    EXPECT_TRUE(front.watch(a, nullptr, -1, 0).empty());
    second = ccWatchConnection();
    EXPECT_EQ(std::count(line.calls.begin(), line.calls.end(), "unwatch 1"), 1);
    EXPECT_EQ(std::count(line.calls.begin(), line.calls.end(), "release 1"), 1);
    EXPECT_EQ(front.edge(), kEdgeNone);
}

// Each semaphore release wakes the watcher; while the line is enabled, a wake is one pass that
// calls the callback with the user pointer.
TEST(ParallelIOConcurrency, EachReleaseWhileEnabledGivesOnePass) {
    FakePIO pio(0, 8, 8, 9);
    FakeLine& line = pio.input(0);
    std::atomic<int> calls{0};
    std::atomic<const void*> seen{nullptr};
    int token = 0;
    ccInputLine front = pio.inputLine(0);
    ccWatchConnection c = front.watch(cfMakeCallback1<const void*>([&](const void* user) {
                                          seen = user;
                                          ++calls;
                                      }),
                                      &token, 6, 1);
    ASSERT_TRUE(c.connected());
    ASSERT_NE(line.watched, plat::Handle{0});
    // The callback runs on the watcher thread, so the loop polls passes() until all three releases
    // have been handled.
    for (int i = 0; i < 3; ++i) plat::releaseSemaphore(line.watched, 1);
    while (front.front().watcher()->passes() < 3) plat::sleepMs(1);
    EXPECT_EQ(calls.load(), 3);
    EXPECT_EQ(seen.load(), &token);

    line.on = false; // releases while disabled are consumed without a call
    // wakes counts every wake, including those taken while disabled, so waiting on it proves both
    // releases were consumed with no pass.
    const int64_t woken = front.front().watcher()->wakes();
    plat::releaseSemaphore(line.watched, 2);
    while (front.front().watcher()->wakes() < woken + 2) plat::sleepMs(1);
    EXPECT_EQ(calls.load(), 3);
    line.on = true;
    // Once re-enabled, the next release is a pass again, making four in all.
    plat::releaseSemaphore(line.watched, 1);
    while (front.front().watcher()->passes() < 4) plat::sleepMs(1);
    EXPECT_EQ(calls.load(), 4);
}

} // namespace
