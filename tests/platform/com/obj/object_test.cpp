// Object wrappers, QueryInterface tables, aggregation and module locks.
#include "platform/com/obj/class_factory.h"
#include "platform/com/obj/com_object.h"
#include "platform/com/obj/com_ptr.h"

#include <gtest/gtest.h>

using namespace plat::com;

namespace {

// A function-local static, so every Widget-based class in these tests reports to one Module, whose
// lock count the fixture compares.
Module& testModule() {
    static Module m;
    return m;
}

struct ITestA : IUnknown {
    static constexpr IID iid = makeGuid("6A1F0001-0000-4000-8000-00000000A001");
    virtual int a() = 0;
};
struct ITestB : IUnknown {
    static constexpr IID iid = makeGuid("6A1F0001-0000-4000-8000-00000000A002");
    virtual int b() = 0;
};
struct ITestC : IUnknown {
    static constexpr IID iid = makeGuid("6A1F0001-0000-4000-8000-00000000A003");
    virtual int c() = 0;
};

// Counts Widget::FinalRelease calls across all tests; tests compare it with a value read
// beforehand, never with zero.
int g_finalReleases = 0;

// The three methods return 1, 2 and 3, so a test can tell which interface a pointer reaches.
// module() ties each live instance to testModule's lock count.
class Widget : public ObjectRoot, public ITestA, public ITestB, public ITestC {
public:
    // ITestA is listed first, so its pointer is the object's identity. The ITestC entry answers
    // only while offersC returns true, and it is checked at each query.
    VEXCOM_INTERFACES(qiEntry<Widget, ITestA>(), qiEntry<Widget, ITestB>(),
                      qiEntryIf<Widget, ITestC, &Widget::offersC>())
    static Module& module() { return testModule(); }

    int a() override { return 1; }
    int b() override { return 2; }
    int c() override { return 3; }
    bool offersC() const { return cEnabled; }
    void FinalRelease() { ++g_finalReleases; }

    bool cEnabled = false;
};

// FinalConstruct fails, so createInstance must destroy the half-built object and return this error
// instead of an interface.
class FailingWidget : public Widget {
public:
    HRESULT FinalConstruct() { return E_UNEXPECTED; }
};

class Derived : public Widget, public IClassFactory {
public:
    // IClassFactory is the first plain entry, so it becomes the identity. ITestA and ITestB come
    // from Widget's table through the chain.
    VEXCOM_INTERFACES(qiEntry<Derived, IClassFactory>(), qiChain<Derived, Widget>())
    HRESULT CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

class ComObjectTest : public ::testing::Test {
protected:
    // SetUp records the lock count and TearDown expects it back, so each test must release every
    // object that holds the module.
    void SetUp() override { base_ = testModule().lockCount(); }
    void TearDown() override { EXPECT_EQ(testModule().lockCount(), base_); }
    LONG base_ = 0;
};

TEST_F(ComObjectTest, PlainObjectAnswersItsTableAndHoldsTheModule) {
    ComPtr<ITestA> a;
    ASSERT_EQ(ComObject<Widget>::createInstance(ITestA::iid, a.putVoid()), S_OK);
    // A live plain object holds one module lock.
    EXPECT_EQ(testModule().lockCount(), base_ + 1);
    ComPtr<ITestB> b = a.as<ITestB>();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->b(), 2);
    EXPECT_TRUE(isSameObject(a.get(), b.get()));
    ComPtr<IUnknown> u1 = a.as<IUnknown>(), u2 = b.as<IUnknown>();
    EXPECT_EQ(u1.get(), u2.get());
    EXPECT_EQ(static_cast<void*>(u1.get()), static_cast<void*>(a.get())); // first entry is the identity
    ComPtr<IClassFactory> none;
    EXPECT_EQ(a->QueryInterface(IClassFactory::iid, none.putVoid()), E_NOINTERFACE);
    EXPECT_EQ(none.get(), nullptr);
    // A null out pointer is refused with E_POINTER before any lookup.
    EXPECT_EQ(a->QueryInterface(ITestA::iid, nullptr), E_POINTER);
    int before = g_finalReleases;
    a = nullptr;
    b = nullptr;
    // a, b, u1 and u2 are four references to one object, so FinalRelease must wait for the fourth
    // release.
    u1 = nullptr;
    EXPECT_EQ(g_finalReleases, before);
    u2 = nullptr;
    EXPECT_EQ(g_finalReleases, before + 1);
}

TEST_F(ComObjectTest, ConditionalEntryFollowsThePredicate) {
    ComObject<Widget>* w = nullptr;
    ASSERT_EQ(ComObject<Widget>::create(&w), S_OK);
    // create hands back the object with one reference, and holder takes it over, so the release at
    // the end of the test is the only one.
    auto holder = ComPtr<ITestA>::adopt(w);
    ComPtr<ITestC> c;
    // cEnabled is false, so the conditional entry answers E_NOINTERFACE; setting it makes the same
    // query succeed on the same object.
    EXPECT_EQ(w->QueryInterface(ITestC::iid, c.putVoid()), E_NOINTERFACE);
    w->cEnabled = true;
    ASSERT_EQ(w->QueryInterface(ITestC::iid, c.putVoid()), S_OK);
    EXPECT_EQ(c->c(), 3);
}

TEST_F(ComObjectTest, ChainedTableAnswersBaseInterfaces) {
    ComPtr<IClassFactory> f;
    ASSERT_EQ(ComObject<Derived>::createInstance(IClassFactory::iid, f.putVoid()), S_OK);
    ComPtr<ITestB> b = f.as<ITestB>();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->b(), 2);
    EXPECT_TRUE(isSameObject(f.get(), b.get()));
    // IUnknown resolves to the IClassFactory pointer, Derived's first plain entry, not to the
    // chained Widget's ITestA.
    EXPECT_EQ(static_cast<void*>(f.as<IUnknown>().get()), static_cast<void*>(f.get()));
}

