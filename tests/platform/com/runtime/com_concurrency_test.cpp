// Several threads at once on the shared tables: first use of type
// information and late binding, the class table, the Global Interface Table.
#include <gtest/gtest.h>

#include "platform/com/activation/activation.h"
#include "platform/com/obj/class_factory.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/runtime/marshal.h"
#include "platform/com/typelib/type_library.h"
#include "tests/platform/com/support/test_types.h"

#include <atomic>
#include <thread>
#include <vector>

namespace comtest {
namespace {

// Each test runs 4 threads; each thread does 200 rounds, or 50 in the class-table test.
constexpr int threads = 4;
constexpr int rounds = 200;

// f receives the thread's index; all threads are joined before returning, so lambdas may capture
// the caller's locals by reference.
template <class F>
void runOnThreads(F f) {
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t) ts.emplace_back(f, t);
    for (std::thread& t : ts) t.join();
}

TEST(ComDispatchConcurrency, SharedObjectIsCalledLateBoundFromManyThreads) {
    ComObject<TestObject>* obj = nullptr;
    ASSERT_EQ(ComObject<TestObject>::create(&obj), S_OK);
    ComPtr<IDispatch> disp = ComPtr<IDispatch>::adopt(static_cast<ITestDerived*>(obj));
    std::atomic<int> failures{0};
    // Failures are tallied in an atomic and checked once after all threads end. Odd rounds look up
    // "twice" and call through IDispatch::Invoke; even rounds look up "VALUE" but invoke DISPID 1
    // through the type info.
    runOnThreads([&](int) {
        for (int i = 0; i < rounds; ++i) {
            ComPtr<ITypeInfo> info;
            if (disp->GetTypeInfo(0, 0, info.put()) != S_OK) ++failures;
            std::u16string name = (i % 2) ? u"twice" : u"VALUE";
            OLECHAR* names[] = {name.data()};
            DISPID id = 0;
            if (disp->GetIDsOfNames(GUID_NULL, names, 1, 0, &id) != S_OK) ++failures;
            VARIANT r;
            VariantInit(&r);
            DISPPARAMS none{nullptr, nullptr, 0, 0};
            if (i % 2) {
                if (disp->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &r, nullptr, nullptr) != S_OK)
                    ++failures;
            } else if (info->Invoke(disp.get(), 1, DISPATCH_PROPERTYGET, &none, &r, nullptr, nullptr) != S_OK) {
                ++failures;
            }
            VariantClear(&r);
        }
    });
    EXPECT_EQ(failures.load(), 0);
}

TEST(ComClassTableConcurrency, RegistrationsCreationsAndRevocationsInterleave) {
    std::atomic<int> failures{0};
    runOnThreads([&](int t) {
        CLSID clsid = makeGuid("6B3E5F60-0C41-4E52-9F7A-1D2C3B4A5960");
        // The last byte of the CLSID is the thread index, so each thread registers a class of its
        // own and no thread revokes another's.
        clsid.Data4[7] = static_cast<uint8_t>(t);
        for (int i = 0; i < rounds / 4; ++i) {
            ComPtr<IUnknown> factory;
            ClassFactory<TestObject>::createClassObject(IID_IUnknown, factory.putVoid());
            DWORD cookie = 0;
            if (registerClassObject(clsid, {}, factory.get(), &cookie) != S_OK) ++failures;
            ComPtr<IDispatch> d;
            if (CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, d.putVoid()) != S_OK) ++failures;
            if (CoRevokeClassObject(cookie) != S_OK) ++failures;
            ComPtr<IDispatch> none;
            // Once revoked, the class must be unknown again to that thread's next creation.
            if (CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, none.putVoid()) != REGDB_E_CLASSNOTREG)
                ++failures;
        }
    });
    EXPECT_EQ(failures.load(), 0);
}

TEST(ComGlobalInterfaceTableConcurrency, CookiesStayUniqueUnderConcurrentUse) {
    ComPtr<IGlobalInterfaceTable> git;
    ASSERT_EQ(getGlobalInterfaceTable(git.put()), S_OK);
    ComObject<TestObject>* obj = nullptr;
    ASSERT_EQ(ComObject<TestObject>::create(&obj), S_OK);
    ComPtr<IUnknown> hold = ComPtr<IUnknown>::adopt(static_cast<ITestDerived*>(obj));
    std::atomic<int> failures{0};
    runOnThreads([&](int) {
        for (int i = 0; i < rounds; ++i) {
            DWORD a = 0, b = 0;
            if (git->RegisterInterfaceInGlobal(hold.get(), ITestOther::iid, &a) != S_OK) ++failures;
            // Two registrations of the same object must still get different cookies.
            if (git->RegisterInterfaceInGlobal(hold.get(), IID_IDispatch, &b) != S_OK || a == b) ++failures;
            ComPtr<ITestOther> o;
            if (git->GetInterfaceFromGlobal(a, ITestOther::iid, o.putVoid()) != S_OK) ++failures;
            // Both cookies are revoked each round, so the table holds nothing of obj when the
            // threads end.
            if (git->RevokeInterfaceFromGlobal(a) != S_OK || git->RevokeInterfaceFromGlobal(b) != S_OK) ++failures;
        }
    });
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(obj->pings, 0);
}

} // namespace
} // namespace comtest
