// Discrete I/O through the library over the simulating module: line tables
// under every configuration, outputs set and read back, pulses seen as two
// edges on a wired input, watch callbacks per edge kind on the watcher
// thread, and watching stopped while edges arrive. Each test is a scenario.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "acq/board/board_classes.h"
#include "acq/io/parallel_io.h"
#include "platform/thread/thread.h"
#include "platform/time/clock.h"
#include "tests/acq/support/sim_rig.h"

namespace {

using simrig::kSimFile;

using simrig::useRig;

std::string sim(const std::string& command) { return simrig::simControl(kSimFile, command); }

ccUnknownPIO& pio(int32_t board) { return dynamic_cast<ccUnknownPIO&>(ccBoard::board(board)); }

// Waits (bounded, so that a fault fails instead of hanging) until done()
// holds; the result of done() at the end.
template <class F>
bool eventually(F done) {
    for (int i = 0; i < 20000 && !done(); ++i) plat::sleepMs(1);
    return done();
}

// A watch that records, on whatever thread runs it, one entry per pass.
struct Recorder {
    std::mutex m;
    std::vector<std::string> entries;
    std::vector<uint32_t> threads;
    std::atomic<int> calls{0};

    ccWatchCallbackPtrh callback(std::string tag, const ccInputLine* levelOf = nullptr) {
        return cfMakeCallback1<const void*>([this, tag, levelOf](const void*) {
            std::string entry = tag;
            if (levelOf != nullptr) entry.append(levelOf->value() ? " 1" : " 0");
            std::lock_guard lock(m);
            entries.push_back(entry);
            threads.push_back(plat::currentThreadId());
            ++calls;
        });
    }
    std::vector<std::string> seen() {
        std::lock_guard lock(m);
        return entries;
    }
};

TEST(SimParallelIO, EveryConfigurationsLineTableReachesTheModulesLines) {
    SIMRIG_SCENARIO();
    // Board 0 presents lines 0-15 in and 0-19 out; board 1 (105) lines 8-15.
    useRig("[board 0]\nname = \"a\"\nmodel = 2420\n[board 1]\nname = \"b\"\nmodel = 3300l\n"
           "[board 2]\nname = \"c\"\nmodel = 2400d\nports = 2\n[board 3]\nname = \"d\"\nmodel = 2400d\nports = 1\n");
    ASSERT_EQ(ccBoard::boardCount(), 4);
    // The default configurations of the 2400d boards reach the module at set-up.
    EXPECT_EQ(pio(2).numInputs(), 12);
    EXPECT_EQ(sim("io config board2"), "11");
    EXPECT_EQ(pio(3).numInputs(), 8);
    EXPECT_EQ(sim("io config board3"), "9");
    // The line tables are made at the deferred set-up, which any operation runs.
    EXPECT_EQ(pio(1).numInputs(), 8);
    EXPECT_EQ(sim("io config board1"), "26");
    EXPECT_EQ(pio(0).numOutputs(), 20);
    EXPECT_EQ(sim("io config board0"), "4");
    ASSERT_NE(pio(1).lineTable(), nullptr);
    ASSERT_NE(pio(0).lineTable(), nullptr);
    EXPECT_EQ(pio(1).lineTable()->base(), 8);
    EXPECT_EQ(pio(0).lineTable()->base(), 0);
    EXPECT_EQ(pio(1).lineTable()->inputs().size(), 8u);
    EXPECT_EQ(pio(0).lineTable()->outputs().size(), 20u);

    for (int32_t id : {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 26, 27, 28}) {
        SCOPED_TRACE("configuration " + std::to_string(id));
        const int32_t b = id >= 26 ? 1 : 0;
        const ccIOConfig* config = cfIOConfigById(id);
        ASSERT_NE(config, nullptr);
        pio(b).setConfig(*config);
        EXPECT_EQ(sim("io config board" + std::to_string(b)), std::to_string(id));
        int32_t inputs = 0, outputs = 0;
        for (int32_t n = -1; n <= 21; ++n) {
            bool inOk = true, outOk = true;
            try { config->checkInput(n); } catch (const ccParallelIODefs::BadParams&) { inOk = false; }
            try { config->checkOutput(n); } catch (const ccParallelIODefs::BadParams&) { outOk = false; }
            if (inOk) {
                EXPECT_EQ(pio(b).inputLine(n).lineNumber(), n) << "input " << n;
                ++inputs;
            } else {
                EXPECT_THROW(pio(b).inputLine(n), ccParallelIODefs::BadParams) << "input " << n;
            }
            if (outOk) {
                EXPECT_EQ(pio(b).outputLine(n).lineNumber(), n) << "output " << n;
                ++outputs;
            } else {
                EXPECT_THROW(pio(b).outputLine(n), ccParallelIODefs::BadParams) << "output " << n;
            }
        }
        EXPECT_EQ(pio(b).numInputs(), inputs);
        EXPECT_EQ(pio(b).numOutputs(), outputs);
    }
    // The light-control configuration has no table at all.
    pio(0).setConfig(*cfIOConfigById(5));
    EXPECT_EQ(sim("io config board0"), "5");
    EXPECT_THROW(pio(0).numInputs(), ccParallelIODefs::Unspecified);
}

TEST(SimParallelIO, AnOutputIsSetAndReadBack) {
    SIMRIG_SCENARIO();
    useRig("");
    ASSERT_EQ(ccBoard::boardCount(), 2);
    ccOutputLine out = pio(0).outputLine(2);
    EXPECT_TRUE(out.canBeEnabled());
    out.setEnabled(true);
    EXPECT_TRUE(out.enabled());
    out.setValue(true);
    EXPECT_TRUE(out.value());
    EXPECT_EQ(sim("io get board0.out2"), "1");
    EXPECT_EQ(sim("io get board1.out2"), "0") << "the other board";
    EXPECT_TRUE(pio(0).outputLine(2).value()) << "a second front reads the same line";
    out.setValue(false);
    EXPECT_FALSE(out.value());
    EXPECT_EQ(sim("io get board0.out2"), "0");
    EXPECT_EQ(simrig::simControl(kSimFile, "log count board0.out2.69.6 setValue"), "2");
    // An input's level comes from outside.
    sim("io set board0.in4 1");
    EXPECT_TRUE(pio(0).inputLine(4).value());
}

TEST(SimParallelIO, ALineUsedBeforeItIsEnabledGivesNotEnabled) {
    SIMRIG_SCENARIO();
    useRig("[board 0]\nmodel = 2400d\ncannot_enable = out5\n");
    ASSERT_EQ(ccBoard::boardCount(), 1);
    ccOutputLine out = pio(0).outputLine(3);
    EXPECT_FALSE(out.enabled());
    EXPECT_THROW(out.toggle(), ccParallelIODefs::NotEnabled);
    EXPECT_THROW(out.setValue(true), ccParallelIODefs::NotEnabled);
    EXPECT_THROW(out.pulse(true, 0.01), ccParallelIODefs::NotEnabled);
    EXPECT_EQ(sim("io get board0.out3"), "0") << "nothing was driven";
    out.setEnabled(true);
    out.toggle();
    EXPECT_TRUE(out.value());

    ccOutputLine locked = pio(0).outputLine(5);
    EXPECT_FALSE(locked.canBeEnabled());
    EXPECT_THROW(locked.setEnabled(true), ccParallelIODefs::CannotEnable);
    EXPECT_FALSE(locked.enabled());
}

TEST(SimParallelIO, APulseIsSeenAsTwoEdgesOnAWiredInput) {
    SIMRIG_SCENARIO();
    useRig("[board 0]\nmodel = 2400d\nwire = \"out0 -> in1\"\n");
    ASSERT_EQ(ccBoard::boardCount(), 1);
    sim("io clock manual");
    ccOutputLine out = pio(0).outputLine(0);
    out.setEnabled(true);
    ccInputLine in = pio(0).inputLine(1);
    Recorder rec;
    ccWatchConnection c = in.watch(rec.callback("edge", &in), nullptr, 6, 2);
    ASSERT_TRUE(c.connected());
    const ccInputLineWatcher* w = in.front().watcher();

    out.pulse(true, 0.05);
    ASSERT_TRUE(eventually([&] { return w->passes() == 1; }));
    sim("io advance 50");
    ASSERT_TRUE(eventually([&] { return w->passes() == 2; }));
    EXPECT_EQ(rec.seen(), (std::vector<std::string>{"edge 1", "edge 0"}));
    EXPECT_FALSE(out.value()) << "the pulse ended";
    EXPECT_EQ(w->wakes(), 2);
}

TEST(SimParallelIO, EdgesOfEachKindReachTheirCallbacksInOrderOnTheWatcherThread) {
    SIMRIG_SCENARIO();
    useRig("");
    ASSERT_EQ(ccBoard::boardCount(), 2);
    // Independent fronts on one line: one per edge kind, and one for either
    // edge with two callbacks.
    ccInputLine rising = pio(0).inputLine(3), falling = pio(0).inputLine(3), both = pio(0).inputLine(3);
    Recorder r, f, b;
    ccWatchConnection cr = rising.watch(r.callback("rising"), nullptr, 6, 1);
    ccWatchConnection cf = falling.watch(f.callback("falling"), nullptr, 6, 0);
    ccWatchConnection cb1 = both.watch(b.callback("first"), nullptr, 6, 2);
    ccWatchConnection cb2 = both.watch(b.callback("second"), nullptr, 6, 2);
    ASSERT_TRUE(cr.connected() && cf.connected() && cb1.connected() && cb2.connected());
    EXPECT_EQ(sim("io info board0.in3").find("watches=3") != std::string::npos, true) << "one semaphore per front";

    sim("io set board0.in3 1");
    ASSERT_TRUE(eventually([&] { return r.calls == 1 && b.calls == 2; }));
    EXPECT_EQ(f.calls, 0);
    sim("io set board0.in3 0");
    ASSERT_TRUE(eventually([&] { return f.calls == 1 && b.calls == 4; }));
    sim("io set board0.in3 1");
    ASSERT_TRUE(eventually([&] { return r.calls == 2 && b.calls == 6; }));
    EXPECT_EQ(f.calls, 1);
    EXPECT_EQ(b.seen(), (std::vector<std::string>{"first", "second", "first", "second", "first", "second"}));

    // Every pass of a front runs on that front's own watcher thread.
    const auto self = plat::currentThreadId();
    for (Recorder* rec : {&r, &f, &b}) {
        std::lock_guard lock(rec->m);
        ASSERT_FALSE(rec->threads.empty());
        for (auto t : rec->threads) {
            EXPECT_EQ(t, rec->threads.front());
            EXPECT_NE(t, self);
        }
    }
    EXPECT_NE(r.threads.front(), f.threads.front());
    EXPECT_NE(r.threads.front(), b.threads.front());
}

TEST(SimParallelIO, ThreeReleasesGiveThreeCallbackPasses) {
    SIMRIG_SCENARIO();
    useRig("");
    ASSERT_EQ(ccBoard::boardCount(), 2);
    ccInputLine in = pio(1).inputLine(0);
    Recorder rec;
    int token = 0;
    std::atomic<const void*> user{nullptr};
    ccWatchConnection c = in.watch(cfMakeCallback1<const void*>([&](const void* u) {
                                       user = u;
                                       ++rec.calls;
                                   }),
                                   &token, 6, 2);
    ASSERT_TRUE(c.connected());
    sim("io set board1.in0 1");
    sim("io set board1.in0 0");
    sim("io set board1.in0 1");
    const ccInputLineWatcher* w = in.front().watcher();
    ASSERT_TRUE(eventually([&] { return w->wakes() == 3; }));
    EXPECT_EQ(rec.calls, 3);
    EXPECT_EQ(w->passes(), 3);
    EXPECT_EQ(user.load(), &token);
    EXPECT_NE(sim("io info board1.in0").find("releases=3"), std::string::npos);

    // Releases while the line is disabled are taken without a call.
    in.setEnabled(false);
    sim("io pulse board1.in0 0");
    ASSERT_TRUE(eventually([&] { return w->wakes() == 5; }));
    EXPECT_EQ(rec.calls, 3);
}

TEST(SimParallelIO, EndingTheLastWatchRemovesItFromTheModule) {
    SIMRIG_SCENARIO();
    useRig("");
    ASSERT_EQ(ccBoard::boardCount(), 2);
    ccInputLine in = pio(0).inputLine(7);
    Recorder rec;
    {
        ccWatchConnection c = in.watch(rec.callback("edge"), nullptr, 6, 1);
        ASSERT_TRUE(c.connected());
        EXPECT_NE(sim("io info board0.in7").find("watches=1"), std::string::npos);
    }
    EXPECT_NE(sim("io info board0.in7").find("watches=0"), std::string::npos);
    EXPECT_EQ(simrig::simControl(kSimFile, "log count board0.in7.69.11 removeWatch"), "1");
    EXPECT_EQ(simrig::simControl(kSimFile, "log count board0.in7.69.9 releaseEdge rising"), "1");
    sim("io pulse board0.in7 1");
    EXPECT_EQ(rec.calls, 0);
    EXPECT_NE(sim("io info board0.in7").find("releases=0"), std::string::npos);
}

TEST(SimParallelIO, AWatchEndsCleanlyWhenOneOfItsRegistrationsEndsOrTheModuleFails) {
    SIMRIG_SCENARIO();
    useRig("");
    ASSERT_EQ(ccBoard::boardCount(), 2);
    Recorder rec;
    {
        // The first of two registrations ends: the front keeps its edge while
        // the watch lives; the last one removes the watch.
        ccInputLine in = pio(0).inputLine(1);
        ccWatchConnection first = in.watch(rec.callback("first"), nullptr, 6, 1);
        ccWatchConnection second = in.watch(rec.callback("second"), nullptr, 6, 1);
        ASSERT_TRUE(first.connected() && second.connected());
        first = ccWatchConnection();
        EXPECT_EQ(in.edge(), 1);
        sim("io set board0.in1 1");
        ASSERT_TRUE(eventually([&] { return rec.calls == 1; }));
        EXPECT_EQ(rec.seen(), std::vector<std::string>{"second"});
    }
    EXPECT_NE(sim("io info board0.in1").find("watches=0"), std::string::npos);

    // The module refuses to end the watch: the front still stops its watcher.
    ccInputLine in = pio(0).inputLine(2);
    {
        ccWatchConnection c = in.watch(rec.callback("refused"), nullptr, 6, 2);
        ASSERT_TRUE(c.connected());
        sim("fault add board0.in2.69.11");
        sim("fault add board0.in2.69.9");
    }
    EXPECT_EQ(in.front().watcher(), nullptr);
    EXPECT_EQ(in.edge(), kEdgeNone);
    EXPECT_EQ(simrig::simControl(kSimFile, "log count board0.in2.69.11 removeWatch"), "1");
    EXPECT_NE(sim("io info board0.in2").find("watches=1"), std::string::npos) << "the module kept it";
    sim("io pulse board0.in2 1");
    EXPECT_EQ(rec.calls, 1) << "no callback once the watch ended";
}

// Watches come and go on one line while another thread keeps driving edges
// into it: every watch sees edges, and once its last connection is gone the
// module holds no watch and no callback of it runs again.
TEST(SimParallelIOConcurrency, WatchingStopsCleanlyWhileEdgesArrive) {
    SIMRIG_SCENARIO();
    useRig("[board 0]\nmodel = 2400d\nwire = \"out0 -> in0\"\n");
    ASSERT_EQ(ccBoard::boardCount(), 1);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> driven{0};
    std::thread driver([&] {
        ccOutputLine out = pio(0).outputLine(0);
        out.setEnabled(true);
        while (!stop) {
            out.toggle();
            ++driven;
        }
    });
    for (int round = 0; round < 40; ++round) {
        std::atomic<int> calls{0};
        {
            ccInputLine in = pio(0).inputLine(0);
            ccWatchConnection c = in.watch(cfMakeCallback1<const void*>([&](const void*) { ++calls; }), nullptr, 6,
                                           round % 3);
            ASSERT_TRUE(c.connected());
            ASSERT_TRUE(eventually([&] { return calls.load() > 0; })) << "round " << round;
            if (round % 2) {
                ccWatchConnection copy = c; // the watch ends with the last copy
            }
        } // connection, then front: the watcher is stopped and joined
        const int after = calls.load();
        const int64_t seen = driven.load();
        ASSERT_TRUE(eventually([&] { return driven.load() > seen + 20; }));
        EXPECT_EQ(calls.load(), after) << "a callback ran after its watch ended (round " << round << ")";
        EXPECT_NE(sim("io info board0.in0").find("watches=0"), std::string::npos);
    }
    stop = true;
    driver.join();
}

} // namespace
