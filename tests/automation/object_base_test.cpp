// The object base on a small object with change events: Tag, suspended
// delivery and its merge rules, connection cookies and refusals, delivery
// on the changing thread, the error machinery.
#include <gtest/gtest.h>

#include <thread>

#include "platform/com/error/error_info.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/iface/persist.h"
#include "platform/com/runtime/marshal.h"
#include "platform/text/utf.h"
#include "tests/automation/support/test_object.h"

namespace autotest {
namespace {


// Changer builds one CTestChanger and keeps the interfaces the tests use; impl points into the
// same object and stays valid only while obj holds its reference, so hasChanged can be read
// directly.
struct Changer {
    Changer() {
        ComObject<CTestChanger>* p = nullptr;
        EXPECT_EQ(ComObject<CTestChanger>::create(&p), S_OK);
        obj = ComPtr<ITestChanger>::adopt(static_cast<ITestChanger*>(p));
        impl = p;
        obj.as(config);
        obj.as(object);
        ComPtr<IConnectionPointContainer> cpc = obj.as<IConnectionPointContainer>();
        // Every test in this file advises through this one point, found by the change-event
        // interface's IID.
        EXPECT_EQ(cpc->FindConnectionPoint(vexcore::IVexChangeEvent::iid, point.put()), S_OK);
    }
    // advise marks the test failed, without stopping it, when Advise refuses, and returns the
    // cookie the point gave.
    DWORD advise(IUnknown* sink) {
        DWORD cookie = 0;
        EXPECT_EQ(point->Advise(sink, &cookie), S_OK);
        return cookie;
    }
    ComPtr<ITestChanger> obj;
    CTestChanger* impl = nullptr;
    ComPtr<IVexChangeEventConfiguration> config;
    ComPtr<IVexObject> object;
    ComPtr<IConnectionPoint> point;
};

TEST(ObjectBase, TagStartsEmptyAndAChangeOfItIsDelivered) {
    RecordingSink sink(true); // outlives the object that holds it
    Changer c;
    const DWORD cookie = c.advise(&sink);
    VARIANT v;
    // A fresh object has an empty Tag and reports no change.
    ASSERT_EQ(c.object->get_Tag(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_FALSE(c.impl->hasChanged());
    VARIANT five;
    VariantInit(&five);
    five.vt = VT_I4;
    five.lVal = 5;
    // Putting Tag marks the object changed and fires exactly one change event.
    ASSERT_EQ(c.object->put_Tag(five), S_OK);
    EXPECT_TRUE(c.impl->hasChanged());
    ASSERT_EQ(c.object->get_Tag(&v), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 5);
    auto heard = sink.heard();
    ASSERT_EQ(heard.size(), 1u);
    // The event carries no new value (VT_EMPTY) and has flags 1.
    EXPECT_EQ(heard[0].event, 0x1D20);
    EXPECT_EQ(heard[0].id, 0x100A02B);
    EXPECT_EQ(heard[0].valueType, VT_EMPTY);
    EXPECT_EQ(heard[0].flags, 1);
    // Unadvising releases the point's reference on the sink before c is destroyed.
    EXPECT_EQ(c.point->Unadvise(cookie), S_OK);
}

TEST(ObjectBase, SuspendedChangesMergeAndArriveAtTheLastResume) {
    // Each case names the changes made while delivery is suspended and the id, value type, value
    // and flags of the single event the last resume must deliver.
    struct Case {
        const char* what;
        std::function<void(ITestChanger*)> changes;
        int32_t id;
        VARTYPE valueType;
        double value;
        int32_t flags;
    } cases[] = {
        {"one property twice: its DISPID and its last value",
         [](ITestChanger* o) {
             // The same property changed twice merges into one event with that property's id
             // 0x1200001, VT_I4 and the last value, 4.
             o->put_Level(3);
             o->put_Level(4);
         },
         0x1200001, VT_I4, 4, 1},
        {"two properties: DISPID -1, no value, the OR of their flags",
         [](ITestChanger* o) {
             // Level (flags 1) and Gain (flags 2) merge into id -1 with no value, and the flags
             // are 1 | 2 = 3.
             o->put_Level(3);
             o->put_Gain(1.5);
         },
         -1, VT_EMPTY, 0, 3},
        {"a property after several stays several",
         [](ITestChanger* o) {
             o->put_Level(3);
             o->put_Gain(1.5);
             // Once the merge covers several properties, a later change of Level does not turn it
             // back into a single-property event.
             o->put_Level(9);
         },
         -1, VT_EMPTY, 0, 3},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        RecordingSink sink(true); // outlives the object that holds it
        Changer c;
        c.advise(&sink);
        // Suspending is counted: two calls give the depth of 2 checked at 108.
        ASSERT_EQ(c.config->SuspendEventDelivery(), S_OK);
        ASSERT_EQ(c.config->SuspendEventDelivery(), S_OK);
        cs.changes(c.obj.get());
        int32_t depth = 0;
        c.config->get_EventDeliverySuspended(&depth);
        EXPECT_EQ(depth, 2);
        ASSERT_EQ(c.config->ResumeAndFireEvent(), S_OK);
        EXPECT_TRUE(sink.heard().empty());
        ASSERT_EQ(c.config->ResumeAndFireEvent(), S_OK);
        auto heard = sink.heard();
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].id, cs.id);
        EXPECT_EQ(heard[0].valueType, cs.valueType);
        EXPECT_EQ(heard[0].value, cs.value);
        EXPECT_EQ(heard[0].flags, cs.flags);
        // Nothing stays pending.
        ASSERT_EQ(c.config->ResumeAndFireEvent(), S_OK);
        c.config->get_EventDeliverySuspended(&depth);
        EXPECT_EQ(depth, 0);
        EXPECT_EQ(sink.heard().size(), 1u);
    }
}

// The first two advises get cookies 1 and 2; freeing cookie 1 lets the next advise (sink d) take 1
// again.
TEST(ObjectBase, CookiesAreReusedAndRefusalsAreReported) {
    RecordingSink a(true), b(false), d(true); // outlive the object that holds them
    Changer c;
    const DWORD first = c.advise(&a);
    const DWORD second = c.advise(&b);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    ASSERT_EQ(c.point->Unadvise(first), S_OK);
    EXPECT_EQ(c.advise(&d), first);
    // An unknown cookie, or a cookie already freed, gives CONNECT_E_NOCONNECTION.
    EXPECT_EQ(c.point->Unadvise(12345), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(c.point->Unadvise(first), S_OK);
    EXPECT_EQ(c.point->Unadvise(first), CONNECT_E_NOCONNECTION);

    // A sink without the event interface cannot connect.
    struct NoEvents : IUnknown {
        // NoEvents answers only IUnknown, and its fixed counts suit an object on the stack.
        HRESULT QueryInterface(REFIID riid, void** out) override {
            *out = riid == IID_IUnknown ? this : nullptr;
            return *out ? S_OK : E_NOINTERFACE;
        }
        ULONG AddRef() override { return 2; }
        ULONG Release() override { return 1; }
    } noEvents;
    DWORD cookie = 77;
    // The refused sink leaves the cookie zeroed (77 becomes 0), and a null sink gives E_POINTER.
    EXPECT_EQ(c.point->Advise(&noEvents, &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(c.point->Advise(nullptr, &cookie), E_POINTER);

    // Enumeration sees the live connections.
    ComPtr<IEnumConnections> e;
    // Only b, with cookie 2, is still connected: a was unadvised at 133 and d at 136.
    ASSERT_EQ(c.point->EnumConnections(e.put()), S_OK);
    CONNECTDATA cd[4];
    ULONG got = 0;
    e->Next(4, cd, &got);
    ASSERT_EQ(got, 1u);
    EXPECT_EQ(cd[0].dwCookie, second);
    // Next hands out a counted pUnk for each entry; releasing it here lets the refcount checks at
    // 164 reach 0.
    cd[0].pUnk->Release();
    e.reset(); // the enumerator's snapshot holds the sink too
    c.point->Unadvise(second);
    // A count of 0 on all three sinks shows that the point and the enumerator released every
    // reference they took.
    EXPECT_EQ(a.refs(), 0u);
    EXPECT_EQ(b.refs(), 0u);
    EXPECT_EQ(d.refs(), 0u);
}

TEST(ObjectBase, AFailedTableRegistrationRefusesTheSinkAndFreesItsSlot) {
    RecordingSink plain(false), neutral(true); // outlive the object that holds them
    Changer c;
    // This makes the next Global Interface Table registration fail, which the non-neutral sink
    // needs: its Advise returns E_OUTOFMEMORY, zeroes the cookie and keeps no reference.
    plat::com::testing::failNextGitRegistration();
    DWORD cookie = 9;
    EXPECT_EQ(c.point->Advise(&plain, &cookie), E_OUTOFMEMORY);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(plain.refs(), 0u);
    // The neutral sink then gets cookie 1, so the failed Advise did not take a slot.
    EXPECT_EQ(c.advise(&neutral), 1u); // the slot was never taken
    // Level goes from 0 to 1, a real change; only the connected neutral sink hears it.
    c.obj->put_Level(1);
    EXPECT_EQ(neutral.heard().size(), 1u);
    EXPECT_TRUE(plain.heard().empty());
}

TEST(ObjectBase, ASinkMayCallBackIntoTheObjectAndUnadviseItself) {
    RecordingSink sink(true); // outlives the object that holds it
    Changer c;
    const DWORD cookie = c.advise(&sink);
    int32_t seen = -1;
    // onInvoke runs inside the delivery of put_Level(42). It sees 42 because put_Level stores the
    // value before firing. It unadvises its own connection from inside that call.
    sink.onInvoke = [&] {
        c.obj->get_Level(&seen); // takes the object lock: none is held by the delivery
        c.point->Unadvise(cookie);
    };
    c.obj->put_Level(42);
    EXPECT_EQ(seen, 42);
    // 43 is a real change, but the sink is gone, so the count stays at 1.
    c.obj->put_Level(43);
    EXPECT_EQ(sink.heard().size(), 1u);
}

TEST(ObjectBaseConcurrency, SinksAdvisedOnOneThreadHearChangesMadeOnAnother) {
    RecordingSink neutral(true), plain(false); // outlive the object that holds them
    Changer c;
    // Both advises happen on a thread that has ended before another thread makes the changes. Both
    // sinks, the neutral one and the one through the table, must hear both changes.
    std::thread([&] {
        c.advise(&neutral);
        c.advise(&plain);
    }).join();
    uint32_t changer = 0;
    std::thread([&] {
        changer = plat::currentThreadId();
        c.obj->put_Level(7);
        c.obj->put_Level(8);
    }).join();
    for (RecordingSink* s : {&neutral, &plain}) {
        auto heard = s->heard();
        ASSERT_EQ(heard.size(), 2u);
        EXPECT_EQ(heard[0].thread, changer); // delivered on the changing thread
        EXPECT_EQ(heard[1].value, 8);
    }
}

TEST(ObjectBaseConcurrency, ChangesFromManyThreadsAllArrive) {
    RecordingSink sink(false); // outlives the object that holds it
    Changer c;
    c.advise(&sink);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Values t*1000+i are distinct across all threads and never 0, so no put matches the
            // current level. All 4 × 50 = 200 puts fire.
            for (int i = 1; i <= 50; ++i) c.obj->put_Level(t * 1000 + i);
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(sink.heard().size(), 200u);
}

TEST(ObjectBase, ClassesWithoutPersistenceCannotBeCloned) {
    Changer c;
    ComPtr<IVexObject> copy;
    // The failed Clone leaves copy null and sets error info whose source is "Clone".
    EXPECT_EQ(c.object->Clone(copy.put()), E_NOINTERFACE);
    EXPECT_FALSE(copy);
    ComPtr<IErrorInfo> e;
    // GetErrorInfo(0, ...) takes the error object set on this thread by the failing call above.
    ASSERT_EQ(GetErrorInfo(0, e.put()), S_OK);
    ComBstr source;
    e->GetSource(source.put());
    EXPECT_EQ(source.view(), u"Clone");
}

TEST(ObjectBase, CreateObjectTakesClassIdentifiersAndProgrammaticIdentifiers) {
    Changer c;
    ComPtr<IUnknown> a, b;
    ComBstr byProgId(u"Vexora.VexStringCollection");
    ComBstr byClsid(u"{C0DE2501-5E1A-4C3B-9A2F-6E7D8C9B0A1F}");
    // CreateObject accepts either a programmatic identifier or a braced class-identifier string.
    EXPECT_EQ(c.object->CreateObject(byProgId.get(), a.put()), S_OK);
    EXPECT_EQ(c.object->CreateObject(byClsid.get(), b.put()), S_OK);
    EXPECT_TRUE(a && b);
    EXPECT_EQ(c.object->CreateObject(nullptr, a.put()), E_INVALIDARG);
    ComBstr unknown(u"Vexora.NoSuchThing");
    // A null name gives E_INVALIDARG, and an unregistered one gives CO_E_CLASSSTRING.
    EXPECT_EQ(c.object->CreateObject(unknown.get(), a.put()), CO_E_CLASSSTRING);
    ComBstr name;
    ASSERT_EQ(c.object->GetLocalComputerName(name.put()), S_OK);
    EXPECT_FALSE(name.view().empty());
    EXPECT_LE(name.length(), 31u);
}

TEST(ObjectBase, ATimedOutLibraryCallNamesTheFailingMethod) {
    Changer c;
    // Expire throws a timeout inside ccGuard. The guard returns the HRESULT shown and sets error
    // info. That info carries the interface and method name passed to it, the HRESULT as help
    // context, and a timeout description.
    EXPECT_EQ(c.obj->Expire(), static_cast<HRESULT>(0x8004C002));
    ComPtr<IErrorInfo> e;
    ASSERT_EQ(GetErrorInfo(0, e.put()), S_OK);
    ComBstr source, text;
    GUID g{};
    DWORD context = 0;
    e->GetSource(source.put());
    e->GetDescription(text.put());
    e->GetGUID(&g);
    e->GetHelpContext(&context);
    EXPECT_EQ(source.view(), u"Expire");
    EXPECT_EQ(g, ITestChanger::iid);
    EXPECT_EQ(context, 0x8004C002u);
    EXPECT_EQ(text.view(), u"The operation timed out.");
}

TEST(ObjectBase, NoCompanionRuntimeIsInstalled) {
    Changer c;
    ComPtr<IVexComInternal> link = c.obj.as<IVexComInternal>();
    ASSERT_TRUE(link);
    int32_t id = 5;
    // With no companion runtime, GetImpl fails with E_FAIL, overwrites the 5 with 0 and sets a
    // descriptive error.
    EXPECT_EQ(link->GetImpl(&id), E_FAIL);
    EXPECT_EQ(id, 0);
    ComPtr<IErrorInfo> e;
    ASSERT_EQ(GetErrorInfo(0, e.put()), S_OK);
    ComBstr text;
    e->GetDescription(text.put());
    EXPECT_EQ(text.view(), u"No companion runtime is installed in this process.");
}

TEST(ObjectBase, CommonInterfacesAndLateBindingThroughTheDispatchForm) {
    Changer c;
    for (const IID* iid : {&IMarshal::iid, &ISupportErrorInfo::iid, &IProvideClassInfo::iid, &IProvideClassInfo2::iid,
                           &vexcore::IVexApartmentNeutral::iid, &IID_IDispatch, &vexcore::IVexComInternal::iid}) {
        ComPtr<IUnknown> p;
        // Each listed interface must be answered; on failure the IID is printed.
        EXPECT_EQ(c.obj->QueryInterface(*iid, p.putVoid()), S_OK) << guidToUtf8(*iid);
    }
    ComPtr<IUnknown> none;
    // IPersist is not answered, which is why Clone at 235 gives E_NOINTERFACE.
    EXPECT_EQ(c.obj->QueryInterface(IPersist::iid, none.putVoid()), E_NOINTERFACE);
    ComPtr<IMarshal> m = c.obj.as<IMarshal>();
    ASSERT_TRUE(m);
    CLSID cls{};
    // For in-process marshalling the object names the free-threaded marshaler as its unmarshal
    // class.
    ASSERT_EQ(m->GetUnmarshalClass(IID_IUnknown, c.obj.get(), MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL, &cls), S_OK);
    EXPECT_EQ(cls, CLSID_FreeThreadedMarshaler);
    // IVexObject's own IDispatch reaches members of the whole dispatch form.
    OLECHAR name[] = u"Level";
    OLECHAR* names[] = {name};
    DISPID id = 0;
    // "Level" resolves to 0x1200001, the id ITESTCHANGER_MEMBERS gives it, even though it is asked
    // through IVexObject.
    ASSERT_EQ(c.object->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 0x1200001);
}

} // namespace
} // namespace autotest
