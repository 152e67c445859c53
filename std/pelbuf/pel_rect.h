#pragma once
// ccPelRect: an integer rectangle; right and bottom are exclusive.
#include <cstdint>

class ccArchive;

class ccPelRect {
public:
    ccPelRect() = default;
    ccPelRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
        : left_(left), top_(top), right_(right), bottom_(bottom) {}
    // From an origin and a size; a negative size is normalised.
    static ccPelRect fromOriginSize(int32_t x, int32_t y, int32_t width, int32_t height);
    // A size at (0, 0).
    static ccPelRect fromSize(int32_t width, int32_t height) { return fromOriginSize(0, 0, width, height); }

    int32_t left() const noexcept { return left_; }
    int32_t top() const noexcept { return top_; }
    int32_t right() const noexcept { return right_; }
    int32_t bottom() const noexcept { return bottom_; }
    int32_t width() const noexcept { return right_ - left_; }
    int32_t height() const noexcept { return bottom_ - top_; }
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

    void translate(int32_t dx, int32_t dy) noexcept;
    void moveTo(int32_t x, int32_t y) noexcept;
    void setWidth(int32_t width) noexcept;
    void setHeight(int32_t height) noexcept;

    // Version byte 0, then left, top, right, bottom as int32.
    void archive(ccArchive& ar);

private:
    int32_t left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
};
