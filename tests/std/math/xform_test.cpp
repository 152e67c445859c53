// Linear client coordinate transforms: mapping, composition, inversion,
// copies, the composed transform, the cache a pel buffer keeps, and the
// archive form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "std/except/pel_errors.h"
#include "std/math/xform.h"
#include "std/persist/archive.h"

namespace {

// A transform that is not linear: (x, y) -> (x*x, y).
class SquareX : public cc2XformBase {
public:
    // (2, 1) maps to (4, 1), which later tests feed into kScale.
    cc2Vect map(const cc2Vect& p) const override { return {p.x * p.x, p.y}; }
    bool isLinear() const override { return false; }
    // Both refusals push compositions and the cache that hold a SquareX onto their non-linear
    // paths.
    cc2XformLinear linearForm() const override { throw ccPel::NonlinearXform(); }
    cc2XformBasePtrh inverse() const override { throw ccMathError::Singular(); }
    cc2XformBasePtrh clone() const override { return cc2XformBasePtrh(new SquareX(*this)); }
};

// The arguments are a, b, c, d, then the translation, with x' = a x + b y + tx and y' = c x + d y
// + ty. kScale therefore maps (x, y) to (2x + 10, 3y + 20).
const cc2XformLinear kScale(2, 0, 0, 3, 10, 20);

void expectNear(const cc2Vect& got, const cc2Vect& want) {
    EXPECT_NEAR(got.x, want.x, 1e-12);
    EXPECT_NEAR(got.y, want.y, 1e-12);
}

// Null when the handle holds something other than a cc2XformLinear, which tests check before
// dereferencing.
cc2XformLinear* asLinear(const cc2XformBasePtrh& h) { return dynamic_cast<cc2XformLinear*>(h.rep()); }

} // namespace

