// The coordinate space tree: named spaces below the unnamed root, each with
// the affine map from its parent, composed along the tree by Transform; and
// its own deep Clone, which the FIFO uses to give every image its own tree.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <thread>
#include <vector>

#include "platform/com/activation/activation.h"
#include "platform/com/client/dispatch_call.h"
#include "platform/com/error/error_info.h"
#include "platform/com/iface/persist.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/dispatch_impl.h"
#include "platform/com/obj/holders.h"
#include "vexcore/archive.h"
#include "vexcore/coordspace.h"
#include "vexcore/ids.h"

namespace {

using namespace plat::com;
using vexcore::IVexArchive;
using vexcore::IVexCoordSpaceTree;
using vexcore::IVexObject;
using vexcore::IVexPersistArchive;

struct Map {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    void apply(double x, double y, double* ox, double* oy) const {
        *ox = a * x + b * y + tx;
        *oy = c * x + d * y + ty;
    }
};

ComPtr<IVexCoordSpaceTree> makeTree() {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"Vexora.VexCoordSpaceTree", &clsid), S_OK);
    EXPECT_EQ(clsid, vexcore::CLSID_VexCoordSpaceTree);
    ComPtr<IVexCoordSpaceTree> t;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IVexCoordSpaceTree::iid, t.putVoid()), S_OK);
    return t;
}

HRESULT add(IVexCoordSpaceTree* t, const char16_t* name, const char16_t* parent, Map m) {
    ComBstr n(name), p(parent);
    return t->AddSpace(n.get(), p.get(), m.a, m.b, m.c, m.d, m.tx, m.ty);
}

Map transform(IVexCoordSpaceTree* t, const char16_t* from, const char16_t* to) {
    ComBstr f(from), o(to);
    Map m;
    EXPECT_EQ(t->Transform(f.get(), o.get(), &m.a, &m.b, &m.c, &m.d, &m.tx, &m.ty), S_OK);
    return m;
}

std::u16string errorText() {
    ComPtr<IErrorInfo> e;
    if (GetErrorInfo(0, e.put()) != S_OK || !e) return u"";
    ComBstr d;
    e->GetDescription(d.put());
    return std::u16string(d.view());
}

void expectSameMap(const Map& got, const Map& expected) {
    EXPECT_NEAR(got.a, expected.a, 1e-12);
    EXPECT_NEAR(got.b, expected.b, 1e-12);
    EXPECT_NEAR(got.c, expected.c, 1e-12);
    EXPECT_NEAR(got.d, expected.d, 1e-12);
    EXPECT_NEAR(got.tx, expected.tx, 1e-9);
    EXPECT_NEAR(got.ty, expected.ty, 1e-9);
}

// root -> scaled (2, 3, +10, +20) -> twice (the same again)
//                                  -> turned (90 degrees, +5, -1)
//      -> shifted (+100, +0)
const Map kScaled{2, 0, 0, 3, 10, 20};
const Map kTurned{0, -1, 1, 0, 5, -1};
const Map kShifted{1, 0, 0, 1, 100, 0};

ComPtr<IVexCoordSpaceTree> sampleTree() {
    auto t = makeTree();
    EXPECT_EQ(add(t.get(), u"scaled", u"", kScaled), S_OK);
    EXPECT_EQ(add(t.get(), u"twice", u"scaled", kScaled), S_OK);
    EXPECT_EQ(add(t.get(), u"turned", u"scaled", kTurned), S_OK);
    EXPECT_EQ(add(t.get(), u"shifted", u"", kShifted), S_OK);
    return t;
}

// Indexes run from 0 in the order sampleTree added the spaces. The root is neither counted nor
// listed, and a space directly under the root reports the empty name as its parent.
TEST(CoordSpaceTree, ListsItsSpacesWithTheirParentsInOrder) {
    auto t = sampleTree();
    int32_t n = 0;
    ASSERT_EQ(t->get_Count(&n), S_OK);
    ASSERT_EQ(n, 4);
    const std::pair<std::u16string, std::u16string> expected[] = {
        {u"scaled", u""}, {u"twice", u"scaled"}, {u"turned", u"scaled"}, {u"shifted", u""}};
    for (int32_t i = 0; i < n; ++i) {
        ComBstr name, parent;
        ASSERT_EQ(t->get_Name(i, name.put()), S_OK);
        ASSERT_EQ(t->get_Parent(i, parent.put()), S_OK);
        EXPECT_EQ(name.view(), expected[i].first);
        EXPECT_EQ(parent.view(), expected[i].second);
    }
}

