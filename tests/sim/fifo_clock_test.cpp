// The simulating module's frame clock set at run time ("fifo rate"), the
// completion that spins before it sleeps, and the call log that formats
// arguments and results only when it is on (the lines it writes are the same).
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/sim/fifo_fakes.h"

namespace simtest {
namespace {

class SimFifoClock : public SimTest {
protected:
    Ref<ccIUnknown> freeRunFifo() {
        auto factory = query<ccIModFifoFactory>(board(0).get(), kIdFifoFactory);
        FormatRecord rec(u"Sim Mono 640x480", 0);
        Ref<ccIUnknown> f;
        EXPECT_EQ(factory->newFifo(f.out(), rec.get(), 0), kModOk) << sim().run("lasterror");
        FakeTrigger freeRun({0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(main(f.get())->setTriggerModel(&freeRun), kModOk);
        return f;
    }
    static Ref<ccIModFifo> main(ccIUnknown* fifo) { return query<ccIModFifo>(fifo, kIdFifo); }

    // Ticket of the next completion (-1: none within the limit).
    static int32_t completeTicket(ccIUnknown* fifo) {
        FakeArgs args(20.0);
        Ref<ccIUnknown> result;
        if (main(fifo)->complete(&args, result.out()) != kModOk) return -1;
        return args.info_.ticket;
    }
};

TEST_F(SimFifoClock, RateCommandTakesFramesPerSecondOrConfig) {
    load("[fifo]\nframe_rate = 0\nfill = none\n");
    struct Case {
        const char* command;
        bool ok;
    };
    const Case cases[] = {
        {"fifo rate 1000", true}, {"fifo rate 0", true},       {"fifo rate 100000", true},
        {"fifo rate config", true}, {"fifo rate 100001", false}, {"fifo rate -1", false},
        {"fifo rate", false},       {"fifo rate fast", false},   {"fifo rate 10x", false},
    };
    for (const Case& c : cases) {
        if (c.ok) {
            EXPECT_NO_THROW(sim().run(c.command)) << c.command;
        } else {
            try {
                sim().run(c.command);
                ADD_FAILURE() << c.command << " was taken";
            } catch (const std::exception& e) {
                EXPECT_NE(std::string(e.what()).find("usage: fifo rate"), std::string::npos) << e.what();
            }
        }
    }
}

// Frames keep coming, in ticket order, when the clock changes under a
// running FIFO: paced, then as fast as taken, then the configuration again.
TEST_F(SimFifoClock, AFreeRunningFifoFollowsTheRateSetAtRunTime) {
    load("[module]\nlog_calls = 0\n[fifo]\nframe_rate = 0\nfill = none\nqueue_depth = 4\n");
    auto fifo = freeRunFifo();
    int32_t last = 0;
    for (const char* rate : {"fifo rate 1000", "fifo rate 0", "fifo rate config", "fifo rate 500"}) {
        sim().run(rate);
        for (int i = 0; i < 8; ++i) {
            const int32_t ticket = completeTicket(fifo.get());
            ASSERT_GT(ticket, last) << rate;
            last = ticket;
        }
    }
    sim().run("fifo rate config");
}

// With the log on, the deferred arguments and results read as before.
TEST_F(SimFifoClock, LoggedCallsKeepTheirArgumentsAndResults) {
    load("[fifo]\nfill = none\n");
    auto factory = query<ccIModFifoFactory>(board(0).get(), kIdFifoFactory);
    FormatRecord rec(u"Sim Mono 640x480", 0);
    Ref<ccIUnknown> fifo;
    ASSERT_EQ(factory->newFifo(fifo.out(), rec.get(), 0), kModOk);
    int32_t started = 0;
    ASSERT_EQ(main(fifo.get())->start(7, &started), kModOk);
    EXPECT_EQ(sim().log("24.1 start 7 -> 1 (trigger 1)").size(), 1u);
    FakeArgs args(20.0);
    Ref<ccIUnknown> result;
    ASSERT_EQ(main(fifo.get())->complete(&args, result.out()), kModOk);
    auto storage = query<ccIModImageStorage>(result.get(), kIdImageStorage);
    void* plane = nullptr;
    ASSERT_EQ(storage->planeAddress(0, &plane), kModOk);
    char address[32];
    std::snprintf(address, sizeof address, "%p", plane);
    EXPECT_EQ(sim().log(std::string(".51.2 planeAddress 0 -> ") + address).size(), 1u);
    EXPECT_EQ(storage->planeAddress(3, &plane), kModStatusFailed);
    EXPECT_EQ(sim().log(".51.2 planeAddress 3 -> failed").size(), 1u);
    int32_t kind = -1;
    ASSERT_EQ(storage->pixelKind(&kind), kModOk);
    EXPECT_EQ(sim().log(".51.3 pixelKind -> 0").size(), 1u);
    auto items = query<ccIModSettingInfoList>(fifo.get(), kIdSettingInfoList);
    Ref<ccIUnknown> item;
    ASSERT_EQ(items->item(item.out(), 0), kModOk);
    EXPECT_EQ(sim().log(".1 item 0 -> code ").size(), 1u);
}

// A completion already queued is taken at once; one that comes while the
// client waits is taken too (spinning or sleeping), in order.
TEST_F(SimFifoClock, CompletionsWhileTheClientWaitsArriveInOrder) {
    load("[module]\nlog_calls = 0\n[fifo]\nframe_rate = 2000\nfill = none\nqueue_depth = 2\n");
    auto fifo = freeRunFifo();
    int32_t last = 0;
    for (int i = 0; i < 200; ++i) {
        const int32_t ticket = completeTicket(fifo.get());
        ASSERT_GT(ticket, last);
        last = ticket;
    }
}

} // namespace
} // namespace simtest
