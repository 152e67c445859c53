#pragma once
// CVexPixelMemory ("Vexora.VexPixelMemory"): the pels under an image. It
// describes the window of a pel buffer - per plane the address of the
// window's first pel and the buffer's row pitch, and the window's size - and
// holds the disposable object that keeps the buffer alive (the server's
// holder of a pel root). The memory never owns or copies pels.
//
// Dispose tells the disposable (its Dispose, called through IDispatch) and
// makes later pixel access fail; views handed out through IVexPixelAccess
// defer that until the last one ends. The last release of the memory
// disposes of it too. The disposable is told exactly once, on whichever
// thread ends the memory's use, outside the memory's lock.
// Free-threaded; one mutex guards the state.
#include <mutex>

#include "platform/com/obj/com_object.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/dispatch_impl.h"
#include "platform/com/obj/ftm_entry.h"
#include "vexcore/ids.h"
#include "vexcore/pixel_access.h"

namespace vexcore {

const CoclassDesc& pixelMemoryClassDesc();

class CVexPixelMemory : public ObjectRoot,
                        public DispatchImpl<IVexPixelMemory>,
                        public DispatchImpl<IVexDisposable>,
                        public IVexPixelMemoryInit,
                        public IVexPixelAccess,
                        public ProvideClassInfo2Impl<&pixelMemoryClassDesc>,
                        public SupportErrorInfoImpl,
                        public IVexApartmentNeutral {
public:
    VEXCOM_INTERFACES(qiEntry<CVexPixelMemory, IVexPixelMemory>(),
                      qiEntry<CVexPixelMemory, IDispatch, IVexPixelMemory>(),
                      qiEntry<CVexPixelMemory, IVexDisposable>(),
                      qiEntry<CVexPixelMemory, IVexPixelMemoryInit>(),
                      qiEntry<CVexPixelMemory, IVexPixelAccess>(),
                      qiEntry<CVexPixelMemory, IProvideClassInfo, IProvideClassInfo2>(),
                      qiEntry<CVexPixelMemory, IProvideClassInfo2>(),
                      qiEntry<CVexPixelMemory, ISupportErrorInfo>(),
                      qiEntry<CVexPixelMemory, IVexApartmentNeutral>(),
                      qiEntryFreeThreadedMarshaler<CVexPixelMemory, &CVexPixelMemory::marshaler_>())

    void FinalRelease();

    // IVexPixelMemory (IVexDisposable shares Dispose).
    HRESULT get_Width(int32_t* width) override;
    HRESULT get_Height(int32_t* height) override;
    HRESULT get_ElementBytes(int32_t* bytes) override;
    HRESULT get_PlaneCount(int32_t* planes) override;
    HRESULT get_Disposed(VARIANT_BOOL* disposed) override;
    HRESULT Dispose() override;

    // IVexPixelMemoryInit
    HRESULT Init(int32_t width, int32_t height, int32_t elementBytes, int32_t planeCount, uint64_t plane0,
                 int32_t pitch0, uint64_t plane1, int32_t pitch1, uint64_t plane2, int32_t pitch2,
                 IDispatch* disposable) override;

    // IVexPixelAccess
    HRESULT AcquireView(int32_t plane, VexPixelView* view) override;
    HRESULT ReleaseView() override;
    HRESULT GetExportCount(int32_t* count) override;

private:
    struct Plane {
        uint8_t* address = nullptr;
        int32_t pitch = 0;
    };
    // Tells the disposable (taken out of the memory by the caller).
    static HRESULT tell(ComPtr<IDispatch> disposable);

    mutable std::mutex m_;
    bool initialized_ = false;
    bool disposed_ = false; // Dispose was called (the hand-back may wait for views)
    int32_t width_ = 0, height_ = 0, elementBytes_ = 0, planeCount_ = 0;
    Plane planes_[3];
    int32_t exports_ = 0;
    ComPtr<IDispatch> disposable_; // null once told (or when there was none)
    AggregatedMarshaler marshaler_;
};

} // namespace vexcore
