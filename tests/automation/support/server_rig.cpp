/*
 * Sets up the usual automation scenario: it picks the simulation configuration, loads the server
 * module, creates the board collection from its programmatic identifier and takes board 0. fifo
 * then creates FIFOs on that board, while fifoByClass creates one by class with no board. Each
 * step reports failure through EXPECT, so construction carries on and may leave boards or board
 * null.
 */
#include "tests/automation/support/server_rig.h"

#include <gtest/gtest.h>

#include "automation/base/com_error.h"
#include "platform/com/activation/activation.h"
#include "platform/com/activation/load_server.h"
#include "platform/com/obj/holders.h"
#include "tests/acq/support/sim_rig.h"

namespace autotest {

using namespace plat::com;
using namespace vexcore;

ServerRig::ServerRig(const std::string& simConfig) {
    simrig::useRig(simConfig);
    EXPECT_TRUE(succeeded(loadServer(vexauto::serverModulePath())));
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"Vexora.VexFrameGrabber2400ds", &clsid), S_OK);
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IVexFrameGrabbers::iid, boards.putVoid()), S_OK);
    // board is fetched only when the collection was created, so a failed CoCreateInstance does not
    // dereference null.
    if (boards) {
        EXPECT_EQ(boards->get_Item(0, board.put()), S_OK);
    }
}

ComPtr<IVexAcqFifo> ServerRig::fifo(const char16_t* format, int32_t port) {
    ComPtr<IVexAcqFifo> f;
    // The temporary ComBstr lives until the end of the full expression, so the format string stays
    // valid for the whole call.
    EXPECT_EQ(board->CreateAcqFifo(ComBstr(format).get(), 1, port, VARIANT_TRUE, f.put()), S_OK);
    return f;
}

ComPtr<IVexAcqFifo> ServerRig::fifoByClass() {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"Vexora.VexAcqFifo2400d", &clsid), S_OK);
    ComPtr<IVexAcqFifo> f;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IVexAcqFifo::iid, f.putVoid()), S_OK);
    return f;
}

} // namespace autotest
