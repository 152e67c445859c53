// Outputs wired to camera ports over the simulating module: every pulse of
// an output, straight or through a watched input, is one hardware trigger
// and one image of the FIFO on that port. Each test is a scenario.
#include <gtest/gtest.h>

#include <atomic>

#include "acq/board/board.h"
#include "acq/board/frame_grabber.h"
#include "acq/fifo/acq_fifo.h"
#include "acq/io/parallel_io.h"
#include "acq/vidfmt/video_format.h"
#include "platform/time/clock.h"
#include "std/thread/timeout.h"
#include "tests/acq/support/sim_rig.h"

namespace {

using simrig::kSimFile;

using simrig::useRig;

std::string sim(const std::string& command) { return simrig::simControl(kSimFile, command); }

ccAcqFifoPtrh automaticFifo(int32_t port) {
    auto& fg = dynamic_cast<ccFrameGrabber&>(ccBoard::board(0));
    ccAcqFifoPtrh fifo = cfGetVideoFormat(u"Sim Mono 640x480").newAcqFifo(fg, 1);
    if (port != 0) fifo->impl().setCameraPort(port);
    fifo->trigger().setModel(ccTriggerModel::automaticModel());
    return fifo;
}

} // namespace

TEST(SimIOTrigger, EachPulseOfAWiredOutputAcquiresOneImage) {
    SIMRIG_SCENARIO();
    useRig("[fifo]\nclock = manual\n"
           "[board 0]\nmodel = 2400d\nwire = \"out0 -> port0\", \"out1 -> in2\", \"in2 -> port1\"\n");
    ASSERT_EQ(ccBoard::boardCount(), 1);
    auto& pio = dynamic_cast<ccParallelIO&>(ccBoard::board(0));
    ccAcqFifoPtrh direct = automaticFifo(0);
    ccAcqFifoPtrh throughInput = automaticFifo(1);
    ccAcqFifo::CompleteArgs quick;
    quick.timeout = 0.05;

    ccOutputLine out0 = pio.outputLine(0), out1 = pio.outputLine(1);
    out0.setEnabled(true);
    out1.setEnabled(true);
    // The input between out1 and port 1 is watched as well: it sees each edge.
    ccInputLine in2 = pio.inputLine(2);
    std::atomic<int> edges{0};
    ccWatchConnection watching = in2.watch(cfMakeCallback1<const void*>([&](const void*) { ++edges; }), nullptr, 6, 2);
    ASSERT_TRUE(watching.connected());

    int32_t lastTrigger = 0;
    for (int pulse = 0; pulse < 3; ++pulse) {
        out0.pulse(true, 0.0); // both edges at once: one rising edge, one trigger
        ccAcquireInfo info;
        ccAcqFifo::CompleteArgs wait;
        wait.timeout = 20;
        wait.infoOut = &info;
        ccAcqImagePtrh image = direct->completeAcq(wait);
        ASSERT_TRUE(image->isBound()) << "pulse " << pulse;
        if (pulse > 0) {
            EXPECT_EQ(info.triggerNumber, lastTrigger + 1);
        }
        lastTrigger = info.triggerNumber;
        EXPECT_THROW(direct->completeAcq(quick), ccTimeout::Expired) << "one image per pulse";
    }
    EXPECT_EQ(sim("log count board0.port0 hardware trigger from board0.out0"), "3");
    EXPECT_THROW(throughInput->completeAcq(quick), ccTimeout::Expired) << "port 1 saw no trigger";

    // A timed pulse on the output's own clock: the trigger comes with its rising edge.
    sim("io clock manual");
    out1.pulse(true, 0.02);
    ccAcqFifo::CompleteArgs wait;
    wait.timeout = 20;
    EXPECT_TRUE(throughInput->completeAcq(wait)->isBound());
    sim("io advance 20");
    EXPECT_FALSE(out1.value());
    EXPECT_THROW(throughInput->completeAcq(quick), ccTimeout::Expired) << "the falling edge does not trigger";
    EXPECT_EQ(sim("log count board0.port1 hardware trigger from board0.in2"), "1");
    for (int i = 0; i < 20000 && edges < 2; ++i) plat::sleepMs(1);
    EXPECT_EQ(edges.load(), 2) << "the watched input saw both edges of the pulse";
    EXPECT_THROW(direct->completeAcq(quick), ccTimeout::Expired) << "port 0 saw no trigger from out1";
}
