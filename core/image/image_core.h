#pragma once
// ImageCore: what every image class of the core library holds and does,
// behind the members of IVexImage - its pixel memory (with the memory's
// view interface and its size, read once when the memory is given), the
// window offset, the client transform, the selected space name and the
// coordinate space tree. The image classes (images.h) own one each.
// Thread-safe: one mutex guards the fields; pels are read through views of
// the memory, outside the lock, so a concurrent Dispose cannot pull them
// away mid-read.
#include <mutex>
#include <string>

#include "core/coordspace/affine.h"
#include "platform/com/obj/com_ptr.h"
#include "vexcore/pixel_access.h"

namespace vexcore {

class ImageCore {
public:
    // kind: IVexImage::Kind; the pixel memory it accepts: elementBytes per
    // pel, planes planes.
    ImageCore(int32_t kind, int32_t elementBytes, int32_t planes)
        : kind_(kind), elementBytes_(elementBytes), planes_(planes) {}

    HRESULT width(int32_t* out) const;
    HRESULT height(int32_t* out) const;
    HRESULT kind(int32_t* out) const;
    HRESULT offsetX(int32_t* out) const;
    HRESULT setOffsetX(int32_t x);
    HRESULT offsetY(int32_t* out) const;
    HRESULT setOffsetY(int32_t y);
    HRESULT clientTransform(double* a, double* b, double* c, double* d, double* tx, double* ty) const;
    HRESULT setClientTransform(double a, double b, double c, double d, double tx, double ty);
    HRESULT spaceName(BSTR* out) const;
    HRESULT setSpaceName(BSTR name);
    HRESULT tree(IVexCoordSpaceTree** out) const;
    HRESULT setTree(IVexCoordSpaceTree* tree);
    HRESULT memory(IVexPixelMemory** out) const;
    HRESULT setMemory(IVexPixelMemory* memory);
    HRESULT pixel(int32_t x, int32_t y, int32_t plane, int32_t* value) const;
    HRESULT pixels(SAFEARRAY** out) const;
    HRESULT dispose();
    // IVexObject::Clone of an image.
    static HRESULT refuseClone();

private:
    // The memory's view interface and the window's size, or a failure with
    // its error object.
    HRESULT access(const char16_t* member, ComPtr<IVexPixelAccess>* out, int32_t* w, int32_t* h) const;
    // Acquires a view for member; a failure is reported for the image.
    HRESULT view(IVexPixelAccess* a, int32_t plane, const char16_t* member, VexPixelView* v) const;

    const int32_t kind_, elementBytes_, planes_;
    mutable std::mutex m_;
    ComPtr<IVexPixelMemory> memory_;
    ComPtr<IVexPixelAccess> access_;
    int32_t width_ = 0, height_ = 0;
    int32_t offsetX_ = 0, offsetY_ = 0;
    Affine2 transform_;
    std::u16string spaceName_ = u"@";
    ComPtr<IVexCoordSpaceTree> tree_;
};

} // namespace vexcore
