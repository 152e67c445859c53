#pragma once
// Hardware triggers of the simulated boards: an edge on a camera port's
// trigger input. Every FIFO of the rig on that board and port that waits for
// hardware triggers (Automatic, Semi-Automatic, or a custom model needing
// them) sees one trigger.
namespace vexsim {

class Rig;

void hardwareTrigger(Rig& rig, int board, int port);

} // namespace vexsim