TEST(CoordSpaceTree, TransformComposesTheMapsAlongTheTree) {
    auto t = sampleTree();
    // A space's own map, from its parent.
    expectSameMap(transform(t.get(), u"", u"scaled"), kScaled);
    // Two steps down: the same map twice gives a = 4, d = 9, tx = 30, ty = 80,
    // and maps (1, 1) as applying the map twice does: (12, 23), then (34, 89).
    Map twice = transform(t.get(), u"", u"twice");
    expectSameMap(twice, Map{4, 0, 0, 9, 30, 80});
    double x = 0, y = 0;
    twice.apply(1, 1, &x, &y);
    EXPECT_DOUBLE_EQ(x, 34);
    EXPECT_DOUBLE_EQ(y, 89);
    // Up: the inverse. (12, 23) in "scaled" is (1, 1) at the root.
    Map up = transform(t.get(), u"scaled", u"");
    up.apply(12, 23, &x, &y);
    EXPECT_NEAR(x, 1, 1e-12);
    EXPECT_NEAR(y, 1, 1e-12);
    // The same space: the identity.
    expectSameMap(transform(t.get(), u"turned", u"turned"), Map{});
    expectSameMap(transform(t.get(), u"", u""), Map{});
}

TEST(CoordSpaceTree, TransformBetweenBranchesGoesThroughTheirCommonAncestor) {
    auto t = sampleTree();
    struct Case {
        const char16_t* from;
        const char16_t* to;
    } cases[] = {{u"twice", u"turned"}, {u"turned", u"twice"}, {u"turned", u"shifted"},
                 {u"shifted", u"twice"}, {u"twice", u"scaled"}, {u"scaled", u"turned"}};
    // Any map must agree with going up to the root and down again.
    for (const Case& c : cases) {
        // SCOPED_TRACE wants a narrow string, so each char16_t is narrowed one by one. That is
        // enough for these ASCII names only.
        SCOPED_TRACE(std::string(c.from, c.from + std::char_traits<char16_t>::length(c.from)) + " -> " +
                     std::string(c.to, c.to + std::char_traits<char16_t>::length(c.to)));
        Map direct = transform(t.get(), c.from, c.to);
        Map toRoot = transform(t.get(), c.from, u"");
        Map fromRoot = transform(t.get(), u"", c.to);
        // Three points, the origin among them, check the offsets as well as the linear part. The
        // per-point tolerance of 1e-9 allows for rounding in the two inversions on the way up.
        for (auto [px, py] : {std::pair{0.0, 0.0}, std::pair{3.5, -2.0}, std::pair{-7.0, 11.0}}) {
            double rx, ry, ex, ey, gx, gy;
            toRoot.apply(px, py, &rx, &ry);
            fromRoot.apply(rx, ry, &ex, &ey);
            direct.apply(px, py, &gx, &gy);
            EXPECT_NEAR(gx, ex, 1e-9);
            EXPECT_NEAR(gy, ey, 1e-9);
        }
    }
    // One worked out by hand: from "twice" up to "scaled" divides by (2, 3)
    // after taking off (10, 20); then "turned" maps (x, y) to (-y + 5, x - 1).
    Map m = transform(t.get(), u"twice", u"turned");
    double x, y;
    m.apply(12, 23, &x, &y); // (1, 1) in "scaled"
    EXPECT_NEAR(x, 4, 1e-12);
    EXPECT_NEAR(y, 0, 1e-12);
}

