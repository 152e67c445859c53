#pragma once
// The package's end: callbacks arriving on foreign threads check in here, and
// the exit hook (run before the interpreter finalises) stops them, waits for
// the ones already running, unadvises every connection, ends every view and
// releases every object.
#include <cstddef>

namespace vexpy {

// A callback thread asks to enter Python; false once the package is
// shutting down (the callback is dropped). Pair a true answer with leave().
bool enterCallback();
void leaveCallback();
bool shuttingDown();

// The exit hook (GIL held on entry and on return).
void shutdown();

} // namespace vexpy
