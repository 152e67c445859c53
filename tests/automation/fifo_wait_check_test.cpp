// A caller's wait check (platform/sync/wait_check.h) over the FIFO object's
// long waits: a completion or an Acquire that waits asks the check at least
// every 100 ms, a check that says stop ends the wait as its timeout would
// have, and the acquisition waited for stays outstanding and completes
// later. The module holds ticket 1 back until the next acquisition, so the
// first wait blocks for as long as the test lets it.
#include <gtest/gtest.h>

#include <atomic>

#include "automation/base/com_error.h"
#include "platform/com/activation/activation.h"
#include "platform/com/activation/load_server.h"
#include "platform/com/client/event_sink.h"
#include "platform/com/iface/connection.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"
#include "platform/sync/wait_check.h"
#include "tests/acq/support/sim_rig.h"
#include "vexcore/board.h"
#include "vexcore/collections.h"
#include "vexcore/fifo.h"
#include "vexcore/settings.h"

namespace {

using namespace plat::com;
using namespace vexcore;

constexpr HRESULT kTimedOut = static_cast<HRESULT>(0x8004C002);  // the FIFO's own timeout
constexpr HRESULT kNotInTime = static_cast<HRESULT>(0x8004E602); // Acquire's wait for its records

struct Rig {
    Rig() {
        simrig::useRig("[fifo]\nticket.1 = late\n");
        EXPECT_TRUE(succeeded(loadServer(vexauto::serverModulePath())));
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(u"Vexora.VexFrameGrabber2400ds", &clsid), S_OK);
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IVexFrameGrabbers::iid, boards.putVoid()),
                  S_OK);
        EXPECT_EQ(boards->get_Item(0, board.put()), S_OK);
        ComBstr name(u"Sim Mono 640x480");
        EXPECT_EQ(board->CreateAcqFifo(name.get(), 1, 0, VARIANT_TRUE, fifo.put()), S_OK);
        // Far longer than the test lets a wait last: only the check ends it.
        EXPECT_EQ(fifo->put_Timeout(20000), S_OK);
    }
    ComPtr<IVexFrameGrabbers> boards;
    ComPtr<IVexFrameGrabber> board;
    ComPtr<IVexAcqFifo> fifo;
};

// Says stop at its third question.
struct StopAtThird {
    std::atomic<int> asked{0};
    static bool check(void* self) { return ++static_cast<StopAtThird*>(self)->asked >= 3; }
};

// Completes ticket t within the FIFO's timeout; its ticket, or -1.
int32_t complete(IVexAcqFifo& fifo, int32_t t) {
    ComPtr<IDispatch> image;
    int32_t used = -1, trigger = 0;
    const HRESULT hr = fifo.CompleteAcquire(t, &used, &trigger, image.put());
    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(image);
    return succeeded(hr) ? used : -1;
}

class CompleteCounter final : public EventSink {
public:
    CompleteCounter() : EventSink(IVexAcqCompleteEvent::iid) {}
    std::atomic<int> events{0};

private:
    void onEvent(DISPID, const DISPPARAMS*) override { ++events; }
};

TEST(FifoWaitCheck, ACheckEndsAWaitingCompletionAsATimeoutAndTheTicketStaysCompletable) {
    SIMRIG_SCENARIO();
    Rig rig;
    int32_t first = 0;
    ASSERT_EQ(rig.fifo->StartAcquire(&first), S_OK);
    StopAtThird stop;
    {
        plat::ScopedWaitCheck scope(&StopAtThird::check, &stop);
        ComPtr<IDispatch> image;
        int32_t used = -1, trigger = 0;
        EXPECT_EQ(rig.fifo->CompleteAcquire(first, &used, &trigger, image.put()), kTimedOut);
        EXPECT_FALSE(image);
    }
    EXPECT_EQ(stop.asked.load(), 3);
    // Nothing was taken: the next acquisition lets ticket 1 through, and the
    // FIFO goes on acquiring. Without a check the wait is one piece again.
    int32_t next = 0;
    ASSERT_EQ(rig.fifo->StartAcquire(&next), S_OK);
    EXPECT_EQ(complete(*rig.fifo, first), first);
    ASSERT_EQ(rig.fifo->StartAcquire(&next), S_OK);
    EXPECT_EQ(complete(*rig.fifo, next), next);
    EXPECT_EQ(stop.asked.load(), 3);
}

// Semi-automatic: Acquire arms its ticket and waits for the complete
// record that the hardware trigger brings; the check ends that wait.
TEST(FifoWaitCheck, ACheckEndsAnAcquireWaitingForItsCompleteRecord) {
    SIMRIG_SCENARIO();
    Rig rig;
    ComPtr<IVexAcqTrigger> trigger = rig.fifo.as<IVexAcqTrigger>();
    ASSERT_TRUE(trigger);
    ASSERT_EQ(trigger->put_TriggerModel(2), S_OK);
    ASSERT_EQ(trigger->put_TriggerEnabled(VARIANT_TRUE), S_OK);
    ComPtr<IConnectionPointContainer> points = rig.fifo.as<IConnectionPointContainer>();
    ASSERT_TRUE(points);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(points->FindConnectionPoint(IVexAcqCompleteEvent::iid, point.put()), S_OK);
    ComPtr<IDispatch> sink(static_cast<IDispatch*>(new CompleteCounter));
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink.get(), &cookie), S_OK);
    StopAtThird stop;
    {
        plat::ScopedWaitCheck scope(&StopAtThird::check, &stop);
        ComPtr<IDispatch> image;
        int32_t number = 0;
        EXPECT_EQ(rig.fifo->Acquire(&number, image.put()), kNotInTime); // ticket 1, armed
        EXPECT_FALSE(image);
    }
    EXPECT_EQ(stop.asked.load(), 3);
    // The acquisition stays armed: a trigger acquires it and it completes.
    simrig::simControl(simrig::kSimFile, "trigger board0.port0 1");
    EXPECT_EQ(complete(*rig.fifo, 1), 1);
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

} // namespace