// Every case must return E_INVALIDARG, leave error info behind and add no space, so the count
// stays at the four of sampleTree. The names "new" and "twice" can be reused across cases only
// because each case is refused.
TEST(CoordSpaceTree, RefusesBadSpacesWithAnErrorAndAddsNothing) {
    auto t = sampleTree();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    ComBstr none;
    struct Case {
        const char* what;
        std::function<HRESULT()> call;
    } cases[] = {
        {"empty name", [&] { return add(t.get(), u"", u"", Map{}); }},
        {"null name", [&] { return t->AddSpace(none.get(), none.get(), 1, 0, 0, 1, 0, 0); }},
        {"name taken", [&] { return add(t.get(), u"twice", u"", Map{}); }},
        {"unknown parent", [&] { return add(t.get(), u"new", u"nowhere", Map{}); }},
        {"singular map", [&] { return add(t.get(), u"new", u"", Map{1, 2, 2, 4, 0, 0}); }},
        {"zero map", [&] { return add(t.get(), u"new", u"", Map{0, 0, 0, 0, 0, 0}); }},
        {"NaN", [&] { return add(t.get(), u"new", u"", Map{1, 0, 0, 1, nan, 0}); }},
        {"infinite", [&] { return add(t.get(), u"new", u"", Map{inf, 0, 0, 1, 0, 0}); }},
        {"determinant too small to invert", [&] { return add(t.get(), u"new", u"", Map{1e-200, 0, 0, 1e-200, 0, 0}); }},
    };
    // errorText clears the thread's error info as it reads it. That makes each case's check
    // independent of the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), E_INVALIDARG);
        EXPECT_NE(errorText(), u"");
    }
    // A refused AddSpace must leave the tree as it was, so the four sample spaces are all there.
    int32_t n = 0;
    t->get_Count(&n);
    EXPECT_EQ(n, 4);
}

TEST(CoordSpaceTree, BadIndexesAndNamesFailWithAnError) {
    auto t = sampleTree();
    // A dedicated failure code for an index outside 0 to Count - 1, distinct from E_INVALIDARG.
    const HRESULT kBadIndex = static_cast<HRESULT>(0x8004C180);
    // The values are one below the range, exactly Count (4, the first index past the end) and far
    // past it. get_Name and get_Parent must each set error info.
    for (int32_t i : {-1, 4, 1000}) {
        ComBstr s;
        EXPECT_EQ(t->get_Name(i, s.put()), kBadIndex) << i;
        EXPECT_NE(errorText(), u"");
        EXPECT_EQ(t->get_Parent(i, s.put()), kBadIndex) << i;
        EXPECT_NE(errorText(), u"");
    }
    ComBstr known(u"scaled"), unknown(u"Scaled"); // names are exact
    double v[6];
    EXPECT_EQ(t->Transform(unknown.get(), known.get(), &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), E_INVALIDARG);
    EXPECT_NE(errorText(), u"");
    EXPECT_EQ(t->Transform(known.get(), unknown.get(), &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), E_INVALIDARG);
    EXPECT_NE(errorText(), u"");
    // Any one null output pointer, here the last, fails the whole call with E_POINTER, even though
    // both names are valid.
    EXPECT_EQ(t->Transform(known.get(), known.get(), &v[0], &v[1], &v[2], &v[3], &v[4], nullptr), E_POINTER);
    EXPECT_EQ(t->get_Count(nullptr), E_POINTER);
}

// Clone is reached through IVexObject and returns an IVexObject, which must answer
// IVexCoordSpaceTree as well.
TEST(CoordSpaceTree, CloneIsADeepCopyWithTheTag) {
    auto t = sampleTree();
    auto object = t.as<IVexObject>();
    ASSERT_TRUE(object);
    ComVariant tag(u"calibration 7");
    ASSERT_EQ(object->put_Tag(*tag.get()), S_OK);
    ComPtr<IVexObject> copyObject;
    ASSERT_EQ(object->Clone(copyObject.put()), S_OK);
    auto copy = copyObject.as<IVexCoordSpaceTree>();
    ASSERT_TRUE(copy);
    // The copy is a different object, so changes to one cannot show in the other.
    EXPECT_NE(static_cast<void*>(copy.get()), static_cast<void*>(t.get()));
    ASSERT_EQ(add(t.get(), u"later", u"", Map{}), S_OK); // the original changes alone
    int32_t n = 0;
    copy->get_Count(&n);
    EXPECT_EQ(n, 4);
    // The composed map through two levels, the worked 4, 9, 30, 80 of the transform test, survives
    // the copy. So parents and order came across, not only the names.
    expectSameMap(transform(copy.get(), u"", u"twice"), Map{4, 0, 0, 9, 30, 80});
    ComBstr name;
    // Index 2 is still "turned", so the copy keeps the insertion order.
    ASSERT_EQ(copy->get_Name(2, name.put()), S_OK);
    EXPECT_EQ(name.view(), u"turned");
    ComVariant copiedTag;
    ASSERT_EQ(copyObject->get_Tag(copiedTag.put()), S_OK);
    EXPECT_EQ(toString(copiedTag), u"calibration 7");
    ComPtr<IVexObject> none;
    // Clone with a null output pointer must return E_POINTER.
    EXPECT_EQ(object->Clone(nullptr), E_POINTER);
}

