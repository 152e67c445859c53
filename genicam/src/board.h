#pragma once
// A board of the GenICam module: one camera, shown to the library as a
// 2400d-compatible board with one camera port whose link camera is the
// camera itself.
#include <memory>

#include "genicam/src/camera.h"
#include "genicam/src/object.h"

namespace vexgc {

// A new board object over a camera (one reference).
ccIUnknown* newBoard(std::shared_ptr<Camera> camera, int buffers);

// Whether a format record names one of the camera's formats.
const CameraFormat* cameraFormat(const Camera& camera, const cc_VidFmtRecord* format);

} // namespace vexgc
