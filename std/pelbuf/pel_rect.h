#pragma once
// ccPelRect: an integer rectangle; right and bottom are exclusive. A plain
// value: copied freely, owned by whoever holds it. Corners are 32-bit; an
// operation whose corner would not fit throws ccPel::BadWindow and leaves
// the rectangle as it was.
#include <cstdint>

class ccArchive;

class ccPelRect {
public:
    ccPelRect() = default;
    ccPelRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
        : left_(left), top_(top), right_(right), bottom_(bottom) {}
    // From an origin and a size; a negative size is normalised.
    // ccPel::BadWindow when the far corner does not fit 32 bits.
    static ccPelRect fromOriginSize(int32_t x, int32_t y, int32_t width, int32_t height);
    // A size at (0, 0).
    static ccPelRect fromSize(int32_t width, int32_t height) { return fromOriginSize(0, 0, width, height); }

    int32_t left() const noexcept { return left_; }
    int32_t top() const noexcept { return top_; }
    int32_t right() const noexcept { return right_; }
    int32_t bottom() const noexcept { return bottom_; }
    // The sides, computed in 64 bits; a side beyond 32 bits (corners far
    // apart) saturates, keeping its sign, so it is never taken for a small one.
    int32_t width() const noexcept { return side(left_, right_); }
    int32_t height() const noexcept { return side(top_, bottom_); }
    bool isEmpty() const noexcept { return width() <= 0 || height() <= 0; }

    friend bool operator==(const ccPelRect&, const ccPelRect&) = default;
    bool contains(const ccPelRect& r) const noexcept {
        return r.left_ >= left_ && r.right_ <= right_ && r.top_ >= top_ && r.bottom_ <= bottom_;
    }
    // Without touching the rectangles share a pel; with it they may touch.
    bool intersects(const ccPelRect& r, bool touching = false) const noexcept;
    // (max left, max top, min right, min bottom); an empty result throws
    // ccRectErrors::NoOverlap with mustOverlap, else gives the empty
    // rectangle at (max left, max top).
    ccPelRect intersection(const ccPelRect& r, bool mustOverlap = false) const;
    // In place; an empty result collapses to zero size at (max left, max top).
    void intersect(const ccPelRect& r);

    // These throw ccPel::BadWindow when a corner would not fit 32 bits.
    void translate(int32_t dx, int32_t dy);
    void moveTo(int32_t x, int32_t y);
    void setWidth(int32_t width);
    void setHeight(int32_t height);

    // Version byte 0, then left, top, right, bottom as int32.
    void archive(ccArchive& ar);

private:
    static int32_t side(int32_t from, int32_t to) noexcept {
        const int64_t d = static_cast<int64_t>(to) - from;
        return d > INT32_MAX ? INT32_MAX : (d < INT32_MIN ? INT32_MIN : static_cast<int32_t>(d));
    }
    // (l, t, r, b) when every corner fits 32 bits, else ccPel::BadWindow.
    static ccPelRect checked(int64_t l, int64_t t, int64_t r, int64_t b);
    // The same with left <= right and top <= bottom (sides swapped).
    static ccPelRect normalised(int64_t l, int64_t t, int64_t r, int64_t b);

    int32_t left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
};
