// A module whose entry point gives no root object: loading it must give no boards.
#include "acq/module/module_interface.h"

extern "C" __attribute__((visibility("default"))) vexmod::ccIUnknown* GetComponentInterface() { return nullptr; }