// The same tree driven through IDispatch by member name, as a script would. A failing call
// surfaces as a thrown DispatchError carrying the HRESULT and the error description.
TEST(CoordSpaceTree, LateBoundCallersBuildAndReadTheTree) {
    auto t = makeTree();
    // Dispatch takes the object as IUnknown and finds its IDispatch itself.
    Dispatch disp(static_cast<IUnknown*>(t.get()));
    disp.call(u"AddSpace", u"mm", u"", 0.5, 0.0, 0.0, 0.5, 1.0, 2.0);
    EXPECT_EQ(toInt32(disp.get(u"Count")), 1);
    EXPECT_EQ(toString(disp.get(u"Name", 0)), u"mm");
    ComVariant a, b, c, d, tx, ty;
    // byRef hands each variant in by reference, so Transform's six outputs land in a to ty. With
    // the single space "mm", root to "mm" is that space's own map: a = 0.5, ty = 2.
    disp.call(u"Transform", u"", u"mm", byRef(a), byRef(b), byRef(c), byRef(d), byRef(tx), byRef(ty));
    EXPECT_DOUBLE_EQ(toDouble(a), 0.5);
    EXPECT_DOUBLE_EQ(toDouble(ty), 2.0);
    // Adding "mm" again must throw. Reaching ADD_FAILURE means the duplicate was accepted.
    try {
        disp.call(u"AddSpace", u"mm", u"", 1.0, 0.0, 0.0, 1.0, 0.0, 0.0);
        ADD_FAILURE() << "a second space of one name was added";
    } catch (const DispatchError& e) {
        EXPECT_EQ(e.code(), E_INVALIDARG);
        EXPECT_NE(e.description(), u"");
    }
}

// ---- persistence ------------------------------------------------------------------------------

// An archive over a map of names to values, in one mode for a pass: what
// the persistence service hands an object (only the typed members the tree
// uses are answered).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define NOT_IMPLEMENTED(kind, name, id, doc, params, ...) \
    HRESULT VEXCOM_CXXNAME(kind, name) params override { return E_NOTIMPL; }
// Every IVexArchive member is stubbed to return E_NOTIMPL by the macro, and MapArchive overrides
// the few it needs. The unused-parameter warning is silenced because the stubs ignore all their
// arguments.
class ArchiveBase : public DispatchImpl<IVexArchive> {
public:
    // No interface is answered, not even IUnknown. The tree gets the archive as a plain
    // IVexArchive pointer from Persist.
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // AddRef and Release both return 1 and never delete. The archive's lifetime is the enclosing
    // scope, so the tests can keep it on the stack.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    IVEXARCHIVE_MEMBERS(NOT_IMPLEMENTED)
};
#undef NOT_IMPLEMENTED
#pragma GCC diagnostic pop

// One MapArchive serves both passes. Save with saving = true, then set saving to false and hand
// the same object to the loading tree, which reads back what was stored.
class MapArchive : public ArchiveBase {
public:
    // Chooses the direction of every Persist call. true stores the caller's value, false fills it
    // from values.
    bool saving = true;
    // The stored values keyed by the member name the tree passes. The tests read and spoil entries
    // here directly, for example SpaceCount or Space1D.
    std::map<std::u16string, ComVariant> values;

