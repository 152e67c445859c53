/*
 * Implements the pixel memory object. Init checks its arguments and then records, once, a window's
 * size, pel width, and per-plane address and pitch, with the disposable that keeps the buffer
 * alive. AcquireView hands out one plane's window and counts it in exports_; ReleaseView ends one
 * view, and each view holds a reference on the object. Dispose, or the final release, marks the
 * memory disposed and passes the disposable to tell only when no view is out, either at once or
 * from the ReleaseView that drops the count to zero. All state sits under m_, and tell runs after
 * the lock is dropped.
 */
#include "core/image/pixel_memory.h"

#include <climits>

#include "platform/com/error/error_info.h"

namespace vexcore {

const CoclassDesc& pixelMemoryClassDesc() {
    static const CoclassDesc d{CLSID_VexPixelMemory,
                               u"VexPixelMemory",
                               u"The pels under an image: a window of a pel buffer, without a copy.",
                               TYPEFLAG_FCANCREATE,
                               {{&IVexPixelMemory::typeDesc, IMPLTYPEFLAG_FDEFAULT},
                                {&IVexDisposable::typeDesc, 0},
                                {&IVexPixelMemoryInit::typeDesc, 0}}};
    return d;
}

namespace {

HRESULT fail(HRESULT hr, REFIID iid, const char16_t* member, const char16_t* text) {
    return reportError(hr, iid, member, text);
}

// Bytes a plane's window spans from its first pel to past its last, or -1
// when that does not fit the address space from address on.
int64_t extentOf(uint64_t address, int32_t width, int32_t height, int32_t elementBytes, int32_t pitch) {
    // An empty window spans no bytes, so any address, null included, passes the end check.
    if (width == 0 || height == 0) return 0;
    const int64_t extent =
        static_cast<int64_t>(height - 1) * pitch + static_cast<int64_t>(width) * elementBytes; // < 2^62
    // The test subtracts rather than adds, so it cannot wrap. For example, 480 rows of 640
    // two-byte pels at pitch 1280 span 479*1280 + 1280 = 614400 bytes, so the address may be at
    // most UINTPTR_MAX - 614400.
    if (address > UINTPTR_MAX - static_cast<uint64_t>(extent)) return -1;
    return extent;
}

} // namespace

HRESULT CVexPixelMemory::tell(ComPtr<IDispatch> disposable) {
    // A dual disposable is told through its interface (no name lookup per
    // image); any other through its dispatch interface.
    if (ComPtr<IVexDisposable> direct = disposable.as<IVexDisposable>()) return direct->Dispose();
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    return disposable->Invoke(dispid::Dispose, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr,
                              nullptr, nullptr);
}

// Runs on the last release; each outstanding view holds a reference, so no view can be out here
// and the disposable is taken at once. If Dispose has already told it, disposable_ is null and
// nothing is told again.
void CVexPixelMemory::FinalRelease() {
    ComPtr<IDispatch> d;
    {
        std::lock_guard g(m_);
        disposed_ = true;
        d = std::move(disposable_);
    }
    // Runs outside the lock, so a disposable that calls back into this memory does not block on
    // m_; its result is dropped because FinalRelease returns nothing.
    if (d) tell(std::move(d));
}

// The getters read under m_, so they see either all of Init's fields or none; before Init they
// give 0.
HRESULT CVexPixelMemory::get_Width(int32_t* width) {
    if (!width) return E_POINTER;
    std::lock_guard g(m_);
    *width = width_;
    return S_OK;
}

HRESULT CVexPixelMemory::get_Height(int32_t* height) {
    if (!height) return E_POINTER;
    std::lock_guard g(m_);
    *height = height_;
    return S_OK;
}

HRESULT CVexPixelMemory::get_ElementBytes(int32_t* bytes) {
    if (!bytes) return E_POINTER;
    std::lock_guard g(m_);
    *bytes = elementBytes_;
    return S_OK;
}

HRESULT CVexPixelMemory::get_PlaneCount(int32_t* planes) {
    if (!planes) return E_POINTER;
    std::lock_guard g(m_);
    *planes = planeCount_;
    return S_OK;
}

HRESULT CVexPixelMemory::get_Disposed(VARIANT_BOOL* disposed) {
    if (!disposed) return E_POINTER;
    std::lock_guard g(m_);
    *disposed = disposed_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CVexPixelMemory::Dispose() {
    ComPtr<IDispatch> d;
    {
        std::lock_guard g(m_);
        // A second Dispose succeeds without effect, which keeps the disposable from being told
        // twice.
        if (disposed_) return S_OK;
        disposed_ = true;
        // With views out, the disposable stays in disposable_ and the ReleaseView that brings
        // exports_ to zero takes it.
        if (exports_ == 0) d = std::move(disposable_);
    }
    // With views out, the last ReleaseView tells the disposable.
    return d ? tell(std::move(d)) : S_OK;
}

HRESULT CVexPixelMemory::Init(int32_t width, int32_t height, int32_t elementBytes, int32_t planeCount,
                              uint64_t plane0, int32_t pitch0, uint64_t plane1, int32_t pitch1, uint64_t plane2,
                              int32_t pitch2, IDispatch* disposable) {
    const IID& iid = IVexPixelMemoryInit::iid;
    // Every argument check runs before the lock is taken; only the state checks need it. A failed
    // argument check leaves the object uninitialized, so Init can be called again.
    if (width < 0 || height < 0) return fail(E_INVALIDARG, iid, u"Init", u"The window's size must not be negative.");
    if (elementBytes != 1 && elementBytes != 2 && elementBytes != 4)
        return fail(E_INVALIDARG, iid, u"Init", u"A pel takes 1, 2 or 4 bytes.");
    if (planeCount < 1 || planeCount > 3) return fail(E_INVALIDARG, iid, u"Init", u"The memory has 1 to 3 planes.");
    const uint64_t addresses[3] = {plane0, plane1, plane2};
    const int32_t pitches[3] = {pitch0, pitch1, pitch2};
    // An empty window, with no rows or no columns, may have null plane addresses, yet its pitches
    // must still be at least 0.
    const bool empty = width == 0 || height == 0;
    for (int i = 0; i < 3; ++i) {
        if (i >= planeCount) {
            if (addresses[i] != 0 || pitches[i] != 0)
                return fail(E_INVALIDARG, iid, u"Init", u"A plane beyond the plane count must be 0 with pitch 0.");
            continue;
        }
        if (!empty && addresses[i] == 0) return fail(E_POINTER, iid, u"Init", u"A plane's address is null.");
        // The row length is computed in 64 bits so it cannot overflow; width 640 with 2-byte pels
        // needs a pitch of at least 1280.
        if (pitches[i] < 0 || static_cast<int64_t>(pitches[i]) < static_cast<int64_t>(width) * elementBytes)
            return fail(E_INVALIDARG, iid, u"Init", u"A plane's pitch is shorter than a row of the window.");
        if (extentOf(addresses[i], width, height, elementBytes, pitches[i]) < 0)
            return fail(E_INVALIDARG, iid, u"Init", u"A plane's window runs past the end of the address space.");
    }
    std::lock_guard g(m_);
    // Init is accepted once only, and never after Dispose.
    if (disposed_) return fail(kObjectDisposed, iid, u"Init", u"The pixel memory has been disposed of.");
    if (initialized_) return fail(E_UNEXPECTED, iid, u"Init", u"The pixel memory describes its window already.");
    width_ = width;
    height_ = height;
    elementBytes_ = elementBytes;
    planeCount_ = planeCount;
    for (int i = 0; i < planeCount; ++i)
        planes_[i] = Plane{reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(addresses[i])), pitches[i]};
    // A null disposable is accepted; in that case tell is never called.
    disposable_ = ComPtr<IDispatch>(disposable);
    initialized_ = true;
    return S_OK;
}

// Fills view with the plane's first-pel address, the window size, the plane's pitch and the pel
// width, and counts the view in exports_. Each successful call needs exactly one matching
// ReleaseView.
HRESULT CVexPixelMemory::AcquireView(int32_t plane, VexPixelView* view) {
    const IID& iid = IVexPixelAccess::iid;
    if (!view) return E_POINTER;
    {
        std::lock_guard g(m_);
        if (disposed_)
            return fail(kObjectDisposed, iid, u"AcquireView",
                        u"The pixel memory has been disposed of; its pels are no longer available.");
        if (!initialized_) return fail(E_UNEXPECTED, iid, u"AcquireView", u"The pixel memory describes no pels yet.");
        if (plane < 0 || plane >= planeCount_)
            return fail(E_INVALIDARG, iid, u"AcquireView", u"The memory has no plane of that number.");
        // Keeps exports_ from overflowing.
        if (exports_ == INT32_MAX) return fail(E_FAIL, iid, u"AcquireView", u"Too many views are out.");
        ++exports_;
        const Plane& p = planes_[plane];
        *view = VexPixelView{p.address, width_, height_, p.pitch, elementBytes_};
    }
    // Taken after the lock is dropped; the matching Release is the last step of ReleaseView.
    controllingUnknown()->AddRef(); // each view keeps the memory
    return S_OK;
}

HRESULT CVexPixelMemory::ReleaseView() {
    ComPtr<IDispatch> d;
    {
        std::lock_guard g(m_);
        if (exports_ == 0) return fail(E_UNEXPECTED, IVexPixelAccess::iid, u"ReleaseView", u"No view is out.");
        // Only the view that ends the last export after Dispose hands the disposable to tell.
        if (--exports_ == 0 && disposed_) d = std::move(disposable_);
    }
    HRESULT hr = d ? tell(std::move(d)) : S_OK;
    controllingUnknown()->Release(); // may end the memory: nothing of it is used below
    return hr;
}

HRESULT CVexPixelMemory::GetExportCount(int32_t* count) {
    if (!count) return E_POINTER;
    std::lock_guard g(m_);
    *count = exports_;
    return S_OK;
}

} // namespace vexcore
