#include "std/pelbuf/pel_rect.h"

#include <algorithm>

#include "std/except/errors.h"
#include "std/persist/archive.h"

ccPelRect ccPelRect::fromOriginSize(int32_t x, int32_t y, int32_t width, int32_t height) {
    ccPelRect r(x, y, x + width, y + height);
    if (r.right_ < r.left_) std::swap(r.left_, r.right_);
    if (r.bottom_ < r.top_) std::swap(r.top_, r.bottom_);
    return r;
}

bool ccPelRect::intersects(const ccPelRect& r, bool touching) const noexcept {
    const int32_t l = std::max(left_, r.left_), t = std::max(top_, r.top_);
    const int32_t rr = std::min(right_, r.right_), b = std::min(bottom_, r.bottom_);
    return touching ? (l <= rr && t <= b) : (l < rr && t < b);
}

ccPelRect ccPelRect::intersection(const ccPelRect& r, bool mustOverlap) const {
    const int32_t l = std::max(left_, r.left_), t = std::max(top_, r.top_);
    const int32_t rr = std::min(right_, r.right_), b = std::min(bottom_, r.bottom_);
    if (rr < l || b < t) {
        if (mustOverlap) throw ccRectErrors::NoOverlap();
        return ccPelRect(l, t, l, t);
    }
    return ccPelRect(l, t, rr, b);
}

void ccPelRect::intersect(const ccPelRect& r) { *this = intersection(r, false); }

void ccPelRect::translate(int32_t dx, int32_t dy) noexcept {
    left_ += dx;
    right_ += dx;
    top_ += dy;
    bottom_ += dy;
}

void ccPelRect::moveTo(int32_t x, int32_t y) noexcept { translate(x - left_, y - top_); }

void ccPelRect::setWidth(int32_t width) noexcept { *this = fromOriginSize(left_, top_, width, height()); }

void ccPelRect::setHeight(int32_t height) noexcept { *this = fromOriginSize(left_, top_, width(), height); }

void ccPelRect::archive(ccArchive& ar) {
    uint8_t version = 0;
    ar.archive(version);
    if (version != 0) throw ccArchiveDefs::UnknownVersion(__FILE__, __LINE__);
    ar.archive(left_).archive(top_).archive(right_).archive(bottom_);
}
