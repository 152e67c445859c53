#pragma once
// Wrapping the images an acquisition module delivers as pel buffers without
// copying: the root's storage is a package that keeps a reference to the
// module's image object and releases it when the last buffer over the root
// is gone.
#include "acq/module/mod_ref.h"
#include "std/pelbuf/acq_image.h"
#include "std/pelbuf/pel_buffer.h"
#include "std/pelbuf/pel_root.h"

class cc_ModPelPackage final : public cc_PelPackage {
public:
    // Keeps (a new reference of) object alive as long as the package.
    cc_ModPelPackage(vexmod::ccIUnknown* object, int32_t width, int32_t height, int32_t pitch, void* address);
    ~cc_ModPelPackage() override;
    int32_t width() const override { return width_; }
    int32_t height() const override { return height_; }
    int32_t pitch() const override { return pitch_; }
    void* address() const override { return address_; }

private:
    vexmod::ccIUnknown* object_;
    int32_t width_, height_, pitch_;
    void* address_;
};

// What an image object (interface 25 or 26) reports about its pels.
struct cs_ModImageGeometry {
    bool present = false;
    int32_t width = 0, height = 0, rowLength = 0;
    void* address = nullptr;
};

// Reads presence, width, height and row length, and (unless address is
// given) the pel address; present is false when the object reports no image
// or its presence query fails. ccAcqFifo::BadParams for a present image
// whose geometry cannot be wrapped (no address, sizes not positive, row
// shorter than the width).
cs_ModImageGeometry cfReadModImageGeometry(vexmod::ccIModImageData* image, void* address = nullptr);

// Applies the image object's window, client transform and origin.
void cfApplyModImagePlacement(vexmod::ccIModImageData* image, cc_PelBuffer& buffer);

// The image object's pels as a buffer of T (empty when it reports no image);
// address overrides the object's own pel address (plane 0 of a storage
// object).
template <class T>
ccPelBuffer<T> cfWrapModImage(vexmod::ccIModImageData* image, void* address = nullptr);

// The three planes at the given addresses, each sized by the image object.
cc3PlanePelBuffer cfWrapModPlanes(vexmod::ccIModImageData* image, void* const planes[3]);

extern template ccPelBuffer<unsigned char> cfWrapModImage<unsigned char>(vexmod::ccIModImageData*, void*);
extern template ccPelBuffer<ccPackedRGB16Pel> cfWrapModImage<ccPackedRGB16Pel>(vexmod::ccIModImageData*, void*);
extern template ccPelBuffer<ccPackedRGB32Pel> cfWrapModImage<ccPackedRGB32Pel>(vexmod::ccIModImageData*, void*);
