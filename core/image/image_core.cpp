/*
 * Implements ImageCore, the state and behaviour behind every image's IVexImage members. Simple
 * properties are read and written under a single mutex. setMemory checks a new pixel memory's pel
 * shape against the image's kind, then stores the memory with its view interface and size. pixel
 * and pixels use access to copy the view interface and size under the lock, then acquire views of
 * each plane outside it and read pels through them. Failures are reported through fail, with error
 * objects for IVexImage.
 */
#include "core/image/image_core.h"

#include <cstring>
#include <utility>

#include "platform/com/error/error_info.h"
#include "platform/com/obj/holders.h"

namespace vexcore {

namespace {

HRESULT fail(HRESULT hr, const char16_t* member, const char16_t* text) {
    return reportError(hr, IVexImage::iid, member, text);
}

const char16_t* memoryShapeText(int32_t kind) {
    switch (kind) {
    case kImageKindGrey8: return u"An 8-bit grey image takes pixel memory of one plane of 1-byte pels.";
    case kImageKindGrey16: return u"A 16-bit grey image takes pixel memory of one plane of 2-byte pels.";
    // Any kind other than the two grey kinds gets the planar text.
    default: return u"A planar colour image takes pixel memory of three planes of 1-byte pels.";
    }
}

// Two-byte pels are read with memcpy, which does not need p to be aligned, in the machine's byte
// order.
int32_t readPel(const uint8_t* p, int32_t elementBytes) {
    if (elementBytes == 1) return *p;
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Releases the views it holds when it goes.
class Views {
public:
    // Holds up to three views. next hands out the following slot, but only held counts it, so a
    // view whose acquisition failed is never released. The destructor calls ReleaseView once per
    // held view, on every return path of pixels.
    explicit Views(IVexPixelAccess* a) : a_(a) {}
    Views(const Views&) = delete;
    Views& operator=(const Views&) = delete;
    ~Views() {
        for (int i = 0; i < n_; ++i)
            a_->ReleaseView();
    }
    VexPixelView* next() { return &v_[n_]; }
    void held() { ++n_; }
    const VexPixelView& operator[](int i) const { return v_[i]; }

private:
    IVexPixelAccess* a_;
    VexPixelView v_[3];
    int n_ = 0;
};

} // namespace

// Always fails with E_NOINTERFACE and an error object for IVexObject::Clone.
HRESULT ImageCore::refuseClone() {
    return reportError(E_NOINTERFACE, IVexObject::iid, u"Clone",
                       u"An image is not cloned; copy its pels with Pixels, or keep a reference.");
}

HRESULT ImageCore::width(int32_t* out) const {
    if (!out) return E_POINTER;
    std::lock_guard g(m_);
    *out = width_;
    return S_OK;
}

HRESULT ImageCore::height(int32_t* out) const {
    if (!out) return E_POINTER;
    std::lock_guard g(m_);
    *out = height_;
    return S_OK;
}

HRESULT ImageCore::kind(int32_t* out) const {
    // No lock is needed because kind_ is const.
    if (!out) return E_POINTER;
    *out = kind_;
    return S_OK;
}

HRESULT ImageCore::offsetX(int32_t* out) const {
    if (!out) return E_POINTER;
    std::lock_guard g(m_);
    *out = offsetX_;
    return S_OK;
}

HRESULT ImageCore::setOffsetX(int32_t x) {
    std::lock_guard g(m_);
    offsetX_ = x;
    return S_OK;
}

HRESULT ImageCore::offsetY(int32_t* out) const {
    if (!out) return E_POINTER;
    std::lock_guard g(m_);
    *out = offsetY_;
    return S_OK;
}

HRESULT ImageCore::setOffsetY(int32_t y) {
    std::lock_guard g(m_);
    offsetY_ = y;
    return S_OK;
}

HRESULT ImageCore::clientTransform(double* a, double* b, double* c, double* d, double* tx, double* ty) const {
    if (!a || !b || !c || !d || !tx || !ty) return E_POINTER;
    std::lock_guard g(m_);
    *a = transform_.a;
    *b = transform_.b;
    *c = transform_.c;
    *d = transform_.d;
    *tx = transform_.tx;
    *ty = transform_.ty;
    return S_OK;
}

HRESULT ImageCore::setClientTransform(double a, double b, double c, double d, double tx, double ty) {
    Affine2 t{a, b, c, d, tx, ty};
    if (!t.finite()) return fail(E_INVALIDARG, u"SetClientTransform", u"Every value of the transform must be finite.");
    std::lock_guard g(m_);
    transform_ = t;
    return S_OK;
}

HRESULT ImageCore::spaceName(BSTR* out) const {
    if (!out) return E_POINTER;
    std::lock_guard g(m_);
    *out = allocBstr(spaceName_);
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT ImageCore::setSpaceName(BSTR name) {
    std::u16string_view n = bstrView(name);
    if (n.empty()) return fail(E_INVALIDARG, u"put_SelectedSpaceName", u"The space name must not be empty.");
    // The copy is made before locking, so the allocation happens outside the lock. After the swap,
    // copy holds the old name, and it is freed after the guard has already unlocked.
    try {
        std::u16string copy(n);
        std::lock_guard g(m_);
        spaceName_.swap(copy);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT ImageCore::tree(IVexCoordSpaceTree** out) const {
    if (!out) return E_POINTER;
    std::lock_guard g(m_);
    return tree_.copyTo(out);
}

HRESULT ImageCore::setTree(IVexCoordSpaceTree* tree) {
    ComPtr<IVexCoordSpaceTree> t(tree);
    {
        std::lock_guard g(m_);
        tree_.swap(t);
    }
    return S_OK; // the old tree goes outside the lock
}

HRESULT ImageCore::memory(IVexPixelMemory** out) const {
    if (!out) return E_POINTER;
    std::lock_guard g(m_);
    return memory_.copyTo(out);
}

HRESULT ImageCore::setMemory(IVexPixelMemory* memory) {
    ComPtr<IVexPixelMemory> m(memory);
    ComPtr<IVexPixelAccess> a;
    int32_t w = 0, h = 0;
    // A null memory detaches the current one and resets width and height to 0.
    if (m) {
        if (failed(m->QueryInterface(IVexPixelAccess::iid, a.putVoid())))
            return fail(E_INVALIDARG, u"putref_PixelMemory",
                        u"The object gives no views of its pels; use the core library's pixel memory.");
        int32_t bytes = 0, planes = 0;
        HRESULT hr = m->get_ElementBytes(&bytes);
        if (!failed(hr)) hr = m->get_PlaneCount(&planes);
        if (!failed(hr)) hr = m->get_Width(&w);
        if (!failed(hr)) hr = m->get_Height(&h);
        if (failed(hr)) return hr;
        // An element size of 0 marks memory that is not yet initialised. It is refused before the
        // shape check so that this case gets its own message.
        if (bytes == 0)
            return fail(E_INVALIDARG, u"putref_PixelMemory", u"The pixel memory describes no pels yet (Init).");
        if (bytes != elementBytes_ || planes != planes_)
            return fail(E_INVALIDARG, u"putref_PixelMemory", memoryShapeText(kind_));
    }
    {
        // All four fields change under one lock, so readers always see memory, access and size
        // together.
        std::lock_guard g(m_);
        memory_.swap(m);
        access_.swap(a);
        width_ = w;
        height_ = h;
    }
    return S_OK; // the old memory goes outside the lock (its last release disposes of it)
}

HRESULT ImageCore::access(const char16_t* member, ComPtr<IVexPixelAccess>* out, int32_t* w, int32_t* h) const {
    // The interface and size are copied out under the lock, so the caller works with one
    // consistent set after the lock is released.
    std::lock_guard g(m_);
    if (!access_) return fail(E_UNEXPECTED, member, u"The image has no pixel memory.");
    *out = access_;
    *w = width_;
    *h = height_;
    return S_OK;
}

HRESULT ImageCore::view(IVexPixelAccess* a, int32_t plane, const char16_t* member, VexPixelView* v) const {
    HRESULT hr = a->AcquireView(plane, v);
    // A disposed memory gets its own message. Any other failure keeps its HRESULT and gets a
    // general message.
    if (hr == kObjectDisposed)
        return fail(hr, member, u"The image's pixel memory has been disposed of; its pels are no longer available.");
    if (failed(hr)) return fail(hr, member, u"The pels of the image's pixel memory cannot be read.");
    return S_OK;
}

HRESULT ImageCore::pixel(int32_t x, int32_t y, int32_t plane, int32_t* value) const {
    if (!value) return E_POINTER;
    *value = 0;
    ComPtr<IVexPixelAccess> a;
    int32_t w = 0, h = 0;
    HRESULT hr = access(u"GetPixel", &a, &w, &h);
    if (failed(hr)) return hr;
    // planes_ is fixed at construction, so this check needs no lock. x and y are checked against
    // the size that access copied.
    if (plane < 0 || plane >= planes_)
        return fail(E_INVALIDARG, u"GetPixel",
                    planes_ == 1 ? u"A grey image has plane 0 only." : u"A planar image has planes 0 to 2.");
    if (x < 0 || x >= w || y < 0 || y >= h) return fail(E_INVALIDARG, u"GetPixel", u"The pel lies outside the image.");
    // Example: x 3 and y 2 in a 2-byte view with pitch 640 are read at address + 2*640 + 3*2,
    // which is address + 1286.
    VexPixelView v;
    hr = view(a.get(), plane, u"GetPixel", &v);
    if (failed(hr)) return hr;
    *value = readPel(v.address + static_cast<ptrdiff_t>(y) * v.pitch + static_cast<ptrdiff_t>(x) * v.elementBytes,
                     v.elementBytes);
    a->ReleaseView();
    return S_OK;
}

// Grey: rows by columns, Pixels(y, x). Planar: planes by rows by columns,
// Pixels(plane, y, x). The first index varies fastest in a SAFEARRAY, so
// the copy walks the destination in order and reads each source column.
HRESULT ImageCore::pixels(SAFEARRAY** out) const {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<IVexPixelAccess> a;
    int32_t w = 0, h = 0;
    HRESULT hr = access(u"get_Pixels", &a, &w, &h);
    if (failed(hr)) return hr;
    Views views(a.get());
    // Every plane's view is acquired before the array is made. A failure part way through returns
    // at once, and Views releases the views already held.
    for (int32_t p = 0; p < planes_; ++p) {
        hr = view(a.get(), p, u"get_Pixels", views.next());
        if (failed(hr)) return hr;
        views.held();
    }
    SAFEARRAYBOUND bounds[3];
    UINT dims = 0;
    // Grey images get two dimensions and planar images three, with planes first.
    if (planes_ > 1) bounds[dims++] = {static_cast<ULONG>(planes_), 0};
    bounds[dims++] = {static_cast<ULONG>(h), 0};
    bounds[dims++] = {static_cast<ULONG>(w), 0};
    ComSafeArray array(SafeArrayCreate(elementBytes_ == 1 ? VT_UI1 : VT_UI2, dims, bounds));
    if (!array) return fail(E_OUTOFMEMORY, u"get_Pixels", u"No memory for the copy of the pels.");
    void* data = nullptr;
    hr = SafeArrayAccessData(array.get(), &data);
    if (failed(hr)) return hr;
    const size_t planes = static_cast<size_t>(planes_);
    for (int32_t x = 0; x < w; ++x)
        for (int32_t y = 0; y < h; ++y)
            for (int32_t p = 0; p < planes_; ++p) {
                const VexPixelView& v = views[p];
                const uint8_t* src =
                    v.address + static_cast<ptrdiff_t>(y) * v.pitch + static_cast<ptrdiff_t>(x) * v.elementBytes;
                // Example: in a planar image with h 480, pel x 1, y 2, plane 0 goes to 0 + 3 * (2
                // + 480 * 1), which is 1446.
                const size_t at = static_cast<size_t>(p) +
                                  planes * (static_cast<size_t>(y) + static_cast<size_t>(h) * static_cast<size_t>(x));
                if (elementBytes_ == 1)
                    static_cast<uint8_t*>(data)[at] = *src;
                else
                    std::memcpy(static_cast<uint16_t*>(data) + at, src, sizeof(uint16_t));
            }
    SafeArrayUnaccessData(array.get());
    *out = array.detach();
    return S_OK;
}

HRESULT ImageCore::dispose() {
    // The memory is copied under the lock and disposed of outside it. It stays attached
    // afterwards, and with no memory Dispose does nothing.
    ComPtr<IVexPixelMemory> m;
    {
        std::lock_guard g(m_);
        m = memory_;
    }
    return m ? m->Dispose() : S_OK;
}

} // namespace vexcore
