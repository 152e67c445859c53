/*
 * Manages the windows of pel buffers over a root. bind() starts a buffer on the whole root at
 * offset zero. setRootWindow, setWindow, subWindow and resetWindow all end in moveWindow, which
 * checks in 64 bits that the image window still fits 32 bits before any field changes. That keeps
 * the window inside the root and moves the offset with the window origin. The row and column
 * lookups turn image coordinates back into root coordinates. cfPairBuffers cuts two buffers down
 * to their common image rectangle, and plane() gives one plane of a three-plane buffer as an 8-bit
 * buffer.
 */
#include "std/pelbuf/pel_buffer.h"

#include <algorithm>

cc_PelBuffer::cc_PelBuffer(ccPtrHandle<cc_PelRoot> root) { bind(std::move(root)); }

void cc_PelBuffer::bind(ccPtrHandle<cc_PelRoot> root) {
    root_ = std::move(root);
    // An unbound buffer gets the empty rectangle; a bound one sees its whole root, and the offset
    // is reset so image and root coordinates agree.
    window_ = root_ ? ccPelRect::fromSize(root_->width(), root_->height()) : ccPelRect();
    offsetX_ = offsetY_ = 0;
}

const cc_PelRoot& cc_PelBuffer::root() const {
    // Other methods call this only to get the UnboundWindow throw before they read the root.
    if (!root_) throw ccPelDefs::UnboundWindow();
    return *root_;
}

namespace {
bool fits32(int64_t v) noexcept { return v >= INT32_MIN && v <= INT32_MAX; }
} // namespace

void cc_PelBuffer::setOffset(int32_t x, int32_t y) {
    // Only the far side needs checking, since x and y are already 32-bit; with a window 100 wide,
    // x = INT32_MAX - 50 gives a 64-bit sum past INT32_MAX and throws, leaving the offset
    // unchanged.
    if (!fits32(static_cast<int64_t>(x) + window_.width()) || !fits32(static_cast<int64_t>(y) + window_.height()))
        throw ccPelDefs::BadWindow();
    offsetX_ = x;
    offsetY_ = y;
}

void cc_PelBuffer::moveWindow(const ccPelRect& rootRect) {
    // The offset moves by as much as the window's origin, so every pel keeps its image coordinate:
    // with window left 10 and offset 110, a new left of 30 gives offset 130, and root column 30 is
    // image 130 before and after.
    const int64_t x = static_cast<int64_t>(offsetX_) + rootRect.left() - window_.left();
    const int64_t y = static_cast<int64_t>(offsetY_) + rootRect.top() - window_.top();
    // All four checks come before any assignment, so a throw leaves window and offset as they
    // were.
    if (!fits32(x) || !fits32(y) || !fits32(x + rootRect.width()) || !fits32(y + rootRect.height()))
        throw ccPelDefs::BadWindow();
    offsetX_ = static_cast<int32_t>(x);
    offsetY_ = static_cast<int32_t>(y);
    window_ = rootRect;
}

bool cc_PelBuffer::setRootWindow(int32_t x, int32_t y, int32_t width, int32_t height, bool clip) {
    return placeWindow(x, y, width, height, clip);
}

bool cc_PelBuffer::placeWindow(int64_t x, int64_t y, int64_t width, int64_t height, bool clip) {
    // A negative size is refused even with clip; root() then throws for an unbound buffer.
    if (width < 0 || height < 0) throw ccPelDefs::BadWindow();
    const cc_PelRoot& r = root();
    const int64_t rootW = r.width(), rootH = r.height();
    const int64_t right = x + width, bottom = y + height;
    // Fully inside the root: nothing clipped, so the result is false.
    if (x >= 0 && y >= 0 && right <= rootW && bottom <= rootH) {
        // Inside the root, so every corner fits 32 bits.
        moveWindow(ccPelRect(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(right),
                             static_cast<int32_t>(bottom)));
        return false;
    }
    if (!clip) throw ccPelDefs::BadWindow();
    // The intersection with the root: for a 100 x 80 root and x = -10, y = 20, width 50, height
    // 100 this gives (0, 20, 40, 80), and the call returns true.
    int64_t l = std::max<int64_t>(x, 0), t = std::max<int64_t>(y, 0);
    int64_t rr = std::min(right, rootW), b = std::min(bottom, rootH);
    // For x = 150, width 10 on a root 100 wide, l = 150 and rr = 100, so the result is empty and,
    // with l past the root, collapses to zero size at (0, 0).
    if (rr <= l || b <= t) {
        // Empty: zero size at the intersection's origin, or at (0, 0) when
        // that point lies outside the root.
        if (l >= rootW || t >= rootH) l = t = 0;
        rr = l;
        b = t;
    }
    moveWindow(ccPelRect(static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(rr),
                         static_cast<int32_t>(b)));
    return true;
}

bool cc_PelBuffer::setWindow(const ccPelRect& imageRect, bool clip) {
    const int64_t width = static_cast<int64_t>(imageRect.right()) - imageRect.left();
    const int64_t height = static_cast<int64_t>(imageRect.bottom()) - imageRect.top();
    if (width < 0 || height < 0) throw ccPelDefs::BadWindow();
    // Image to root coordinates is image - offset + window origin; with offset 110 and window left
    // 10, image column 130 is root column 30.
    return placeWindow(static_cast<int64_t>(imageRect.left()) - offsetX_ + window_.left(),
                       static_cast<int64_t>(imageRect.top()) - offsetY_ + window_.top(), width, height, clip);
}

