/*
 * Declares the error classes of pel buffers, rectangles, colour spaces and pel functions. Each
 * family is nested in a class with an Errors group, so callers catch a concrete class, its group
 * or ccException. All of these classes but BadCoord come from the macros. BadCoord is written out
 * because it stores the offending coordinates and prints them in its message.
 */
#pragma once
// Failures of pel buffers, rectangles and colour spaces (facility 0x04) and
// of pel functions (facility 0x05).
#include "std/except/exception.h"

class ccPelDefs {
public:
    CC_DECLARE_ERROR_GROUP(ccException);
    CC_DECLARE_ERROR(UnboundWindow, Errors, 0x10000400);
    CC_DECLARE_ERROR(BadWindow, Errors, 0x10000402);
    CC_DECLARE_ERROR(DisjointWindows, Errors, 0x10000403);
    CC_DECLARE_ERROR(Unknown, Errors, 0x10000406);
    CC_DECLARE_ERROR(NonlinearXform, Errors, 0x10000409);

    // A pel coordinate outside the buffer.
    class BadCoord : public Errors {
    public:
        BadCoord() = default;
        BadCoord(int32_t x, int32_t y) : x_(x), y_(y) {}
        static constexpr int32_t kCode = 0x10000405;
        int32_t errorCode() const override { return kCode; }
        // The copy keeps x and y, so the thrown exception reports the same coordinate.
        [[noreturn]] void raise() override {
            BadCoord copy(*this);
            delete this;
            throw copy;
        }
        int32_t x() const noexcept { return x_; }
        int32_t y() const noexcept { return y_; }
        void setCoord(int32_t x, int32_t y) { x_ = x; y_ = y; }
        // For example BadCoord(3, -1) describes itself as "x=3, y=-1".
        void describe(plat::U16Builder& out) const override { out << u"x=" << x_ << u", y=" << y_; }
        // Archive form: a version byte 0, the ccException part, x and y (int32).
        void archive(ccArchive& ar) override;

    private:
        int32_t x_ = 0, y_ = 0;
    };
};
using ccPel = ccPelDefs;

// A separate group, although its codes lie in facility 0x04, so catching ccPelDefs::Errors does
// not catch these.
class ccRectErrors {
public:
    CC_DECLARE_ERROR_GROUP(ccException);
    CC_DECLARE_ERROR(NoOverlap, Errors, 0x10000407);
    CC_DECLARE_ERROR(NegativeSize, Errors, 0x10000408);
};

// Derived from ccExceptionWithString, so a colour-space error can carry a message text.
class ccColorSpaceDefs {
public:
    CC_DECLARE_ERROR_GROUP(ccExceptionWithString);
    CC_DECLARE_ERROR(BadColorSpace, Errors, 0x1000040A);
};

class ccPelFuncDefs {
public:
    CC_DECLARE_ERROR_GROUP(ccException);
    CC_DECLARE_ERROR(Range, Errors, 0x10000500);
    CC_DECLARE_ERROR(Overlap, Errors, 0x10000501);
    CC_DECLARE_ERROR(BadParams, Errors, 0x10000502);
};
using ccPelFunc = ccPelFuncDefs;
