#pragma once
// vexauto.Image: an image object of the core library with zero-copy numpy
// views of its pels. The shape rule depends on the image's kind only, never
// on the camera's format or where the planes lie: array() gives a grey image
// (8 or 16 bits) as one 2-D uint8/uint16 array (H, W) (strides: row pitch,
// element size) over the pixel memory's view, and a colour image as a tuple
// of three such 2-D arrays, red, green, blue. Each array's base holds its
// views (the pixel memory's export count and a reference to the memory), so
// the memory outlives every array and a Dispose while arrays are out is
// deferred until the last one goes. pixels() is the same as a context
// manager that disposes of the image on exit. np.array(a) is the explicit
// copy; the package adds interleaved() and rgb() (vexauto/_shapes.py).
#include <pybind11/pybind11.h>

#include "python/src/late_object.h"
#include "vexcore/image.h"
#include "vexcore/pixel_access.h"

namespace vexpy {

class ImageObject : public LateObject {
public:
    ImageObject(plat::com::ComPtr<plat::com::IUnknown> unknown, plat::com::ComPtr<plat::com::IDispatch> dispatch)
        : LateObject(std::move(unknown), std::move(dispatch)) {}

    py::object array();
    // The pixel memory's export count (views out).
    int32_t exportCount();
    // The address a view of the plane starts at (a view is taken and ended).
    uintptr_t planeAddress(int32_t plane);
    // Dispose of the image's pixel memory (deferred while views are out).
    void dispose();

private:
    plat::com::ComPtr<vexcore::IVexImage> image(const char16_t* member);
    plat::com::ComPtr<vexcore::IVexPixelAccess> access(const char16_t* member);
};

// The context manager of pixels(): enter gives the array, exit disposes.
class PixelsContext {
public:
    explicit PixelsContext(py::object image) : image_(std::move(image)) {}
    py::object enter();
    bool exit(py::args);

private:
    py::object image_;
};

void defineImage(py::module_& m);

// The exit hook: ends every view still held by an array.
void releaseAllViews();
size_t liveViewCount();

} // namespace vexpy