void cc_PelBuffer::subWindow(int32_t x, int32_t y, int32_t width, int32_t height) {
    // The rectangle is checked against the current window's sides in 64 bits, so x + width cannot
    // wrap before the comparison.
    if (x < 0 || y < 0 || width < 0 || height < 0 || static_cast<int64_t>(x) + width > window_.width() ||
        static_cast<int64_t>(y) + height > window_.height())
        throw ccPelDefs::BadWindow();
    moveWindow(ccPelRect::fromOriginSize(window_.left() + x, window_.top() + y, width, height));
}

void cc_PelBuffer::resetWindow() {
    const cc_PelRoot& r = root();
    // Going through moveWindow shifts the offset with the origin, which is what keeps offset minus
    // window origin constant.
    moveWindow(ccPelRect::fromSize(r.width(), r.height()));
}

int32_t cc_PelBuffer::rowInRoot(int32_t y) const {
    root();
    // With offsetY 50 and window top 5, image row 52 is window row 2 and root row 7.
    const int64_t r = static_cast<int64_t>(y) - offsetY_;
    if (r < 0 || r >= window_.height()) throw ccPelDefs::BadCoord(0, y);
    return window_.top() + static_cast<int32_t>(r);
}

int32_t cc_PelBuffer::columnInRoot(int32_t x, int32_t y) const {
    root();
    const int64_t c = static_cast<int64_t>(x) - offsetX_;
    if (c < 0 || c >= window_.width()) throw ccPelDefs::BadCoord(x, y);
    return window_.left() + static_cast<int32_t>(c);
}

void cc_PelBuffer::forgetRootIdentity() const {
    // The cast lets const accessors of a writable buffer mark the shared root; an unbound buffer
    // has nothing to mark.
    if (root_) const_cast<cc_PelRoot*>(root_.rep())->forgetArchiveIdentity();
}

void cfPairBuffers(cc_PelBuffer& source, cc_PelBuffer& destination) {
    if (!source.isBound() || !destination.isBound()) throw ccPelDefs::UnboundWindow();
    const ccPelRect a = source.imageWindow(), b = destination.imageWindow();
    // The common part in image coordinates; empty when r <= l or bottom <= t.
    const int64_t l = std::max(a.left(), b.left()), t = std::max(a.top(), b.top());
    const int64_t r = std::min(a.right(), b.right()), bottom = std::min(a.bottom(), b.bottom());
    // Touching windows (r equal to l) count as empty, as does any pair with no shared pel.
    const bool empty = r <= l || bottom <= t;
    // Both new windows are worked out before either buffer changes.
    ccPelRect inRoot[2];
    cc_PelBuffer* const buffers[2] = {&source, &destination};
    for (int i = 0; i < 2; ++i) {
        const cc_PelBuffer& buf = *buffers[i];
        const ccPelRect& w = buf.window_;
        // Image to root coordinates of this buffer.
        const int64_t dx = static_cast<int64_t>(w.left()) - buf.offsetX_;
        const int64_t dy = static_cast<int64_t>(w.top()) - buf.offsetY_;
        if (empty) {
            // Zero size at the point of the old window nearest to the common
            // origin: inside the window, so inside the root.
            const auto x = static_cast<int32_t>(std::clamp<int64_t>(l + dx, w.left(), w.right()));
            const auto y = static_cast<int32_t>(std::clamp<int64_t>(t + dy, w.top(), w.bottom()));
            inRoot[i] = ccPelRect(x, y, x, y);
        } else {
            // Part of the window, so inside the root.
            inRoot[i] = ccPelRect(static_cast<int32_t>(l + dx), static_cast<int32_t>(t + dy),
                                  static_cast<int32_t>(r + dx), static_cast<int32_t>(bottom + dy));
        }
    }
    for (int i = 0; i < 2; ++i) buffers[i]->moveWindow(inRoot[i]);
    // The check comes after both windows have moved, so a throw leaves the narrowed windows in
    // place; a buffer paired with an equal one is exempt.
    if (!(source == destination) && source.overlaps(destination)) throw ccPelFuncDefs::Overlap();
}

ccPelBuffer<unsigned char> cc3PlanePelBuffer::plane(int i) const {
    // The plane view shares this buffer's root window, offset and client transform, so image
    // coordinates mean the same pels in both.
    ccPelBuffer<unsigned char> b(planeRoot().plane(i));
    b.setRootWindow(window().left(), window().top(), width(), height());
    b.setOffset(offsetX(), offsetY());
    b.setClientTransform(clientTransform().xform());
    return b;
}

unsigned char* cc3PlanePelBuffer::rowPointer(int i, int32_t y) const {
    // The plane's address plus root row times pitch plus window left; the planes are 8-bit, so the
    // pitch in pels is also in bytes.
    const int32_t r = rowInRoot(y);
    return planeRoot().planeAddress(i) + static_cast<ptrdiff_t>(r) * planeRoot().pitch() + window().left();
}