TEST_F(ComObjectTest, CachedObjectDoesNotHoldTheModule) {
    ComPtr<ITestA> a;
    ASSERT_EQ(ComCachedObject<Widget>::createInstance(ITestA::iid, a.putVoid()), S_OK);
    // A cached object takes no module lock, so canUnloadNow depends only on what other objects
    // held at SetUp: S_OK when nothing did.
    EXPECT_EQ(testModule().lockCount(), base_);
    EXPECT_EQ(testModule().canUnloadNow(), base_ == 0 ? S_OK : S_FALSE);
}

TEST_F(ComObjectTest, FailedFinalConstructDestroysTheObject) {
    ComPtr<ITestA> a;
    EXPECT_EQ(ComObject<FailingWidget>::createInstance(ITestA::iid, a.putVoid()), E_UNEXPECTED);
    EXPECT_FALSE(a);
    // Widget has no IClassFactory entry. The object made for the call is destroyed again, a stays
    // null, and TearDown would catch a leaked lock.
    EXPECT_EQ(ComObject<Widget>::createInstance(IClassFactory::iid, a.putVoid()), E_NOINTERFACE);
}

TEST_F(ComObjectTest, FactoryCreatesAndLocksServer) {
    ComPtr<IClassFactory> f;
    ASSERT_EQ(ClassFactory<Widget>::createClassObject(IClassFactory::iid, f.putVoid()), S_OK);
    // The factory itself takes no lock, while each instance it creates does.
    EXPECT_EQ(testModule().lockCount(), base_); // class objects are cached objects
    ComPtr<ITestB> b;
    EXPECT_EQ(f->CreateInstance(nullptr, ITestB::iid, nullptr), E_POINTER);
    ASSERT_EQ(f->CreateInstance(nullptr, ITestB::iid, b.putVoid()), S_OK);
    EXPECT_EQ(testModule().lockCount(), base_ + 1);
    b = nullptr;
    // LockServer(1) holds the module with no instance alive; the matching LockServer(0) is needed
    // or TearDown fails.
    f->LockServer(1);
    EXPECT_EQ(testModule().canUnloadNow(), S_FALSE);
    f->LockServer(0);
}

// An outer object that aggregates a Widget for ITestA and ITestB.
class Outer : public ObjectRoot, public ITestC {
public:
    // ITestC is answered by Outer itself, while ITestA and ITestB are forwarded through viaInner
    // to the aggregated Widget.
    VEXCOM_INTERFACES(qiEntry<Outer, ITestC>(), qiEntryAggregate<Outer, ITestA::iid, &Outer::viaInner>(),
                      qiEntryAggregate<Outer, ITestB::iid, &Outer::viaInner>())
    static Module& module() { return testModule(); }

