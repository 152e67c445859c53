#pragma once
// Pel buffers: cheap value objects that look at a rectangular window of one
// pel root. A buffer carries an offset that places its window in the image's
// coordinate frame and a client transform (image to client coordinates).
// Copying a buffer copies the window, the offset, the transform holder and
// one root handle; pels are never copied.
#include <cstdint>

#include "std/except/errors.h"
#include "std/math/xform.h"
#include "std/pelbuf/pel_rect.h"
#include "std/pelbuf/pel_root.h"

class cc_PelBuffer {
public:
    cc_PelBuffer() = default;
    virtual ~cc_PelBuffer() = default;

    bool isBound() const noexcept { return static_cast<bool>(root_); }
    // Throws ccPel::UnboundWindow for an unbound buffer.
    const cc_PelRoot& root() const;
    const ccPtrHandle<cc_PelRoot>& rootHandle() const noexcept { return root_; }

    // The window in root coordinates; the offset is the image coordinate of
    // its top-left pel.
    const ccPelRect& window() const noexcept { return window_; }
    int32_t width() const noexcept { return window_.width(); }
    int32_t height() const noexcept { return window_.height(); }
    int32_t offsetX() const noexcept { return offsetX_; }
    int32_t offsetY() const noexcept { return offsetY_; }
    // The window in image coordinates always fits 32 bits: an offset that
    // would put the window's far side beyond that throws ccPel::BadWindow
    // and changes nothing.
    void setOffset(int32_t x, int32_t y);
    // The window in image coordinates.
    ccPelRect imageWindow() const { return ccPelRect::fromOriginSize(offsetX_, offsetY_, width(), height()); }

    // A window in root coordinates. A negative size throws ccPel::BadWindow;
    // a rectangle outside the root throws ccPel::BadWindow unless clip, which
    // intersects it with the root (an empty result collapses to zero size,
    // moved to (0, 0) when outside the root). The offset moves with the
    // window origin. True when clipping changed the rectangle.
    bool setRootWindow(int32_t x, int32_t y, int32_t width, int32_t height, bool clip = false);
    // The same with the rectangle in image coordinates.
    bool setWindow(const ccPelRect& imageRect, bool clip = false);
    // A rectangle relative to the current window, which must hold it.
    void subWindow(int32_t x, int32_t y, int32_t width, int32_t height);
    // The whole root, keeping (offset - window origin).
    void resetWindow();

    // The client transform (null: the identity).
    const cc2XformCache& clientTransform() const noexcept { return xform_; }
    void setClientTransform(const cc2XformBasePtrh& xform) { xform_.set(xform); }

    // Same root, window and offset.
    bool operator==(const cc_PelBuffer& other) const noexcept {
        return root_ == other.root_ && window_ == other.window_ && offsetX_ == other.offsetX_ &&
               offsetY_ == other.offsetY_;
    }
    // Both bound, the same root, and windows that share a pel.
    bool overlaps(const cc_PelBuffer& other) const noexcept {
        return isBound() && other.isBound() && root_ == other.root_ && window_.intersects(other.window_);
    }

protected:
    explicit cc_PelBuffer(ccPtrHandle<cc_PelRoot> root);
    void bind(ccPtrHandle<cc_PelRoot> root);
    // The byte address of the pel at root coordinates (x, y).
    uint8_t* rootPel(int32_t x, int32_t y) const noexcept {
        const cc_PelRoot& r = *root_.rep();
        return static_cast<uint8_t*>(r.rawAddress()) +
               (static_cast<ptrdiff_t>(y) * r.pitch() + x) * static_cast<ptrdiff_t>(r.pelSize());
    }
    // Checks an image row / pel and gives its root coordinates.
    int32_t rowInRoot(int32_t y) const;
    int32_t columnInRoot(int32_t x, int32_t y) const;
    void forgetRootIdentity() const;

private:
    friend void cfPairBuffers(cc_PelBuffer& source, cc_PelBuffer& destination);
    // setRootWindow on 64-bit values (no sum of a caller's values can wrap).
    bool placeWindow(int64_t x, int64_t y, int64_t width, int64_t height, bool clip);
    // Makes rootRect (inside the root) the window, moving the offset with its
    // origin; ccPel::BadWindow, nothing changed, when the window would leave
    // the 32-bit image frame.
    void moveWindow(const ccPelRect& rootRect);

