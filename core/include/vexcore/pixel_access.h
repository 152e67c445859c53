#pragma once
// Zero-copy access to the pels under an image, for C++ clients and language
// bindings (not for late-bound callers): IVexPixelAccess, answered by the
// core library's pixel memory. A view is the address of the window's first
// pel of one plane with the window's size and the buffer's row pitch; the
// memory counts the views that are out (its export count) and keeps one
// reference to itself for each. Disposing of the memory while views are out
// is deferred: the pel buffer is handed back when the last view ends, so a
// view never reads memory that its owner has already reused.
//
// Also here: the image kinds, the 16-bit depth codes and the result code of
// access to disposed memory.
#include <cstdint>

#include "platform/com/base/safearray.h" // image.h describes SAFEARRAY parameters
#include "platform/com/obj/com_ptr.h"
#include "vexcore/image.h"

namespace vexcore {

// Result of pixel access after Dispose (the code of a closed object).
inline constexpr plat::com::HRESULT kObjectDisposed = static_cast<plat::com::HRESULT>(0x80000013);

// IVexImage::Kind.
inline constexpr int32_t kImageKindGrey8 = 1;
inline constexpr int32_t kImageKindGrey16 = 2;
inline constexpr int32_t kImageKindPlanar = 12;

// IVexImage16::DepthCode: 1 10 bits, 2 12 bits, 3 14 bits, 4 16 bits, 5 8 bits.
// depthCodeOfBits gives 0 for any other number of bits, bitsOfDepthCode 0
// for any other code.
constexpr int32_t depthCodeOfBits(int32_t bits) {
    switch (bits) {
    case 10: return 1;
    case 12: return 2;
    case 14: return 3;
    case 16: return 4;
    case 8: return 5;
    default: return 0;
    }
}
constexpr int32_t bitsOfDepthCode(int32_t code) {
    switch (code) {
    case 1: return 10;
    case 2: return 12;
    case 3: return 14;
    case 4: return 16;
    case 5: return 8;
    default: return 0;
    }
}

// One plane of the window. Pel (x, y) of the plane, 0 <= x < width,
// 0 <= y < height, starts at address + y * pitch + x * elementBytes.
struct VexPixelView {
    uint8_t* address = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0; // bytes from one row to the next
    int32_t elementBytes = 0;
};

// C++ only (no dispatch, no type information). Free-threaded.
struct IVexPixelAccess : plat::com::IUnknown {
    static constexpr plat::com::IID iid = plat::com::makeGuid("C0DE2486-5E1A-4C3B-9A2F-6E7D8C9B0A1F");

    // Fills *view for a plane and raises the export count. E_POINTER for a
    // null view, E_INVALIDARG for a plane outside 0 .. planes - 1,
    // E_UNEXPECTED before Init, kObjectDisposed once Dispose was called
    // (even while earlier views are still out); each with an error object.
    virtual plat::com::HRESULT AcquireView(int32_t plane, VexPixelView* view) = 0;
    // Ends one view (any one: views are counted, not named). When it was the
    // last one and Dispose was called meanwhile, the pel buffer is handed
    // back now (the disposable's failure, if any, is returned; the view has
    // ended in every case). E_UNEXPECTED when no view is out.
    virtual plat::com::HRESULT ReleaseView() = 0;
    // The number of views out.
    virtual plat::com::HRESULT GetExportCount(int32_t* count) = 0;

protected:
    ~IVexPixelAccess() = default;
};

// A view held for a scope: acquires from a pixel memory or an image (its
// current pixel memory) and ends the view when it goes. Keeps the memory
// alive while it lives.
class PixelViewLock {
public:
    PixelViewLock() = default;
    PixelViewLock(const PixelViewLock&) = delete;
    PixelViewLock& operator=(const PixelViewLock&) = delete;
    ~PixelViewLock() { release(); }

    // object: an IVexPixelMemory or an IVexImage (anything answering either).
    plat::com::HRESULT acquire(plat::com::IUnknown* object, int32_t plane) {
        release();
        if (!object) return plat::com::E_POINTER;
        plat::com::ComPtr<IVexPixelAccess> access;
        plat::com::HRESULT hr = object->QueryInterface(IVexPixelAccess::iid, access.putVoid());
        if (plat::com::failed(hr)) {
            plat::com::ComPtr<IVexImage> image;
            if (plat::com::failed(object->QueryInterface(IVexImage::iid, image.putVoid()))) return hr;
            plat::com::ComPtr<IVexPixelMemory> memory;
            hr = image->get_PixelMemory(memory.put());
            if (plat::com::failed(hr)) return hr;
            if (!memory) return plat::com::E_UNEXPECTED;
            hr = memory->QueryInterface(IVexPixelAccess::iid, access.putVoid());
            if (plat::com::failed(hr)) return hr;
        }
        hr = access->AcquireView(plane, &view_);
        if (plat::com::failed(hr)) return hr;
        access_ = std::move(access);
        return plat::com::S_OK;
    }
    void release() {
        if (access_) {
            access_->ReleaseView();
            access_.reset();
            view_ = VexPixelView{};
        }
    }
    bool held() const { return static_cast<bool>(access_); }
    const VexPixelView& view() const { return view_; }

private:
    plat::com::ComPtr<IVexPixelAccess> access_;
    VexPixelView view_;
};

} // namespace vexcore
