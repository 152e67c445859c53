/*
 * Wraps the images an acquisition module hands over as pel buffers over the module's own memory.
 * cfReadModImageGeometry reads and checks size and address; cfWrapModImage or cfWrapModPlanes then
 * build a root whose package holds a reference to the image object. cfApplyModImagePlacement
 * copies the object's window, transform and origin onto the finished buffer. The reference is
 * taken in the package's constructor and given back in its destructor, so the module's memory
 * stays valid as long as the package.
 */
#include "acq/fifo/module_image.h"

#include "std/math/xform.h"

using namespace vexmod;

cc_ModPelPackage::cc_ModPelPackage(ccIUnknown* object, int32_t width, int32_t height, int32_t pitch, void* address)
    : object_(object), width_(width), height_(height), pitch_(pitch), address_(address) {
    // Pairs with the release in the destructor; each package counts the object once, so a
    // three-plane buffer holds three references.
    if (object_) object_->addRef();
}

cc_ModPelPackage::~cc_ModPelPackage() {
    if (object_) object_->release();
}

cs_ModImageGeometry cfReadModImageGeometry(ccIModImageData* image, void* address) {
    cs_ModImageGeometry g;
    int32_t present = 0;
    // A null object, a failing presence query or a presence of 0 all give an empty geometry with
    // present false, and nothing is thrown.
    if (image == nullptr || image->imagePresent(&present) != kModOk || present == 0) return g;
    g.present = true;
    // The statuses of the size reads are not checked; a read that writes nothing leaves 0, which
    // the check below rejects.
    image->width(&g.width);
    image->height(&g.height);
    image->rowLength(&g.rowLength);
    g.address = address;
    // An address given by the caller takes priority; the object's own pel address is asked for
    // only when none was given.
    if (g.address == nullptr) image->pelAddress(&g.address);
    // Example: width 640 with row length 512 would make rows overlap, so it throws; a row length
    // of 640 or more passes.
    if (g.address == nullptr || g.width <= 0 || g.height <= 0 || g.rowLength < g.width)
        throw ccAcqFifoDefs::BadParams();
    return g;
}

void cfApplyModImagePlacement(ccIModImageData* image, cc_PelBuffer& buffer) {
    int32_t x = 0, y = 0, w = 0, h = 0;
    // Each placement part is optional: a failing window read leaves the buffer's root window as it
    // was.
    if (image->window(&x, &y, &w, &h) == kModOk) buffer.setRootWindow(x, y, w, h);
    int32_t flag = 0;
    if (image->transformPresent(&flag) == kModOk && flag != 0) {
        // Identity defaults: if the matrix or translation read fails, that part of the transform
        // stays a=d=1 with the rest 0.
        double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
        image->matrix(&a, &b, &c, &d);
        image->translation(&tx, &ty);
        buffer.setClientTransform(cc2XformBasePtrh(new cc2XformLinear(a, b, c, d, tx, ty)));
    }
    // Reset so that an originPresent query that writes nothing cannot reuse the transform's flag.
    flag = 0;
    if (image->originPresent(&flag) == kModOk && flag != 0) {
        int32_t ox = 0, oy = 0;
        image->origin(&ox, &oy);
        buffer.setOffset(ox, oy);
    }
}

template <class T>
ccPelBuffer<T> cfWrapModImage(ccIModImageData* image, void* address) {
    const cs_ModImageGeometry g = cfReadModImageGeometry(image, address);
    // An absent image gives a default, empty buffer, and no package or reference is made.
    if (!g.present) return {};
    auto* package = new cc_ModPelPackage(image, g.width, g.height, g.rowLength, g.address);
    ccPelBuffer<T> buffer{ccPelRootPtrh<T>(new ccPelRoot<T>(package))};
    cfApplyModImagePlacement(image, buffer);
    return buffer;
}

// Explicit instantiations for the three pel types; the header declares them extern so other files
// link to these.
template ccPelBuffer<unsigned char> cfWrapModImage<unsigned char>(ccIModImageData*, void*);
template ccPelBuffer<ccPackedRGB16Pel> cfWrapModImage<ccPackedRGB16Pel>(ccIModImageData*, void*);
template ccPelBuffer<ccPackedRGB32Pel> cfWrapModImage<ccPackedRGB32Pel>(ccIModImageData*, void*);

cc3PlanePelBuffer cfWrapModPlanes(ccIModImageData* image, void* const planes[3]) {
    // Plane 0's address is used for the geometry check; all three planes share its width, height
    // and row length.
    const cs_ModImageGeometry g = cfReadModImageGeometry(image, planes[0]);
    if (!g.present) return {};
    ccPelRoot<cc3PlanePel>::Plane p[3];
    for (int i = 0; i < 3; ++i) {
        // A present image with any null plane address throws ccAcqFifoDefs::BadParams.
        if (planes[i] == nullptr) throw ccAcqFifoDefs::BadParams();
        // Each plane keeps the module's image alive: its memory is the
        // module's until the object is released.
        p[i] = ccPelRootPtrh<unsigned char>(
            new ccPelRoot<unsigned char>(new cc_ModPelPackage(image, g.width, g.height, g.rowLength, planes[i])));
    }
    cc3PlanePelBuffer buffer{ccPelRootPtrh<cc3PlanePel>(new ccPelRoot<cc3PlanePel>(p[0], p[1], p[2]))};
    cfApplyModImagePlacement(image, buffer);
    return buffer;
}
