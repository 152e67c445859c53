#include "std/pelbuf/pel_buffer.h"

cc_PelBuffer::cc_PelBuffer(ccPtrHandle<cc_PelRoot> root) { bind(std::move(root)); }

void cc_PelBuffer::bind(ccPtrHandle<cc_PelRoot> root) {
    root_ = std::move(root);
    window_ = root_ ? ccPelRect::fromSize(root_->width(), root_->height()) : ccPelRect();
    offsetX_ = offsetY_ = 0;
}

const cc_PelRoot& cc_PelBuffer::root() const {
    if (!root_) throw ccPelDefs::UnboundWindow();
    return *root_;
}

void cc_PelBuffer::moveWindow(const ccPelRect& rootRect) {
    offsetX_ += rootRect.left() - window_.left();
    offsetY_ += rootRect.top() - window_.top();
    window_ = rootRect;
}

bool cc_PelBuffer::setRootWindow(int32_t x, int32_t y, int32_t width, int32_t height, bool clip) {
    if (width < 0 || height < 0) throw ccPelDefs::BadWindow();
    const cc_PelRoot& r = root();
    const ccPelRect whole = ccPelRect::fromSize(r.width(), r.height());
    const ccPelRect asked(x, y, x + width, y + height);
    if (whole.contains(asked)) {
        moveWindow(asked);
        return false;
    }
    if (!clip) throw ccPelDefs::BadWindow();
    ccPelRect clipped = asked.intersection(whole, false);
    if (clipped.isEmpty()) {
        clipped = ccPelRect(clipped.left(), clipped.top(), clipped.left(), clipped.top());
        if (!whole.contains(clipped) || clipped.left() >= whole.right() || clipped.top() >= whole.bottom())
            clipped = ccPelRect();
    }
    moveWindow(clipped);
    return true;
}

bool cc_PelBuffer::setWindow(const ccPelRect& imageRect, bool clip) {
    if (imageRect.width() < 0 || imageRect.height() < 0) throw ccPelDefs::BadWindow();
    return setRootWindow(imageRect.left() - offsetX_ + window_.left(), imageRect.top() - offsetY_ + window_.top(),
                         imageRect.width(), imageRect.height(), clip);
}

void cc_PelBuffer::subWindow(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (x < 0 || y < 0 || width < 0 || height < 0 || x + width > window_.width() || y + height > window_.height())
        throw ccPelDefs::BadWindow();
    moveWindow(ccPelRect::fromOriginSize(window_.left() + x, window_.top() + y, width, height));
}

void cc_PelBuffer::resetWindow() {
    const cc_PelRoot& r = root();
    moveWindow(ccPelRect::fromSize(r.width(), r.height()));
}

int32_t cc_PelBuffer::rowInRoot(int32_t y) const {
    root();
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
    if (root_) const_cast<cc_PelRoot*>(root_.rep())->forgetArchiveIdentity();
}

void cfPairBuffers(cc_PelBuffer& source, cc_PelBuffer& destination) {
    if (!source.isBound() || !destination.isBound()) throw ccPelDefs::UnboundWindow();
    const ccPelRect common = source.imageWindow().intersection(destination.imageWindow(), false);
    for (cc_PelBuffer* b : {&source, &destination}) {
        // The common part in b's root coordinates.
        const int32_t dx = b->window_.left() - b->offsetX_, dy = b->window_.top() - b->offsetY_;
        ccPelRect inRoot = common;
        inRoot.translate(dx, dy);
        if (common.isEmpty()) inRoot = ccPelRect(inRoot.left(), inRoot.top(), inRoot.left(), inRoot.top());
        b->offsetX_ = inRoot.left() - dx;
        b->offsetY_ = inRoot.top() - dy;
        b->window_ = inRoot;
    }
    if (!(source == destination) && source.overlaps(destination)) throw ccPelFuncDefs::Overlap();
}

ccPelBuffer<unsigned char> cc3PlanePelBuffer::plane(int i) const {
    ccPelBuffer<unsigned char> b(planeRoot().plane(i));
    b.setRootWindow(window().left(), window().top(), width(), height());
    b.setOffset(offsetX(), offsetY());
    b.setClientTransform(clientTransform().xform());
    return b;
}

unsigned char* cc3PlanePelBuffer::rowPointer(int i, int32_t y) const {
    const int32_t r = rowInRoot(y);
    return planeRoot().planeAddress(i) + static_cast<ptrdiff_t>(r) * planeRoot().pitch() + window().left();
}