TEST(XformLinear, MapsAffinely) {
    struct Case {
        cc2XformLinear x;
        cc2Vect in, out;
    } cases[] = {
        {cc2XformLinear(), {3, 4}, {3, 4}},
        {kScale, {1, 1}, {12, 23}},
        {cc2XformLinear(0, -1, 1, 0, 0, 0), {1, 2}, {-2, 1}},
        {cc2XformLinear(1, 2, 3, 4, -1, -2), {0.5, -0.25}, {-1, -1.5}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Row three rotates (1, 2) to (0 - 2, 1 + 0) = (-2, 1). Row four gives (0.5 - 0.5 - 1, 1.5
        // - 1 - 2) = (-1, -1.5).
        EXPECT_EQ(cases[i].x.map(cases[i].in), cases[i].out) << "row " << i;
        EXPECT_TRUE(cases[i].x.isLinear());
        EXPECT_TRUE(cases[i].x.linearForm() == cases[i].x) << "row " << i;
    }
    const cc2XformLinear id;
    // det is a d - b c: 1 for the identity and 2 * 3 = 6 for kScale.
    EXPECT_EQ(id.matrix().det, 1);
    EXPECT_EQ(kScale.matrix().det, 6);
}

TEST(XformLinear, ComposeAppliesFirstThenThis) {
    // kScale after kScale is (2(2x + 10) + 10, 3(3y + 20) + 20) = (4x + 30, 9y + 80), hence a 4, d
    // 9, det 36 and translation (30, 80).
    cc2XformBasePtrh twice = kScale.compose(kScale);
    cc2XformLinear* l = asLinear(twice);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->matrix().a, 4);
    EXPECT_EQ(l->matrix().d, 9);
    EXPECT_EQ(l->matrix().b, 0);
    EXPECT_EQ(l->matrix().c, 0);
    EXPECT_EQ(l->matrix().det, 36);
    EXPECT_EQ(l->translation(), (cc2Vect{30, 80}));

    // Order matters: rotate then shift differs from shift then rotate.
    const cc2XformLinear rot(0, -1, 1, 0, 0, 0);
    const cc2XformLinear shift(1, 0, 0, 1, 5, 0);
    for (cc2Vect p : {cc2Vect{1, 1}, cc2Vect{-3, 7.5}, cc2Vect{0, 0}}) {
        EXPECT_EQ(twice->map(p), kScale.map(kScale.map(p)));
        // x.compose(first) maps through first and then through x.
        expectNear(rot.compose(shift)->map(p), rot.map(shift.map(p)));
        expectNear(shift.compose(rot)->map(p), shift.map(rot.map(p)));
    }
    // At (1, 1), shifting first gives (6, 1) and rotating then gives (-1, 6). Rotating first gives
    // (-1, 1) and shifting then gives (4, 1).
    EXPECT_NE(rot.compose(shift)->map({1, 1}), shift.compose(rot)->map({1, 1}));
}

TEST(XformLinear, InverseUndoesTheMapAndRefusesSingularMatrices) {
    cc2XformBasePtrh inv = kScale.inverse();
    // ((12 - 10) / 2, (23 - 20) / 3) = (1, 1).
    EXPECT_EQ(inv->map({12, 23}), (cc2Vect{1, 1}));
    const cc2XformLinear skew(1, 2, 3, 4, -1, 7);
    cc2XformBasePtrh skewInv = skew.inverse();
    for (cc2Vect p : {cc2Vect{1, 1}, cc2Vect{-3, 7.5}}) expectNear(skewInv->map(skew.map(p)), p);
    // The inverse carries the determinant of its own entries.
    const cc2Matrix& m = asLinear(skewInv)->matrix();
    EXPECT_DOUBLE_EQ(m.det, m.a * m.d - m.b * m.c);
    // The skew's det is 1 * 4 - 2 * 3 = -2, so the inverse's det is -0.5.
    EXPECT_DOUBLE_EQ(m.det, 1.0 / skew.matrix().det);

    // The first row has det 1 * 4 - 2 * 2 = 0, the second has all-zero entries whatever its
    // translation, and the NaN row carries NaN into det.
    struct Case {
        cc2XformLinear x;
    } singular[] = {
        {cc2XformLinear(1, 2, 2, 4, 0, 0)},
        {cc2XformLinear(0, 0, 0, 0, 1, 1)},
        // A determinant too small for its reciprocal: no finite inverse.
        {cc2XformLinear(1e-200, 0, 0, 1e-200, 0, 0)},
        {cc2XformLinear(std::numeric_limits<double>::quiet_NaN(), 0, 0, 1, 0, 0)},
    };
    for (size_t i = 0; i < std::size(singular); ++i) {
        EXPECT_THROW(singular[i].x.inverse(), ccMathError::Singular) << "row " << i;
    }
}

TEST(XformLinear, CloneIsAnIndependentEqualCopy) {
    cc2XformLinear original(1, 2, 3, 4, 5, 6);
    cc2XformBasePtrh copy = original.clone();
    ASSERT_NE(asLinear(copy), nullptr);
    // The clone compares equal but is a separate rep. Moving the original's translation leaves the
    // clone at (5, 6), and the new handle is its only owner.
    EXPECT_TRUE(*asLinear(copy) == original);
    EXPECT_NE(copy.rep(), &original);
    original.setTranslation({0, 0});
    EXPECT_EQ(asLinear(copy)->translation(), (cc2Vect{5, 6}));
    EXPECT_EQ(copy->refCount(), 1);
}

TEST(XformComposed, NonLinearFirstGivesAComposedTransform) {
    SquareX sq;
    // A non-linear argument yields a cc2XformComposed instead of a folded cc2XformLinear.
    cc2XformBasePtrh c = kScale.compose(sq);
    auto* composed = dynamic_cast<cc2XformComposed*>(c.rep());
    ASSERT_NE(composed, nullptr);
    EXPECT_FALSE(c->isLinear());
    EXPECT_THROW(c->linearForm(), ccPel::NonlinearXform);
    // SquareX applies first, then kScale: (2, 1) goes to (4, 1) and then to (18, 23).
    for (cc2Vect p : {cc2Vect{2, 1}, cc2Vect{-3, 0.5}}) EXPECT_EQ(c->map(p), kScale.map(sq.map(p)));
    // Composing again nests: members apply last to first.
    cc2XformBasePtrh outer = cc2XformLinear(1, 0, 0, 1, 0, -1).compose(*c);
    // The outer shift of -1 in y takes (18, 23) to (18, 22).
    EXPECT_EQ(outer->map({2, 1}), (cc2Vect{18, 22}));
    // The same Singular error that SquareX::inverse raises reaches the caller of the composed
    // inverse.
    EXPECT_THROW(c->inverse(), ccMathError::Singular);

    // All-linear members: a linear form and an inverse.
    cc2XformComposed lin({kScale.clone(), cc2XformLinear(0, -1, 1, 0, 1, 1).clone()});
    EXPECT_TRUE(lin.isLinear());
    const cc2XformLinear form = lin.linearForm();
    cc2XformBasePtrh inv = lin.inverse();
    for (cc2Vect p : {cc2Vect{2, 1}, cc2Vect{-3, 0.5}}) {
        expectNear(form.map(p), lin.map(p));
        expectNear(inv->map(lin.map(p)), p);
    }
    cc2XformBasePtrh copy = lin.clone();
    expectNear(copy->map({1, 2}), lin.map({1, 2}));
}

TEST(XformCache, KeepsTheLinearFormOfWhatWasSet) {
    cc2XformCache cache;
    // A default cache behaves as the identity and reports a linear form equal to a default
    // cc2XformLinear.
    EXPECT_TRUE(cache.isIdentity());
    EXPECT_TRUE(cache.isLinear());
    EXPECT_EQ(cache.map({3, 4}), (cc2Vect{3, 4}));
    EXPECT_TRUE(cache.linear() == cc2XformLinear());

    cc2XformBasePtrh x(new cc2XformLinear(kScale));
    cache.set(x);
    EXPECT_FALSE(cache.isIdentity());
    // set keeps the handle's own rep rather than a copy, and caches its linear form.
    EXPECT_EQ(cache.xform().rep(), x.rep());
    EXPECT_TRUE(cache.linear() == kScale);
    EXPECT_EQ(cache.map({1, 1}), (cc2Vect{12, 23}));

    cc2XformBasePtrh nonLinear = kScale.compose(SquareX());
    cache.set(nonLinear);
    EXPECT_FALSE(cache.isLinear());
    EXPECT_THROW(cache.linear(), ccPel::NonlinearXform);
    // The cache still maps through the composition: (2, 1) goes to (4, 1) and then to (18, 23).
    EXPECT_EQ(cache.map({2, 1}), (cc2Vect{18, 23}));

    // A null handle returns the cache to the identity.
    cache.set(nullptr);
    EXPECT_TRUE(cache.isIdentity());
    EXPECT_EQ(cache.map({2, 1}), (cc2Vect{2, 1}));
}

TEST(XformArchive, LinearTransformsRoundTripWithEveryField) {
    // Every combination of seekable and unseekable stream with both values of the order byte.
    for (bool seekable : {false, true}) {
        for (uint8_t order : {uint8_t{1}, uint8_t{0}}) {
            // The extremes 1e-300 and 1e300 must come back exactly, and det is compared
            // separately, so every stored double round-trips bit for bit.
            cc2XformBasePtrh x(new cc2XformLinear(1.5, -2, 1e-300, 4, -7.25, 1e300));
            ccMemoryOutArchive out(seekable, order);
            // The same handle written twice reads back as one shared rep, not two copies.
            out.archiveHandle(x).archiveHandle(x);
            const std::vector<uint8_t> bytes = out.finish();
            ccMemoryArchive in(bytes.data(), bytes.size(), seekable);
            cc2XformBasePtrh a, b;
            in.archiveHandle(a).archiveHandle(b);
            ASSERT_NE(asLinear(a), nullptr);
            EXPECT_TRUE(*asLinear(a) == *asLinear(x));
            EXPECT_EQ(asLinear(a)->matrix().det, asLinear(x)->matrix().det);
            EXPECT_EQ(a.rep(), b.rep());
        }
    }
}

TEST(XformArchive, TheBodyIsLevelsThenTranslationThenMatrix) {
    cc2XformLinear x(1, 2, 3, 4, 5, 6);
    ccMemoryOutArchive out(false);
    out.archiveObject(x);
    const std::vector<uint8_t> bytes = out.finish();
    // header 2, magic 4, then version bytes: linear, base, persistent, vector.
    ASSERT_EQ(bytes.size(), 2u + 4 + 3 + 1 + 16 + 1 + 40);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 6, bytes.begin() + 10), (std::vector<uint8_t>{0, 0, 0, 0}));
    auto doubleAt = [&](size_t at) {
        double v;
        std::memcpy(&v, bytes.data() + at, 8);
        return v;
    };
    // Translation x is at 10 and y at 18, and byte 26 is the matrix's version byte. a follows at
    // 27, b at 35, c at 43, d at 51 and det at 59, where 1 * 4 - 2 * 3 = -2.
    EXPECT_EQ(doubleAt(10), 5);
    EXPECT_EQ(doubleAt(18), 6);
    EXPECT_EQ(bytes[26], 0);
    EXPECT_EQ(doubleAt(27), 1);
    EXPECT_EQ(doubleAt(51), 4);
    EXPECT_EQ(doubleAt(59), -2);

    // A newer version at any level is refused.
    for (size_t at : {size_t{6}, size_t{7}, size_t{8}, size_t{9}, size_t{26}}) {
        std::vector<uint8_t> bad = bytes;
        bad[at] = 1;
        ccMemoryArchive in(bad.data(), bad.size(), false);
        // A fresh target object. Each corrupted stream must raise UnknownVersion for its byte.
        cc2XformLinear y;
        EXPECT_THROW(in.archiveObject(y), ccArchive::UnknownVersion) << "byte " << at;
    }
}