    ccPelRect window_;
    int32_t offsetX_ = 0, offsetY_ = 0;
    cc2XformCache xform_;
    ccPtrHandle<cc_PelRoot> root_;
};

// Makes the windows of a source and a destination the intersection of the
// two in image coordinates. When they do not meet both become empty, each
// inside its own root: at the point of its old window nearest to where the
// other one lies. Both must be
// bound (ccPel::UnboundWindow); distinct buffers that then overlap throw
// ccPelFunc::Overlap.
void cfPairBuffers(cc_PelBuffer& source, cc_PelBuffer& destination);

template <class T>
class ccPelBuffer_const : public cc_PelBuffer {
public:
    ccPelBuffer_const() = default;
    // The whole root at offset (0, 0).
    explicit ccPelBuffer_const(const ccPelRootPtrh<T>& root) : cc_PelBuffer(ccPtrHandle<cc_PelRoot>(root)) {}
    // A new allocated root.
    ccPelBuffer_const(int32_t width, int32_t height, int32_t alignment = 1)
        : cc_PelBuffer(ccPtrHandle<cc_PelRoot>(new ccPelRoot<T>(width, height, alignment))) {}
    // A new root the size of an image rectangle, with its origin as offset.
    explicit ccPelBuffer_const(const ccPelRect& imageRect, int32_t alignment = 1)
        : ccPelBuffer_const(imageRect.width(), imageRect.height(), alignment) {
        setOffset(imageRect.left(), imageRect.top());
    }

    const ccPelRoot<T>& typedRoot() const { return static_cast<const ccPelRoot<T>&>(root()); }
    // Row y (image coordinates); ccPel::BadCoord (x = 0) outside the window.
    const T* rowPointer(int32_t y) const {
        const int32_t r = rowInRoot(y);
        return reinterpret_cast<const T*>(rootPel(window().left(), r));
    }
    const T* pelPointer(int32_t x, int32_t y) const {
        const int32_t c = columnInRoot(x, y);
        return reinterpret_cast<const T*>(rootPel(c, rowInRoot(y)));
    }
    // The window's first pel; null for an unbound buffer.
    const T* firstPel() const noexcept {
        return isBound() ? reinterpret_cast<const T*>(rootPel(window().left(), window().top())) : nullptr;
    }
    // Pels from one row to the next.
    int32_t pitch() const { return root().pitch(); }
};

template <class T>
class ccPelBuffer : public ccPelBuffer_const<T> {
public:
    using ccPelBuffer_const<T>::ccPelBuffer_const;

    // Non-const access: the root forgets its archive identity first, so a
    // root changed after it was archived is written again in full.
    T* rowPointer(int32_t y) {
        this->forgetRootIdentity();
        return const_cast<T*>(ccPelBuffer_const<T>::rowPointer(y));
    }
    T* pelPointer(int32_t x, int32_t y) {
        this->forgetRootIdentity();
        return const_cast<T*>(ccPelBuffer_const<T>::pelPointer(x, y));
    }
    T* firstPel() {
        this->forgetRootIdentity();
        return const_cast<T*>(ccPelBuffer_const<T>::firstPel());
    }
    using ccPelBuffer_const<T>::rowPointer;
    using ccPelBuffer_const<T>::pelPointer;
    using ccPelBuffer_const<T>::firstPel;
};

// The buffer over three 8-bit planes.
class cc3PlanePelBuffer : public cc_PelBuffer {
public:
    cc3PlanePelBuffer() = default;
    explicit cc3PlanePelBuffer(const ccPelRootPtrh<cc3PlanePel>& root)
        : cc_PelBuffer(ccPtrHandle<cc_PelRoot>(root)) {}
    cc3PlanePelBuffer(int32_t width, int32_t height, int32_t alignment = 1)
        : cc_PelBuffer(ccPtrHandle<cc_PelRoot>(new ccPelRoot<cc3PlanePel>(width, height, alignment))) {}

    const ccPelRoot<cc3PlanePel>& planeRoot() const { return static_cast<const ccPelRoot<cc3PlanePel>&>(root()); }
    // The window of plane i (0 red, 1 green, 2 blue) as an 8-bit buffer.
    ccPelBuffer<unsigned char> plane(int i) const;
    // Row y of plane i.
    unsigned char* rowPointer(int i, int32_t y) const;
};

using ccPelBuffer8 = ccPelBuffer<unsigned char>;
using ccPelBuffer16 = ccPelBuffer<unsigned short>;
