// Line generators of the rig: a configured square wave on a line gives its
// watches the edges (and wired ports their triggers) without any caller
// driving it; bad generator texts are configuration errors.
#include "platform/sync/handle.h"
#include "platform/sync/objects.h"
#include "platform/sync/wait.h"
#include "tests/sim/sim_fixture.h"

namespace simtest {
namespace {

class SimLineGenerators : public SimTest {
protected:
    Ref<ccIModLine> line(int32_t direction, int32_t number) {
        Ref<ccIUnknown> object;
        EXPECT_EQ(query<ccIModLines>(board(0).get(), kIdLines)->line(object.out(), direction, number), kModOk);
        return query<ccIModLine>(object.get(), kIdLine);
    }
};

TEST_F(SimLineGenerators, AWatchedInputSeesEveryGeneratedEdge) {
    load("[board 0]\ngenerate = \"in3 period=4 duty=0.25 count=5 start=watch\"\n");
    plat::Handle rising = plat::createSemaphore(0, 0x7FFFFFFF).handle;
    plat::Handle falling = plat::createSemaphore(0, 0x7FFFFFFF).handle;
    auto in3 = line(1, 3);
    ASSERT_TRUE(in3);
    ASSERT_EQ(in3->addWatch(falling, kEdgeFalling), kModOk);
    ASSERT_EQ(in3->addWatch(rising, kEdgeRising), kModOk);
    // Bounded waits: a generator that stops early fails instead of hanging.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(plat::waitOne(rising, 20000), plat::waitObject0) << "rising edge " << i;
        ASSERT_EQ(plat::waitOne(falling, 20000), plat::waitObject0) << "falling edge " << i;
    }
    // The generator's thread ends after its count: its start and no edge is left to come.
    for (int i = 0; i < 20000 && sim().stats()["threads"] != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(sim().stats()["threads"], 0);
    EXPECT_EQ(plat::waitOne(rising, 0), plat::waitTimeout);
    EXPECT_EQ(sim().run("io info board0.in3"),
              "level=0 enabled=0 can_enable=1 watches=2 rises=5 falls=5 releases=10 pulse_pending=0");
    EXPECT_EQ(sim().log("board0 generator in3 period=4 duty=0.25 count=5 start=watch started").size(), 1u);
    ASSERT_EQ(in3->removeWatch(rising, kEdgeRising), kModOk);
    ASSERT_EQ(in3->removeWatch(falling, kEdgeFalling), kModOk);
    plat::closeHandle(rising);
    plat::closeHandle(falling);
}

TEST_F(SimLineGenerators, AGeneratedOutputDrivesItsWiresAndTriggersAPort) {
    load("[board 0]\nwire = \"out1 -> in2\", \"out1 -> port0\"\ngenerate = \"out1 period=2 count=3\"\n");
    for (int i = 0; i < 20000 && sim().stats()["threads"] != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(sim().run("io info board0.in2").find("rises=3 falls=3") != std::string::npos, true)
        << sim().run("io info board0.in2");
    EXPECT_EQ(sim().log("board0.port0 hardware trigger from board0.out1").size(), 3u);
}

TEST_F(SimLineGenerators, BadGeneratorsAreConfigurationErrors) {
    for (const char* keys : {"generate = \"in99 period=5\"", "generate = \"port0 period=5\"",
                             "generate = \"in1 period=0\"", "generate = \"in1 duty=1\"", "generate = \"in1 count=-1\"",
                             "generate = \"in1 start=later\"", "generate = \"in1 speed=3\"",
                             "model = 3700\ngenerate = \"in0\""}) {
        SCOPED_TRACE(keys);
        load(std::string("[board 0]\n") + keys + "\n");
        EXPECT_NE(sim().configError(), "");
        root_.reset();
    }
}

} // namespace
} // namespace simtest
