/*
 * Implements the archive records, allocation, composition and inversion of the 2-D transforms.
 * Linear transforms compose and invert in closed form and live in blocks of a process-lifetime
 * allocator. Composed transforms hold member handles that apply last to first, and they forward
 * mapping, linearity, inversion and cloning to those members, treating null members as the
 * identity. cc2XformCache keeps a copy of a handle's linear form, taken when the handle is set, so
 * that mapping a point needs no virtual call.
 */
#include "std/math/xform.h"

#include <cmath>
#include <limits>
#include <typeinfo>

#include "std/except/pel_errors.h"
#include "std/math/block_allocator.h"
#include "std/persist/archive.h"

namespace {

// One version-0 record of plain fields: a version byte that must be 0.
void recordVersion(ccArchive& ar, const char* record) {
    // On saving, this writes the 0; on loading, it is overwritten by the stored byte, and any
    // value other than 0 is rejected.
    uint8_t version = 0;
    ar.archive(version);
    if (version != 0) throw ccArchive::UnknownVersion(record, 0);
}

ccFixedBlockAllocator& linearBlocks() {
    // Lives until process exit: transforms may be released by static
    // destructors of other components.
    static auto* blocks = new ccFixedBlockAllocator(sizeof(cc2XformLinear));
    return *blocks;
}

bool finite(const cc2Matrix& m) {
    return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) && std::isfinite(m.det);
}

} // namespace

// ---------------------------------------------------------------- records

void cc2Vect::archive(ccArchive& ar) {
    recordVersion(ar, "cc2Vect");
    ar.archive(x).archive(y);
}

void cc2Matrix::archive(ccArchive& ar) {
    recordVersion(ar, "cc2Matrix");
    ar.archive(a).archive(b).archive(c).archive(d).archive(det);
}

// ---------------------------------------------------------------- base

void cc2XformBase::archive(ccArchive& ar) {
    ccArchiveLevel level(ar, *this, typeid(cc2XformBase));
    if (!level) return;
    ccPersistent::archive(ar);
}

cc2XformBasePtrh cc2XformBase::compose(const cc2XformBase& first) const {
    return cc2XformBasePtrh(new cc2XformComposed({clone(), first.clone()}));
}

// ---------------------------------------------------------------- linear

void* cc2XformLinear::operator new(size_t size) {
    // A derived class that inherits this operator asks for a different size; such objects go to
    // the global heap, because blocks fit only this class.
    if (size != sizeof(cc2XformLinear)) return ::operator new(size);
    return linearBlocks().allocate();
}

void cc2XformLinear::operator delete(void* p, size_t size) noexcept {
    if (p == nullptr) return;
    // The size passed back matches the one given to operator new, so each pointer returns to the
    // allocator it came from.
    if (size != sizeof(cc2XformLinear)) {
        ::operator delete(p);
        return;
    }
    linearBlocks().deallocate(p);
}

void cc2XformLinear::setMatrix(const cc2Matrix& m) {
    if (knownToArchive()) forgetArchiveIdentity();
    m_ = m;
}

void cc2XformLinear::setTranslation(const cc2Vect& t) {
    if (knownToArchive()) forgetArchiveIdentity();
    t_ = t;
}

void cc2XformLinear::archive(ccArchive& ar) {
    ccArchiveLevel level(ar, *this, typeid(cc2XformLinear));
    if (!level) return;
    cc2XformBase::archive(ar);
    if (ar.isLoading() && knownToArchive()) forgetArchiveIdentity();
    t_.archive(ar);
    m_.archive(ar);
}

// The result applies first, then this transform. For example, this = translation by (1,0) and
// first = scale by 2 give matrix 2I and translation (1,0), so p maps to 2p + (1,0).
cc2XformLinear cc2XformLinear::composeLinear(const cc2XformLinear& first) const {
    return cc2XformLinear(m_ * first.m_, cc2Vect{m_.a * first.t_.x + m_.b * first.t_.y + t_.x,
                                                 m_.c * first.t_.x + m_.d * first.t_.y + t_.y});
}

cc2XformBasePtrh cc2XformLinear::compose(const cc2XformBase& first) const {
    // A nonlinear first transform cannot be folded, so both are kept as copies in a composed
    // transform.
    if (!first.isLinear()) return cc2XformBase::compose(first);
    return cc2XformBasePtrh(new cc2XformLinear(composeLinear(first.linearForm())));
}

