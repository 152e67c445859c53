#pragma once
// Acquisition FIFOs of the simulated boards: the FIFO object with its
// interfaces, the acquisition engine (one worker thread per FIFO that
// acquires, fills images in place and calls the callbacks), and the control
// commands that drive it (hardware triggers, the manual frame clock and
// per-ticket faults).
#include <memory>
#include <string>

#include "acq/module/module_interface.h"
#include "sim/src/core.h"

namespace vexsim {

class Rig;

// A new FIFO of board `board` for a format and pixel kind (checked by the
// caller's Call), handed out with one reference as its 0 face.
Status makeFifo(Call& c, std::shared_ptr<Rig> rig, int32_t board, const vexmod::cc_VidFmtRecord* format,
                int32_t pixelKind, vexmod::ccIUnknown** out);

// Control commands "trigger ...", "clock ...", "fifo ..."; false with the
// reason in reply when the command fails or is not one of them.
bool fifoControl(const std::string& verb, const std::string& sub, const std::string& rest, std::string* reply);

// Forgets what control commands changed (a new root's configuration rules).
void resetFifoControls();

// Stops and joins every FIFO thread (module unloading).
void stopAllFifos();

} // namespace vexsim
