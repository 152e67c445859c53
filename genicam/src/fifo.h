#pragma once
// The FIFO object the library holds over one engine: interface 24 and its
// setting, geometry, callback and pool faces.
#include <memory>

#include "genicam/src/camera.h"
#include "genicam/src/object.h"

namespace vexgc {

// Makes a FIFO streaming the camera in a format and pixel kind; *out gets
// one reference.
Status makeFifo(std::shared_ptr<Camera> camera, const CameraFormat& format, int32_t kind, int buffers,
                ccIUnknown** out);

} // namespace vexgc
