#pragma once
// The discrete lines of a camera (interfaces 54 and 69): inputs read
// LineStatus, outputs set UserOutputValue through the user output that
// drives them. Edges would come from camera events, which the module does
// not take yet: edge watches are not offered.
#include <memory>

#include "genicam/src/camera.h"
#include "genicam/src/object.h"

namespace vexgc {

// The 54 face's object for a camera: counts and line objects.
class CameraLines {
public:
    static Status counts(const Camera& camera, int32_t* inputs, int32_t* outputs);
    // direction 0 output, 1 input; *out gets one reference to a 69 object.
    static Status line(std::shared_ptr<Camera> camera, int32_t direction, int32_t number, ccIUnknown** out);
};

} // namespace vexgc
