// An acquisition the module reports as not completed is never handed out
// as a good image: CompleteAcquire fails with 0x8004E60A ("The acquisition
// was incomplete.") and the next acquisition completes normally.
#include <gtest/gtest.h>

#include "platform/com/obj/com_ptr.h"
#include "tests/acq/support/sim_rig.h"
#include "tests/automation/support/server_rig.h"

namespace {

using namespace plat::com;
using namespace vexcore;

TEST(FifoIncomplete, AnIncompleteAcquisitionIsReportedAndTheNextOneIsGood) {
    SIMRIG_SCENARIO();
    autotest::ServerRig rig("[fifo]\nticket.2 = incomplete\n");
    ComPtr<IVexAcqFifo> fifo = rig.fifo();
    int32_t used = 0, trigger = 0;
    for (int32_t expected : {1, 2, 3}) {
        SCOPED_TRACE(expected);
        int32_t ticket = 0;
        ASSERT_EQ(fifo->StartAcquire(&ticket), S_OK);
        ComPtr<IDispatch> image;
        const HRESULT hr = fifo->CompleteAcquire(ticket, &used, &trigger, image.put());
        if (expected == 2) {
            EXPECT_EQ(hr, static_cast<HRESULT>(0x8004E60A));
            EXPECT_FALSE(image);
        } else {
            EXPECT_EQ(hr, S_OK);
            EXPECT_TRUE(image);
        }
    }
}

} // namespace
