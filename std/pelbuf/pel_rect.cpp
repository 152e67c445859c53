/*
 * Implements ccPelRect's checked constructors and edits: every corner is computed in 64 bits and
 * goes through checked(), so a corner that would not fit 32 bits throws before the rectangle is
 * assigned.
 */
#include "std/pelbuf/pel_rect.h"

#include <algorithm>

#include "std/except/errors.h"
#include "std/persist/archive.h"

ccPelRect ccPelRect::checked(int64_t l, int64_t t, int64_t r, int64_t b) {
    // One corner out of range is enough to throw; nothing is built.
    for (int64_t v : {l, t, r, b})
        if (v < INT32_MIN || v > INT32_MAX) throw ccPelDefs::BadWindow();
    return ccPelRect(static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(r),
                     static_cast<int32_t>(b));
}

ccPelRect ccPelRect::normalised(int64_t l, int64_t t, int64_t r, int64_t b) {
    ccPelRect rect = checked(l, t, r, b);
    // Swapping after the range check is safe, since both values already fit.
    if (rect.right_ < rect.left_) std::swap(rect.left_, rect.right_);
    if (rect.bottom_ < rect.top_) std::swap(rect.top_, rect.bottom_);
    return rect;
}

ccPelRect ccPelRect::fromOriginSize(int32_t x, int32_t y, int32_t width, int32_t height) {
    // A negative size becomes a swapped side: x = 10 with width -4 gives left 6, right 10.
    return normalised(x, y, static_cast<int64_t>(x) + width, static_cast<int64_t>(y) + height);
}

bool ccPelRect::intersects(const ccPelRect& r, bool touching) const noexcept {
    const int32_t l = std::max(left_, r.left_), t = std::max(top_, r.top_);
    const int32_t rr = std::min(right_, r.right_), b = std::min(bottom_, r.bottom_);
    // Touching edges count only with touching: (0, 0, 10, 10) and (10, 0, 20, 10) give l = rr =
    // 10, true only then.
    return touching ? (l <= rr && t <= b) : (l < rr && t < b);
}

ccPelRect ccPelRect::intersection(const ccPelRect& r, bool mustOverlap) const {
    const int32_t l = std::max(left_, r.left_), t = std::max(top_, r.top_);
    const int32_t rr = std::min(right_, r.right_), b = std::min(bottom_, r.bottom_);
    // Only a strictly negative side counts as no overlap here; a zero-width result falls through
    // to the normal return.
    if (rr < l || b < t) {
        if (mustOverlap) throw ccRectErrors::NoOverlap();
        // The collapsed result sits at (max left, max top) with zero size.
        return ccPelRect(l, t, l, t);
    }
    return ccPelRect(l, t, rr, b);
}

void ccPelRect::intersect(const ccPelRect& r) { *this = intersection(r, false); }

// All four corners are shifted in 64 bits and checked before the rectangle changes.
void ccPelRect::translate(int32_t dx, int32_t dy) {
    *this = checked(static_cast<int64_t>(left_) + dx, static_cast<int64_t>(top_) + dy,
                    static_cast<int64_t>(right_) + dx, static_cast<int64_t>(bottom_) + dy);
}

// The size is kept: the far corner is the new origin plus the old sides.
void ccPelRect::moveTo(int32_t x, int32_t y) {
    *this = checked(x, y, static_cast<int64_t>(x) + right_ - left_, static_cast<int64_t>(y) + bottom_ - top_);
}

// A negative width swaps left and right through normalised().
void ccPelRect::setWidth(int32_t width) { *this = normalised(left_, top_, static_cast<int64_t>(left_) + width, bottom_); }

void ccPelRect::setHeight(int32_t height) { *this = normalised(left_, top_, right_, static_cast<int64_t>(top_) + height); }

void ccPelRect::archive(ccArchive& ar) {
    // Only version 0 exists; on loading any other byte throws before the corners are read.
    uint8_t version = 0;
    ar.archive(version);
    if (version != 0) throw ccArchiveDefs::UnknownVersion(__FILE__, __LINE__);
    ar.archive(left_).archive(top_).archive(right_).archive(bottom_);
}
