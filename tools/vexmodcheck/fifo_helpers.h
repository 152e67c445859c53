#pragma once
// What the FIFO, trigger and fault checks share: a library FIFO on the
// chosen board and format with a given trigger model, one completion with a
// bounded wait, and the bound itself.
#include "acq/fifo/acq_fifo.h"
#include "acq/fifo/trigger_model.h"
#include "acq/vidfmt/video_format.h"
#include "tools/vexmodcheck/session.h"

namespace vexmodcheck {

constexpr double kFrameWait = 5.0; // seconds a completion may take

inline ccAcqFifoPtrh makeFifo(Session& s, int32_t code, const ccTriggerModelPtrh& model = ccTriggerModel::manualModel()) {
    ccAcqFifoPtrh fifo = s.format->newAcqFifo(*s.board, code);
    fifo->trigger().setModel(model);
    return fifo;
}

// Completes one acquisition; the information in *info, the completion word
// (1: reported incomplete) in *incomplete when given.
inline ccAcqImagePtrh completeOne(ccAcqFifo& fifo, ccAcquireInfo* info, double timeout = kFrameWait,
                                  int32_t* incomplete = nullptr) {
    ccAcqFifo::CompleteArgs args;
    args.timeout = timeout;
    args.infoOut = info;
    args.incompleteOut = incomplete;
    return fifo.completeAcq(args);
}

// Whether a board and format for FIFOs were found.
inline bool fifoReady(const Session& s) { return s.board != nullptr && s.format != nullptr && s.pelCode != 0; }

// The pool bridge's image requests (fifo group) and the thread exit of the
// threads that made them (threads group; runs the first when it did not run).
void runPoolImages(Session& s, Runner& r);
void runThreadExit(Session& s, Runner& r);

} // namespace vexmodcheck