TEST(XformArchive, ChangingATransformMakesItForgetItsArchiveIdentity) {
    cc2XformBasePtrh x(new cc2XformLinear(kScale));
    ccMemoryOutArchive out(false);
    out.archiveHandle(x);
    // Writing a handle marks its transform as known to the archive, and setMatrix clears that
    // mark. The second write is therefore a new object, not a reference to the first.
    EXPECT_TRUE(x->knownToArchive());
    asLinear(x)->setMatrix(cc2Matrix(5, 0, 0, 5));
    EXPECT_FALSE(x->knownToArchive());
    out.archiveHandle(x);
    const std::vector<uint8_t> bytes = out.finish();
    ccMemoryArchive in(bytes.data(), bytes.size(), false);
    cc2XformBasePtrh a, b;
    in.archiveHandle(a).archiveHandle(b);
    // Two distinct reps come back, the old matrix with a = 2 from kScale and the new one with a =
    // 5.
    EXPECT_NE(a.rep(), b.rep());
    EXPECT_EQ(asLinear(a)->matrix().a, 2);
    EXPECT_EQ(asLinear(b)->matrix().a, 5);
}

TEST(XformArchive, ComposedTransformsKeepTheirMembersShared) {
    cc2XformBasePtrh shared(new cc2XformLinear(kScale));
    // shared is the first and the third member.
    cc2XformBasePtrh composed(new cc2XformComposed({shared, cc2XformLinear(0, -1, 1, 0, 0, 0).clone(), shared}));
    ccMemoryOutArchive out(true);
    out.archiveHandle(composed);
    const std::vector<uint8_t> bytes = out.finish();
    ccMemoryArchive in(bytes.data(), bytes.size(), true);
    cc2XformBasePtrh back;
    in.archiveHandle(back);
    auto* c = dynamic_cast<cc2XformComposed*>(back.rep());
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->members().size(), 3u);
    // The repeated member is read back as one rep, as it was written.
    EXPECT_EQ(c->members()[0].rep(), c->members()[2].rep());
    EXPECT_EQ(back->map({1, 2}), composed->map({1, 2}));

    // A member count beyond what the stream holds is refused before anything
    // is allocated.
    ccMemoryOutArchive probe(true);
    cc2XformBasePtrh e(new cc2XformComposed());
    probe.archiveHandle(e);
    // An empty composed transform, whose body ends in a member count of 0.
    std::vector<uint8_t> emptyBytes = probe.finish();
    // The count is the last four bytes of the empty composed body.
    for (int32_t count : {-1, 0x7FFFFFFF, 100}) {
        std::vector<uint8_t> hostile = emptyBytes;
        // The count is written in host byte order over those last four bytes. -1 is negative,
        // 0x7FFFFFFF is huge, and 100 asks for members the stream has no bytes left to hold.
        std::memcpy(hostile.data() + hostile.size() - 4, &count, 4);
        ccMemoryArchive h(hostile.data(), hostile.size(), true);
        cc2XformBasePtrh got;
        EXPECT_THROW(h.archiveHandle(got), ccArchive::Errors) << count;
    }
}
