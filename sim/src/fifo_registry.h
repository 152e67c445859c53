#pragma once
// Registry of live FIFOs: hardware triggers, clock ticks, masters and the
// FIFO numbers per board find the engines through it.
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "sim/src/fifo_core.h"

namespace vexsim::fifo {

struct Registry {
    std::mutex m;
    std::map<ccIModFifo*, std::weak_ptr<FifoCore>> byFace;
    std::map<std::pair<Rig*, int32_t>, int32_t> counters; // FIFO numbers per board
};

// Made on first use; freed when the module unloads without live FIFOs.
Registry& registry();
std::vector<std::shared_ptr<FifoCore>> liveCores();
// After "fifo rate": every worker looks at its clock again, from now.
void wakeAllFifos();
// The engine of a FIFO's 24 face, or null.
std::shared_ptr<FifoCore> coreOf(ccIUnknown* o);
// Stops every engine; frees the registry when no FIFO object lives.
void stopAllCores();

} // namespace vexsim::fifo
