#pragma once
// The usual start of an automation scenario: the simulating module with a
// configuration, the server loaded, the board collection made by its
// programmatic identifier and board 0; FIFOs on it, or made by class.
#include <string>

#include "platform/com/obj/com_ptr.h"
#include "vexcore/board.h"
#include "vexcore/fifo.h"

namespace autotest {

struct ServerRig {
    explicit ServerRig(const std::string& simConfig = "");
    // A FIFO on board 0 (auto-prepare on); fails the test when refused.
    plat::com::ComPtr<vexcore::IVexAcqFifo> fifo(const char16_t* format = u"Sim Mono 640x480", int32_t port = 0);
    // A FIFO made by class: unbound until loaded.
    static plat::com::ComPtr<vexcore::IVexAcqFifo> fifoByClass();

    plat::com::ComPtr<vexcore::IVexFrameGrabbers> boards;
    plat::com::ComPtr<vexcore::IVexFrameGrabber> board;
};

} // namespace autotest