    // The Widget is created with controllingUnknown() as its outer and asked for IID_IUnknown, as
    // aggregation requires (see AggregationNeedsIUnknown). Its non-delegating IUnknown is kept in
    // inner.
    HRESULT FinalConstruct() {
        ComPtr<IClassFactory> f;
        HRESULT hr = ClassFactory<Widget>::createClassObject(IClassFactory::iid, f.putVoid());
        if (failed(hr)) return hr;
        return f->CreateInstance(controllingUnknown(), IID_IUnknown, inner.putVoid());
    }
    // Dropping inner here destroys the aggregated Widget together with the outer.
    void FinalRelease() { inner = nullptr; }
    // Queries go to the inner's non-delegating IUnknown. The interfaces it returns delegate their
    // IUnknown methods to the outer, which the identity checks below rely on.
    static HRESULT viaInner(Outer* self, REFIID riid, void** out) { return self->inner->QueryInterface(riid, out); }
    int c() override { return 30; }

    ComPtr<IUnknown> inner;
};

TEST_F(ComObjectTest, AggregationKeepsOneIdentityAndOneCount) {
    ComObject<Outer>* outer = nullptr;
    ASSERT_EQ(ComObject<Outer>::create(&outer), S_OK);
    auto holdOuter = ComPtr<ITestC>::adopt(outer);
    // Outer and the inner Widget each hold a module lock.
    EXPECT_EQ(testModule().lockCount(), base_ + 2); // outer and inner both count

    ComPtr<ITestA> a;
    // ITestA is not Outer's own, so this query goes through viaInner.
    ASSERT_EQ(outer->QueryInterface(ITestA::iid, a.putVoid()), S_OK);
    EXPECT_EQ(a->a(), 1);
    // Every interface, outer or inner, gives the outer's IUnknown.
    ComPtr<IUnknown> fromInner = a.as<IUnknown>();
    ComPtr<IUnknown> fromOuter = holdOuter.as<IUnknown>();
    EXPECT_EQ(fromInner.get(), fromOuter.get());
    EXPECT_NE(fromInner.get(), outer->inner.get()); // the inner IUnknown is not the identity
    // The inner's interfaces reach the outer's.
    ComPtr<ITestC> c = a.as<ITestC>();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->c(), 30);
    // The inner's non-delegating IUnknown answers only the inner's interfaces.
    ComPtr<ITestC> notThere;
    EXPECT_EQ(outer->inner->QueryInterface(ITestC::iid, notThere.putVoid()), E_NOINTERFACE);

    // References taken through the inner interfaces keep the outer alive.
    int before = g_finalReleases;
    holdOuter = nullptr;
    fromOuter = nullptr;
    fromInner = nullptr;
    c = nullptr;
    EXPECT_EQ(g_finalReleases, before);
    EXPECT_EQ(a->a(), 1);
    a = nullptr; // the last reference: the outer goes and takes the inner with it
    // The increment comes from the inner Widget's FinalRelease, run when Outer::FinalRelease drops
    // inner; Outer's own FinalRelease never touches the counter.
    EXPECT_EQ(g_finalReleases, before + 1);
}

TEST_F(ComObjectTest, AggregationNeedsIUnknown) {
    ComPtr<IClassFactory> f;
    ASSERT_EQ(ClassFactory<Widget>::createClassObject(IClassFactory::iid, f.putVoid()), S_OK);
    ComObject<Outer>* outer = nullptr;
    ASSERT_EQ(ComObject<Outer>::create(&outer), S_OK);
    auto hold = ComPtr<ITestC>::adopt(outer);
    ComPtr<ITestA> a;
    // With an outer given, any IID but IUnknown is refused and the out pointer stays null.
    EXPECT_EQ(f->CreateInstance(outer, ITestA::iid, a.putVoid()), CLASS_E_NOAGGREGATION);
    EXPECT_FALSE(a);
}

