#pragma once
// Blocking calls and the interpreter's signal handlers. A call into an
// object runs with the GIL released and may wait a long time (a completion
// with timeouts disabled waits without limit). While it runs, the thread
// carries a wait check (platform/sync/wait_check.h): the server's long waits
// wait in slices of at most 100 ms and between slices the check takes the
// GIL and runs the pending signal handlers (PyErr_CheckSignals). When a
// handler raises (Ctrl-C: KeyboardInterrupt) the wait ends as its timeout
// would have ended it then, leaving the object as after a timeout (an
// acquisition waited for stays outstanding and a later CompleteAcquire
// completes it), and the call raises the handler's exception instead of the
// call's own result.
#include <pybind11/pybind11.h>

#include "platform/sync/wait_check.h"

namespace vexpy {

// One call's check; install it (with the GIL held) around the released
// part of the call.
class SignalCheck {
public:
    SignalCheck() noexcept : scope_(&SignalCheck::run, this) {}
    SignalCheck(const SignalCheck&) = delete;
    SignalCheck& operator=(const SignalCheck&) = delete;
    // True when a handler raised during the call; its exception is then
    // the thread's pending Python error.
    bool raised() const noexcept { return raised_; }

private:
    static bool run(void* self);
    bool raised_ = false;
    plat::ScopedWaitCheck scope_;
};

} // namespace vexpy
