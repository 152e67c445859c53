#include "python/src/interrupts.h"

namespace vexpy {

bool SignalCheck::run(void* self) {
    auto* check = static_cast<SignalCheck*>(self);
    if (check->raised_) return true;
    // The waiting thread holds no GIL here (the call released it); the
    // handlers run only on the main thread, elsewhere this answers 0.
    const PyGILState_STATE state = PyGILState_Ensure();
    const bool raised = PyErr_CheckSignals() != 0; // the exception stays pending
    PyGILState_Release(state);
    check->raised_ = raised;
    return raised;
}

} // namespace vexpy