TEST_F(ComObjectTest, ModuleClassTableCachesClassObjects) {
    // A Module of its own with one class entry, separate from testModule, so its class objects do
    // not disturb the fixture's lock count.
    Module m;
    m.init({Module::ClassEntry{makeGuid("6A1F0001-0000-4000-8000-0000000000C1"),
                               &ClassFactory<Widget>::createClassObject, nullptr, nullptr, nullptr}});
    ComPtr<IClassFactory> f1, f2;
    EXPECT_EQ(m.getClassObject(makeGuid("6A1F0001-0000-4000-8000-0000000000C1"), IClassFactory::iid, nullptr),
              E_POINTER);
    ASSERT_EQ(m.getClassObject(makeGuid("6A1F0001-0000-4000-8000-0000000000C1"), IClassFactory::iid, f1.putVoid()),
              S_OK);
    ASSERT_EQ(m.getClassObject(makeGuid("6A1F0001-0000-4000-8000-0000000000C1"), IClassFactory::iid, f2.putVoid()),
              S_OK);
    // The second lookup returns the class object cached by the first.
    EXPECT_EQ(f1.get(), f2.get());
    // A CLSID missing from the table gives CLASS_E_CLASSNOTAVAILABLE.
    EXPECT_EQ(m.getClassObject(makeGuid("6A1F0001-0000-4000-8000-0000000000C2"), IClassFactory::iid, f2.putVoid()),
              CLASS_E_CLASSNOTAVAILABLE);
}

// ---- teardown and identity ------------------------------------------------------

// FinalRelease hands the object out once more (a query, as an unadvise or a
// cache would), so its count goes up and back down during destruction.
// Deletions are counted; a second one is not carried out, so the fault shows
// as a count rather than a crash.
int g_reentrantFinals = 0;
int g_reentrantDeletes = 0;

class ReentrantWidget : public Widget {
public:
    // On the first call it queries ITestB and does an AddRef/Release pair, raising the count above
    // zero and dropping it back while teardown is under way. The guard on g_reentrantFinals keeps
    // a second FinalRelease from doing the same again.
    void FinalRelease() {
        ++g_reentrantFinals;
        if (g_reentrantFinals > 1) return;
        ComPtr<ITestB> b;
        EXPECT_EQ(static_cast<ITestA*>(this)->QueryInterface(ITestB::iid, b.putVoid()), S_OK);
        controllingUnknown()->AddRef();
        controllingUnknown()->Release();
    }
    // Frees memory only on the first call, so a second deletion raises g_reentrantDeletes to 2
    // instead of freeing twice.
    static void operator delete(void* p) {
        if (++g_reentrantDeletes == 1) ::operator delete(p);
    }
};

TEST_F(ComObjectTest, CountChangesDuringTeardownDoNotDestroyTwice) {
    // The counters are globals, so they are reset before the object is made.
    g_reentrantFinals = g_reentrantDeletes = 0;
    ComPtr<ITestA> a;
    ASSERT_EQ(ComObject<ReentrantWidget>::createInstance(ITestA::iid, a.putVoid()), S_OK);
    a = nullptr;
    EXPECT_EQ(g_reentrantFinals, 1);
    EXPECT_EQ(g_reentrantDeletes, 1);
    // TearDown checks that the module lock was given back exactly once.
}

// Tables that start with a chain: the identity is the first plain entry
// reached in table order, following chains, for the wrapper as for queries.
class ChainFirst : public Widget, public IClassFactory {
public:
    // The chain comes first, so the identity is Widget's first plain entry, ITestA, not
    // IClassFactory.
    VEXCOM_INTERFACES(qiChain<ChainFirst, Widget>(), qiEntry<ChainFirst, IClassFactory>())
    HRESULT CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

class ChainOnly : public Widget {
public:
    // A table with nothing but a chain must still give ITestA as the identity.
    VEXCOM_INTERFACES(qiChain<ChainOnly, Widget>())
};

// Checks that controllingUnknown(), a query for IUnknown and IUnknown reached through ITestB all
// yield the ITestA subobject.
template <class T>
void expectOneIdentity() {
    ComObject<T>* p = nullptr;
    ASSERT_EQ(ComObject<T>::create(&p), S_OK);
    IUnknown* controlling = p->controllingUnknown();
    ASSERT_NE(controlling, nullptr);
    ComPtr<ITestA> hold = ComPtr<ITestA>::adopt(p);
    ComPtr<IUnknown> queried;
    ASSERT_EQ(hold->QueryInterface(IID_IUnknown, queried.putVoid()), S_OK);
    EXPECT_EQ(queried.get(), controlling);
    EXPECT_EQ(static_cast<void*>(queried.get()), static_cast<void*>(static_cast<ITestA*>(p)));
    ComPtr<ITestB> b = hold.as<ITestB>();
    ASSERT_TRUE(b);
    EXPECT_EQ(b.as<IUnknown>().get(), controlling);
}

TEST_F(ComObjectTest, TablesStartingWithAChainHaveOneIdentity) {
    expectOneIdentity<ChainFirst>();
    expectOneIdentity<ChainOnly>();
}

} // namespace
