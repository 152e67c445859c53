#pragma once
// Two-dimensional client coordinate transforms. A pel buffer carries one that
// maps its image coordinates to the coordinates a client works in; in this
// system that transform is affine (cc2XformLinear). Transforms are counted
// reps held by handles and persistent objects.
#include <cstdint>
#include <vector>

#include "std/except/math_errors.h"
#include "std/handle/ptr_handle.h"
#include "std/handle/rep_base.h"
#include "std/persist/persistent.h"

class ccArchive;
class cc2XformLinear;

// A point or vector of two doubles.
struct cc2Vect {
    double x = 0;
    double y = 0;
    friend bool operator==(const cc2Vect&, const cc2Vect&) = default;
    // Archived as a record: version byte 0, x, y.
    void archive(ccArchive& ar);
};

// A 2x2 matrix, row by row, with its determinant.
struct cc2Matrix {
    double a = 1, b = 0, c = 0, d = 1;
    double det = 1;
    cc2Matrix() = default;
    // The determinant is computed: a*d - b*c.
    cc2Matrix(double a_, double b_, double c_, double d_) : a(a_), b(b_), c(c_), d(d_), det(a_ * d_ - b_ * c_) {}
    friend bool operator==(const cc2Matrix&, const cc2Matrix&) = default;
    cc2Vect operator*(const cc2Vect& v) const { return {a * v.x + b * v.y, c * v.x + d * v.y}; }
    cc2Matrix operator*(const cc2Matrix& m) const {
        return cc2Matrix(a * m.a + b * m.c, a * m.b + b * m.d, c * m.a + d * m.c, c * m.b + d * m.d);
    }
    // Archived as a record: version byte 0, a, b, c, d, det.
    void archive(ccArchive& ar);
};

class cc2XformBase;
using cc2XformBasePtrh = ccPtrHandle<cc2XformBase>;
using cc2XformBasePtrh_const = ccPtrHandle_const<cc2XformBase>;

// The abstract transform.
class cc2XformBase : public ccRepBase, public ccPersistent {
public:
    cc2XformBase() = default;
    cc2XformBase(const cc2XformBase&) = default;
    cc2XformBase& operator=(const cc2XformBase&) = default;
    ~cc2XformBase() override = default;

    // The cc2XformBase level: a version byte 0, then the ccPersistent part.
    void archive(ccArchive& ar) override;

    virtual cc2Vect map(const cc2Vect& p) const = 0;
    virtual bool isLinear() const = 0;
    // The affine form; transforms that are not linear throw ccPel::NonlinearXform.
    virtual cc2XformLinear linearForm() const = 0;
    // The transform that applies first and then this one. The base result
    // is a cc2XformComposed of copies of both.
    virtual cc2XformBasePtrh compose(const cc2XformBase& first) const;
    virtual cc2XformBasePtrh inverse() const = 0;
    virtual cc2XformBasePtrh clone() const = 0;
};

// The affine transform (x, y) -> (a*x + b*y + tx, c*x + d*y + ty). Objects
// come from a fixed-size block allocator of their own.
class cc2XformLinear : public cc2XformBase {
public:
    // The identity.
    cc2XformLinear() = default;
    cc2XformLinear(const cc2Matrix& m, const cc2Vect& t) : t_(t), m_(m) {}
    // From the four matrix values and the translation; det = a*d - b*c.
    cc2XformLinear(double a, double b, double c, double d, double tx, double ty) : t_{tx, ty}, m_(a, b, c, d) {}
    cc2XformLinear(const cc2XformLinear&) = default;
    cc2XformLinear& operator=(const cc2XformLinear&) = default;

    const cc2Matrix& matrix() const noexcept { return m_; }
    const cc2Vect& translation() const noexcept { return t_; }
    // Changing the transform makes it forget its archive identity.
    void setMatrix(const cc2Matrix& m);
    void setTranslation(const cc2Vect& t);

    // Archive form: version byte 0, the cc2XformBase level, the translation
    // record, the matrix record.
    void archive(ccArchive& ar) override;
    cc2Vect map(const cc2Vect& p) const override { return {m_.a * p.x + m_.b * p.y + t_.x, m_.c * p.x + m_.d * p.y + t_.y}; }
    bool isLinear() const override { return true; }
    cc2XformLinear linearForm() const override { return *this; }
    cc2XformBasePtrh compose(const cc2XformBase& first) const override;
    // The linear product, without a handle.
    cc2XformLinear composeLinear(const cc2XformLinear& first) const;
    // Throws ccMathError::Singular when det is 0 or the inverse is not finite.
    cc2XformBasePtrh inverse() const override;
    cc2XformLinear inverseLinear() const;
    cc2XformBasePtrh clone() const override;

    friend bool operator==(const cc2XformLinear& x, const cc2XformLinear& y) { return x.t_ == y.t_ && x.m_ == y.m_; }

    // Objects of exactly this class come from the block allocator.
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size) noexcept;

private:
    cc2Vect t_;
    cc2Matrix m_;
};

// Transforms applied one after the other: the members apply last to first,
// so {outer, inner} maps by inner, then outer.
class cc2XformComposed : public cc2XformBase {
public:
    cc2XformComposed() = default;
    explicit cc2XformComposed(std::vector<cc2XformBasePtrh> members) : members_(std::move(members)) {}

    const std::vector<cc2XformBasePtrh>& members() const noexcept { return members_; }

    // Archive form: version byte 0, the cc2XformBase level, the count (int32)
    // and each member as an object pointer.
    void archive(ccArchive& ar) override;
    void resetBeforeLoad() override { members_.clear(); }
    cc2Vect map(const cc2Vect& p) const override;
    bool isLinear() const override;
    cc2XformLinear linearForm() const override;
    // The inverses of the members in the opposite order.
    cc2XformBasePtrh inverse() const override;
    cc2XformBasePtrh clone() const override;

private:
    std::vector<cc2XformBasePtrh> members_;
};

// The transform a pel buffer keeps: a handle (null is the identity) and, when
// the transform is linear, a copy of its linear form, refreshed whenever the
// handle is set.
class cc2XformCache {
public:
    cc2XformCache() = default;
    explicit cc2XformCache(const cc2XformBasePtrh& xform) { set(xform); }

    void set(const cc2XformBasePtrh& xform);
    const cc2XformBasePtrh& xform() const noexcept { return xform_; }
    bool isIdentity() const noexcept { return xform_.isNull(); }
    bool isLinear() const noexcept { return linear_; }
    // The cached linear form (the identity for a null handle); a transform
    // that is not linear throws ccPel::NonlinearXform.
    const cc2XformLinear& linear() const;
    cc2Vect map(const cc2Vect& p) const;

private:
    cc2XformBasePtrh xform_;
    cc2XformLinear form_;
    bool linear_ = true;
};
