/*
 * Supplies the type descriptions of the three image classes and the checked accessors for the
 * extra property of the 16-bit image and of the planar image.
 */
#include "core/image/images.h"

#include "platform/com/error/error_info.h"

namespace vexcore {

const CoclassDesc& image8ClassDesc() {
    // Each description is built once, on the first call, as a function-local static; the class's
    // own image interface is listed first as its default, and IVexObject second.
    static const CoclassDesc d{CLSID_VexImage8,
                               u"VexImage8",
                               u"An 8-bit grey image over pixel memory.",
                               TYPEFLAG_FCANCREATE,
                               {{&IVexImage::typeDesc, IMPLTYPEFLAG_FDEFAULT}, {&IVexObject::typeDesc, 0}}};
    return d;
}

const CoclassDesc& image16ClassDesc() {
    static const CoclassDesc d{CLSID_VexImage16,
                               u"VexImage16",
                               u"A 16-bit grey image over pixel memory.",
                               TYPEFLAG_FCANCREATE,
                               {{&IVexImage16::typeDesc, IMPLTYPEFLAG_FDEFAULT}, {&IVexObject::typeDesc, 0}}};
    return d;
}

const CoclassDesc& imagePlanarClassDesc() {
    static const CoclassDesc d{CLSID_VexImagePlanar,
                               u"VexImagePlanar",
                               u"A planar colour image (three 8-bit planes) over pixel memory.",
                               TYPEFLAG_FCANCREATE,
                               {{&IVexImagePlanar::typeDesc, IMPLTYPEFLAG_FDEFAULT}, {&IVexObject::typeDesc, 0}}};
    return d;
}

HRESULT CVexImage16::get_DepthCode(int32_t* code) {
    if (!code) return E_POINTER;
    *code = depthCode_.load();
    return S_OK;
}

HRESULT CVexImage16::put_DepthCode(int32_t code) {
    // bitsOfDepthCode gives 0 for any code it does not accept, so 0 and 6 are rejected and the
    // stored code stays as it was.
    if (bitsOfDepthCode(code) == 0)
        return reportError(E_INVALIDARG, IVexImage16::iid, u"put_DepthCode",
                           u"The depth code is 1 (10 bits), 2 (12), 3 (14), 4 (16) or 5 (8).");
    // The field is atomic, so these accessors take no lock.
    depthCode_.store(code);
    return S_OK;
}

HRESULT CVexImagePlanar::get_ColorSpace(int32_t* space) {
    if (!space) return E_POINTER;
    *space = colorSpace_.load();
    return S_OK;
}

HRESULT CVexImagePlanar::put_ColorSpace(int32_t space) {
    // Any other value fails with E_INVALIDARG and leaves the stored space unchanged.
    if (space != 1 && space != 2)
        return reportError(E_INVALIDARG, IVexImagePlanar::iid, u"put_ColorSpace", u"The colour space is 1 or 2.");
    colorSpace_.store(space);
    return S_OK;
}

} // namespace vexcore
