// The last release of an acquisition: its pool image goes back, and the
// object goes back to its FIFO for reuse (or away with the FIFO).
#include "sim/src/acq_object.h"

#include "sim/src/fifo_core.h"
#include "sim/src/pool_bridge.h"

namespace vexsim::fifo {

AcqObject::~AcqObject() { bridgeRelease(poolImage); }

void AcqObject::lastReleased() {
    ccIUnknown* image = poolImage;
    poolImage = nullptr;
    if (image != nullptr && core) core->poolOutstanding_.fetch_sub(1);
    bridgeRelease(image);
    std::shared_ptr<FifoCore> c = std::move(core);
    if (c && c->recycle(this)) return; // `this` may be deleted with c from here on
    delete this;
}

} // namespace vexsim::fifo