    HRESULT PersistI4(BSTR name, int32_t* v) override {
        return pass(name, VT_I4, [&](VARIANT& x) { x.lVal = *v; }, [&](const VARIANT& x) { *v = x.lVal; });
    }
    HRESULT PersistR8(BSTR name, double* v) override {
        return pass(name, VT_R8, [&](VARIANT& x) { x.dblVal = *v; }, [&](const VARIANT& x) { *v = x.dblVal; });
    }
    // Saving stores an own copy of the caller's BSTR in the variant. Loading frees the caller's
    // old string before giving it a copy of the stored one, so the caller's string is replaced,
    // not leaked.
    HRESULT PersistString(BSTR name, BSTR* v) override {
        return pass(
            name, VT_BSTR, [&](VARIANT& x) { x.bstrVal = SysAllocStringLen(*v, SysStringLen(*v)); },
            [&](const VARIANT& x) {
                SysFreeString(*v);
                *v = SysAllocStringLen(x.bstrVal, SysStringLen(x.bstrVal));
            });
    }

private:
    // The common path of the typed members. write fills a fresh variant of type vt when saving,
    // and read takes the value from a variant converted to vt when loading.
    template <class Write, class Read>
    HRESULT pass(BSTR name, VARTYPE vt, Write write, Read read) {
        // The BSTR name becomes the map key, so keys compare by exact text.
        std::u16string key(bstrView(name));
        if (saving) {
            ComVariant v;
            v.get()->vt = vt;
            write(*v.get());
            values[key] = std::move(v);
            return S_OK;
        }
        auto it = values.find(key);
        // A missing entry answers S_FALSE rather than an error. That is how the "nothing stored"
        // case and a count larger than the stored spaces reach the tree.
        if (it == values.end()) return S_FALSE;
        ComVariant v = it->second;
        // The conversion is done on a copy, so values put in by the spoil cases as another type
        // are coerced to vt. One that cannot be converted also answers S_FALSE, and the stored
        // entry stays as it was.
        if (failed(v.changeType(vt))) return S_FALSE;
        read(*v.get());
        return S_OK;
    }
};

// The save pass writes one key per field, named by the space's index (Space<i>Name,
// Space<i>Parent, Space<i>Ty and so on), after SpaceCount. The load pass must rebuild the same
// maps.
TEST(CoordSpaceTree, SavesAndLoadsItsSpacesThroughAnArchive) {
    auto t = sampleTree();
    auto persist = t.as<IVexPersistArchive>();
    ASSERT_TRUE(persist);
    CLSID clsid{};
    ASSERT_EQ(t.as<IPersist>()->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, vexcore::CLSID_VexCoordSpaceTree);
    VARIANT_BOOL changed = VARIANT_FALSE;
    // Adding spaces marks the tree changed, and the test expects true before any save.
    persist->get_HasChanged(&changed);
    EXPECT_EQ(changed, VARIANT_TRUE);

    MapArchive archive;
    // Save must succeed with only the I4, R8 and string members answered. The rest return
    // E_NOTIMPL.
    ASSERT_EQ(persist->Persist(&archive, vexcore::persistFlags::Save), S_OK);
    // Index 0 is "scaled", whose ty is 20. Index 2 is "turned" under "scaled", matching
    // sampleTree's order.
    EXPECT_EQ(archive.values.at(u"SpaceCount")->lVal, 4);
    EXPECT_EQ(bstrView(archive.values.at(u"Space2Name")->bstrVal), u"turned");
    EXPECT_EQ(bstrView(archive.values.at(u"Space2Parent")->bstrVal), u"scaled");
    EXPECT_EQ(archive.values.at(u"Space0Ty")->dblVal, 20.0);

    auto loaded = makeTree();
    // The loading tree already has a space of its own. After the load, the count is 4, not 5, so a
    // load replaces the tree rather than adding to it.
    ASSERT_EQ(add(loaded.get(), u"replaced", u"", Map{}), S_OK);
    // Switch the same archive to answering reads from what was just stored.
    archive.saving = false;
    ASSERT_EQ(loaded.as<IVexPersistArchive>()->Persist(&archive, vexcore::persistFlags::Load), S_OK);
    int32_t n = 0;
    loaded->get_Count(&n);
    EXPECT_EQ(n, 4);
    for (const char16_t* space : {u"scaled", u"twice", u"turned", u"shifted"}) {
        // Each space's map from the root must match the saved tree's. That checks parents as well
        // as coefficients.
        Map a = transform(t.get(), u"", space), b = transform(loaded.get(), u"", space);
        expectSameMap(b, a);
    }
    loaded.as<IVexPersistArchive>()->get_HasChanged(&changed);
    EXPECT_EQ(changed, VARIANT_FALSE); // as stored
}

