#pragma once
// The image classes of the core library, made by class identifier (the
// FIFO makes one per acquired image and gives it its pixel memory):
//   CVexImage8      ("Vexora.VexImage8")      8-bit grey, Kind 1
//   CVexImage16     ("Vexora.VexImage16")     16-bit grey, Kind 2, DepthCode
//   CVexImagePlanar ("Vexora.VexImagePlanar") three 8-bit planes, Kind 12, ColorSpace
// An image holds its pixel memory (a reference: its last release disposes
// of the memory) and never copies pels except for Pixels. Free-threaded.
#include "core/image/image_base.h"
#include "vexcore/ids.h"

namespace vexcore {

const CoclassDesc& image8ClassDesc();
const CoclassDesc& image16ClassDesc();
const CoclassDesc& imagePlanarClassDesc();

class CVexImage8 : public CoreImageBase<CVexImage8, IVexImage, &image8ClassDesc> {
public:
    CVexImage8() : CoreImageBase(kImageKindGrey8, 1, 1) {}
    VEXCOM_INTERFACES(qiEntry<CVexImage8, IVexImage>(), qiEntry<CVexImage8, IDispatch, IVexImage>(),
                      VEXCORE_IMAGE_COMMON_ENTRIES(CVexImage8))
};

class CVexImage16 : public CoreImageBase<CVexImage16, IVexImage16, &image16ClassDesc> {
public:
    CVexImage16() : CoreImageBase(kImageKindGrey16, 2, 1) {}
    VEXCOM_INTERFACES(qiEntry<CVexImage16, IVexImage, IVexImage16>(), qiEntry<CVexImage16, IVexImage16>(),
                      qiEntry<CVexImage16, IDispatch, IVexImage16>(), VEXCORE_IMAGE_COMMON_ENTRIES(CVexImage16))

    // 1 10 bits, 2 12, 3 14, 4 16 (the default), 5 8.
    HRESULT get_DepthCode(int32_t* code) override;
    HRESULT put_DepthCode(int32_t code) override;

private:
    std::atomic<int32_t> depthCode_{4};
};

class CVexImagePlanar : public CoreImageBase<CVexImagePlanar, IVexImagePlanar, &imagePlanarClassDesc> {
public:
    CVexImagePlanar() : CoreImageBase(kImageKindPlanar, 1, 3) {}
    VEXCOM_INTERFACES(qiEntry<CVexImagePlanar, IVexImage, IVexImagePlanar>(),
                      qiEntry<CVexImagePlanar, IVexImagePlanar>(),
                      qiEntry<CVexImagePlanar, IDispatch, IVexImagePlanar>(),
                      VEXCORE_IMAGE_COMMON_ENTRIES(CVexImagePlanar))

    // The colour space of the pel buffer: 1 (RGB, the default) or 2.
    HRESULT get_ColorSpace(int32_t* space) override;
    HRESULT put_ColorSpace(int32_t space) override;

private:
    std::atomic<int32_t> colorSpace_{1};
};

} // namespace vexcore
