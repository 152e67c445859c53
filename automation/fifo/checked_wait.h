#pragma once
// The FIFO object's long waits, made to honour the calling thread's wait
// check (platform/sync/wait_check.h): with a check installed they wait in
// slices of at most 100 ms and ask it between slices. A check that says
// stop ends the wait as its timeout would have ended it at that moment: the
// same result, and what was waited for stays as after a timeout (the
// acquisition outstanding, completed by a later call). Without a check each
// is one wait, as the library or the platform does it.
#include <cstdint>

#include "acq/fifo/acq_fifo.h"
#include "platform/sync/handle.h"

namespace vexauto {

// The library FIFO's completion of its next acquisition within
// args.timeout seconds (+inf: without limit); ccTimeout::Expired when the
// time is up or the check says stop.
ccAcqImagePtrh completeChecked(ccAcqFifo& fifo, ccAcqFifo::CompleteArgs& args);

// plat::waitAny within timeoutMs (plat::infinite: without limit);
// plat::waitTimeout when the time is up or the check says stop.
uint32_t waitAnyChecked(const plat::Handle* handles, uint32_t count, uint32_t timeoutMs);

} // namespace vexauto
