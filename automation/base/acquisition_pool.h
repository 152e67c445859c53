#pragma once
// The process-wide acquisition pool of the server's FIFOs: sized from
// "AcquisitionPoolSize" of the INI file at the first FIFO creation (under a
// process-wide lock). A size the pool cannot have fails the creation with
// E_FAIL and message rc::MsgBadIniValue, and the next creation tries again.
class ccAcqFifo;

namespace vexauto {

void ensureAcquisitionPool();
// Gives the library FIFO the process pool as its image pool.
void useAcquisitionPool(ccAcqFifo& fifo);

} // namespace vexauto