// Each case saves a fresh sample tree, spoils one entry and loads into a tree holding only "kept".
// The load must fail with E_INVALIDARG and error info, and leave "kept" alone with its map, so a
// bad archive is refused whole.
TEST(CoordSpaceTree, LoadingABadTreeChangesNothing) {
    struct Case {
        const char* what;
        std::function<void(MapArchive&)> spoil;
    } cases[] = {
        {"negative count", [](MapArchive& a) { a.values[u"SpaceCount"] = ComVariant(int32_t{-1}); }},
        {"more spaces than stored", [](MapArchive& a) { a.values[u"SpaceCount"] = ComVariant(int32_t{5}); }},
        {"a parent stored after its child", [](MapArchive& a) { a.values[u"Space1Parent"] = ComVariant(u"shifted"); }},
        {"a name twice", [](MapArchive& a) { a.values[u"Space3Name"] = ComVariant(u"scaled"); }},
        {"an empty name", [](MapArchive& a) { a.values[u"Space0Name"] = ComVariant(u""); }},
        {"a singular map", [](MapArchive& a) { a.values[u"Space1D"] = ComVariant(0.0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapArchive archive;
        // A fresh sample tree per case, so the spoils never add up.
        ASSERT_EQ(sampleTree().as<IVexPersistArchive>()->Persist(&archive, vexcore::persistFlags::Save), S_OK);
        // "more spaces than stored" sets the count to 5 while keys exist for indexes 0 to 3 only.
        // "a parent stored after its child" gives "twice", index 1, the parent "shifted", which is
        // index 3.
        c.spoil(archive);
        archive.saving = false;
        auto target = makeTree();
        // The one space whose survival shows that the failed load changed nothing.
        ASSERT_EQ(add(target.get(), u"kept", u"", kShifted), S_OK);
        EXPECT_EQ(target.as<IVexPersistArchive>()->Persist(&archive, vexcore::persistFlags::Load), E_INVALIDARG);
        EXPECT_NE(errorText(), u"");
        int32_t n = 0;
        target->get_Count(&n);
        EXPECT_EQ(n, 1);
        expectSameMap(transform(target.get(), u"", u"kept"), kShifted);
    }
    // Nothing stored at all: the tree stays as it is.
    MapArchive empty;
    empty.saving = false;
    auto target = makeTree();
    ASSERT_EQ(add(target.get(), u"kept", u"", kShifted), S_OK);
    // With SpaceCount missing, every read answers S_FALSE. The load then succeeds and keeps the
    // existing space rather than emptying the tree.
    EXPECT_EQ(target.as<IVexPersistArchive>()->Persist(&empty, vexcore::persistFlags::Load), S_OK);
    int32_t n = 0;
    target->get_Count(&n);
    EXPECT_EQ(n, 1);
    // A null archive must return E_POINTER.
    EXPECT_EQ(target.as<IVexPersistArchive>()->Persist(nullptr, vexcore::persistFlags::Load), E_POINTER);
}

// ---- two threads ------------------------------------------------------------------------------

TEST(CoordSpaceTreeConcurrency, ReadersAndClonesWhileAnotherThreadAddsSpaces) {
    // A reader thread calls Count, Name, Transform and Clone in a loop while this thread adds
    // spaces. Any call that fails or gives an impossible answer counts as wrong.
    auto t = makeTree();
    ASSERT_EQ(add(t.get(), u"s0", u"", kScaled), S_OK);
    std::atomic<bool> stop{false};
    int wrong = 0;
    // The reader's IVexObject is taken once, outside the loop, and shared with the writer's tree.
    std::thread reader([&] {
        auto object = t.as<IVexObject>();
        while (!stop.load()) {
            int32_t n = 0;
            t->get_Count(&n);
            // The tree starts with "s0" and only grows, so Count is never below 1.
            if (n < 1) ++wrong;
            ComBstr name;
            // Count only grows, so n - 1 stays a valid index even if more spaces arrive between
            // the two calls.
            if (t->get_Name(n - 1, name.put()) != S_OK) ++wrong;
            // "s0" to the root inverts kScaled, whose a is 2, so a must be 0.5 whatever else has
            // been added.
            Map m = transform(t.get(), u"s0", u"");
            if (std::abs(m.a - 0.5) > 1e-12) ++wrong;
            ComPtr<IVexObject> copy;
            // Clone must succeed on a tree that is changing underneath it.
            if (object->Clone(copy.put()) != S_OK) ++wrong;
        }
    });
    // Adds "s1" to "s299", 299 spaces, each under "s0" with kTurned. The ASCII digits are widened
    // to char16_t one by one.
    for (int i = 1; i < 300; ++i) {
        const std::string digits = "s" + std::to_string(i);
        const std::u16string name(digits.begin(), digits.end());
        ASSERT_EQ(add(t.get(), name.c_str(), u"s0", kTurned), S_OK) << i;
    }
    stop.store(true);
    reader.join();
    // wrong is read only after join, so the main thread sees all of the reader's increments.
    EXPECT_EQ(wrong, 0);
}

} // namespace
