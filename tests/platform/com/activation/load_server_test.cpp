// loadServer: a server module's classes into the in-process class table,
// found by class and programmatic identifier, without registry writes.
#include <gtest/gtest.h>

#include "platform/com/activation/load_server.h"
#include "platform/com/client/dispatch_call.h"
#include "platform/registry/reg_key.h"
#include "platform/text/utf.h"
#include "tests/platform/com/activation/fixture/com_fixture.h"

namespace comtest {
namespace {

using namespace plat::com;

// Reports only whether the key can be opened; any failure to open counts as absent.
bool anyKey(plat::HKEY root, const std::u16string& path) {
    plat::RegKey k;
    return k.open(root, path) == plat::ERROR_SUCCESS;
}

TEST(ComLoadServer, RegistersTheServersClassesInProcessOnly) {
    using namespace comfixture;
    const std::u16string path = plat::utf8ToUtf16(VEX_COM_FIXTURE_PATH);
    CLSID c{};
    // Before loading, neither the table nor the registry store knows the identifier.
    ASSERT_EQ(CLSIDFromProgID(progIdIndependent, &c), CO_E_CLASSSTRING); // not known before

    LoadedServer s;
    // Fills LoadedServer with the resolved module path, the four entry points and one entry per
    // class, each holding the cookie its class got in the table.
    ASSERT_EQ(loadServer(path, &s), S_OK);
    EXPECT_NE(s.path.find(u"vexcomfixture"), std::u16string::npos);
    EXPECT_TRUE(s.getClassObject && s.canUnloadNow && s.registerServer && s.unregisterServer);
    ASSERT_EQ(s.classes.size(), 1u);
    EXPECT_EQ(s.classes[0].clsid, CLSID_Fixture);
    EXPECT_EQ(s.classes[0].progId, progIdVersioned);
    EXPECT_EQ(s.classes[0].versionIndependentProgId, progIdIndependent);
    EXPECT_NE(s.classes[0].cookie, 0u);

    // Both identifiers find the class; creation goes through the table.
    for (const char16_t* id : {progIdVersioned, progIdIndependent, u"vex.fixture"}) {
        ASSERT_EQ(CLSIDFromProgID(id, &c), S_OK);
        EXPECT_EQ(c, CLSID_Fixture);
    }
    ComPtr<IDispatch> obj;
    ASSERT_EQ(CoCreateInstance(c, nullptr, CLSCTX_ALL, IID_IDispatch, obj.putVoid()), S_OK);
    EXPECT_EQ(toInt32(Dispatch(obj.get()).get(u"Answer")), 42);
    EXPECT_EQ(s.canUnloadNow(), S_FALSE); // the object counts on its module
    obj.reset();
    EXPECT_EQ(s.canUnloadNow(), S_OK);

    // Nothing was written to the registry store.
    EXPECT_FALSE(anyKey(plat::HKEY_CLASSES_ROOT, progIdVersioned));
    EXPECT_FALSE(anyKey(plat::HKEY_CLASSES_ROOT, u"CLSID\\" + guidToString(CLSID_Fixture)));

    // A second load registers nothing more.
    LoadedServer again;
    // S_FALSE means the module was already loaded. The result reports the existing class with the
    // same cookie rather than registering it again.
    EXPECT_EQ(loadServer(path, &again), S_FALSE);
    EXPECT_EQ(again.classes.size(), 1u);
    EXPECT_EQ(again.classes[0].cookie, s.classes[0].cookie);

    // Revoked: the identifiers are gone; loading again registers anew.
    ASSERT_EQ(revokeServer(s), S_OK);
    // A second revoke of the same result fails with E_INVALIDARG.
    EXPECT_EQ(revokeServer(s), E_INVALIDARG);
    EXPECT_EQ(CLSIDFromProgID(progIdIndependent, &c), CO_E_CLASSSTRING);
    EXPECT_EQ(CoCreateInstance(CLSID_Fixture, nullptr, CLSCTX_ALL, IID_IDispatch, obj.putVoid()),
              REGDB_E_CLASSNOTREG);
    // After revocation, loading registers anew and returns S_OK again.
    ASSERT_EQ(loadServer(path, &again), S_OK);
    EXPECT_EQ(CLSIDFromProgID(progIdVersioned, &c), S_OK);
    EXPECT_EQ(revokeServer(again), S_OK);
}

// Each failure must also clear the output: path starts as "stale" and must come back empty with no
// classes, so no partial result survives. A module that has a type library but no classes is
// refused like one with no exports.
TEST(ComLoadServer, ModulesThatAreNoServersAreRefused) {
    struct Case {
        const char* what;
        std::u16string path;
        HRESULT expected;
    };
    const Case cases[] = {
        {"empty path", u"", E_INVALIDARG},
        {"no such file", u"/nonexistent/folder/server.so", CO_E_DLLNOTFOUND},
        {"no exports at all", plat::utf8ToUtf16(VEX_COM_NOEXPORT_PATH), CO_E_ERRORINDLL},
        {"a type library without classes", plat::utf8ToUtf16(VEX_COM_TLB_FIXTURE_PATH), CO_E_ERRORINDLL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadedServer s;
        s.path = u"stale";
        EXPECT_EQ(loadServer(c.path, &s), c.expected);
        EXPECT_TRUE(s.path.empty());
        EXPECT_TRUE(s.classes.empty());
    }
}

} // namespace
} // namespace comtest