cc2XformLinear cc2XformLinear::inverseLinear() const {
    // For matrix (2,0,0,4) and translation (2,4), det is 8, the inverse matrix is (0.5,0,0,0.25)
    // and the translation is (-1,-1). This maps (6,20) back to (2,4).
    if (m_.det == 0) throw ccMathError::Singular();
    const double k = 1.0 / m_.det;
    const cc2Matrix inv(k * m_.d, -k * m_.b, -k * m_.c, k * m_.a);
    const cc2Vect t{-(inv.a * t_.x + inv.b * t_.y), -(inv.c * t_.x + inv.d * t_.y)};
    // A determinant too small for its reciprocal gives no usable inverse.
    if (!finite(inv) || !std::isfinite(t.x) || !std::isfinite(t.y) || inv.det == 0) throw ccMathError::Singular();
    return cc2XformLinear(inv, t);
}

cc2XformBasePtrh cc2XformLinear::inverse() const { return cc2XformBasePtrh(new cc2XformLinear(inverseLinear())); }

cc2XformBasePtrh cc2XformLinear::clone() const { return cc2XformBasePtrh(new cc2XformLinear(*this)); }

// ---------------------------------------------------------------- composed

void cc2XformComposed::archive(ccArchive& ar) {
    ccArchiveLevel level(ar, *this, typeid(cc2XformComposed));
    if (!level) return;
    cc2XformBase::archive(ar);
    int32_t count = static_cast<int32_t>(members_.size());
    ar.archive(count);
    if (ar.isLoading()) {
        // Every member is at least one object tag (18 bytes).
        if (count < 0) throw ccArchive::BadContent(__FILE__, __LINE__);
        // A count of 1000 needs 18000 bytes left, so an oversized count is rejected before assign
        // allocates; the product is taken in 64 bits, so it cannot overflow for any int32 count.
        ar.requireAvailable(uint64_t(count) * 18);
        // Slots start out null, and archiveHandle then loads each member into them.
        members_.assign(static_cast<size_t>(count), nullptr);
    }
    for (auto& m : members_) ar.archiveHandle(m);
}

cc2Vect cc2XformComposed::map(const cc2Vect& p) const {
    cc2Vect q = p;
    // The members are walked from the back, so in {outer, inner} the inner member maps first. Null
    // members are skipped as the identity.
    for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
        if (*it) q = (*it)->map(q);
    }
    return q;
}

// An empty composed transform, or one of null members only, counts as linear.
bool cc2XformComposed::isLinear() const {
    for (const auto& m : members_) {
        if (m && !m->isLinear()) return false;
    }
    return true;
}

cc2XformLinear cc2XformComposed::linearForm() const {
    cc2XformLinear result;
    for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
        if (!*it) continue;
        if (!(*it)->isLinear()) throw ccPel::NonlinearXform();
        // The result starts as the identity and absorbs members from the innermost outward: {A, B}
        // gives B, then A after B.
        result = (*it)->linearForm().composeLinear(result);
    }
    return result;
}

cc2XformBasePtrh cc2XformComposed::inverse() const {
    std::vector<cc2XformBasePtrh> inv;
    inv.reserve(members_.size());
    // The inverse of {A, B} is {B⁻¹, A⁻¹}, which applies A⁻¹ first. Null members are dropped, and
    // a member whose inverse throws makes the whole call throw.
    for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
        if (*it) inv.push_back((*it)->inverse());
    }
    return cc2XformBasePtrh(new cc2XformComposed(std::move(inv)));
}

cc2XformBasePtrh cc2XformComposed::clone() const {
    std::vector<cc2XformBasePtrh> copy;
    copy.reserve(members_.size());
    // Each member is cloned, so the copy shares no member reps; null members stay null.
    for (const auto& m : members_) copy.push_back(m ? m->clone() : cc2XformBasePtrh());
    return cc2XformBasePtrh(new cc2XformComposed(std::move(copy)));
}

// ---------------------------------------------------------------- cache

void cc2XformCache::set(const cc2XformBasePtrh& xform) {
    xform_ = xform;
    // A null handle counts as linear and caches the identity form.
    linear_ = xform_.isNull() || xform_->isLinear();
    // linearForm is only called when the transform is linear, since nonlinear transforms throw
    // from it.
    form_ = linear_ && !xform_.isNull() ? xform_->linearForm() : cc2XformLinear();
}

const cc2XformLinear& cc2XformCache::linear() const {
    if (!linear_) throw ccPel::NonlinearXform();
    return form_;
}

cc2Vect cc2XformCache::map(const cc2Vect& p) const {
    // The linear path also covers a null handle, whose cached form is the identity, so xform_ is
    // only dereferenced for nonlinear transforms.
    if (linear_) return form_.map(p);
    return xform_->map(p);
}

// The names given here are the type names written to and looked up in archives.
CC_REGISTER_PERSISTENT(cc2XformLinear, "cc2XformLinear");
CC_REGISTER_PERSISTENT(cc2XformComposed, "cc2XformComposed");
