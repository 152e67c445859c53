// Activation: the in-process class table with programmatic identifiers,
// creation through the registry store and a server module's exports,
// registration and removal through registry scripts, apartments.
#include <gtest/gtest.h>

#include "platform/com/activation/activation.h"
#include "platform/com/activation/apartment.h"
#include "platform/com/activation/reg_script.h"
#include "platform/com/obj/class_factory.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/typelib/type_library.h"
#include "platform/dl/library.h"
#include "platform/registry/reg_key.h"
#include "platform/text/utf.h"
#include "tests/platform/com/activation/fixture/com_fixture.h"
#include "tests/platform/com/support/counted_object.h"
#include "tests/platform/com/support/test_types.h"

#include <thread>

namespace comtest {
namespace {

// Reports only whether the key can be opened; any failure to open, not just absence, counts as
// missing.
bool keyExists(plat::HKEY root, const std::u16string& path) {
    plat::RegKey k;
    return k.open(root, path) == plat::ERROR_SUCCESS;
}

// Gives nullopt when the key cannot be opened, otherwise what queryString returns for the named
// value; the empty name reads the key's own text, as setKeyText writes it. Returning an optional
// lets tests compare straight against a string, so a missing key fails the comparison instead of
// crashing.
std::optional<std::u16string> keyText(plat::HKEY root, const std::u16string& path, std::u16string_view value = u"") {
    plat::RegKey k;
    if (k.open(root, path) != plat::ERROR_SUCCESS) return std::nullopt;
    return k.queryString(value);
}

// Creates or opens the key and stores text as its unnamed value. ASSERT_ inside a void helper only
// returns from this helper, so the calling test keeps running after a failure here.
void setKeyText(plat::HKEY root, const std::u16string& path, std::u16string_view text) {
    plat::RegKey k;
    ASSERT_EQ(k.create(root, path), plat::ERROR_SUCCESS);
    ASSERT_EQ(k.setString(u"", text), plat::ERROR_SUCCESS);
}

// ---- the in-process class table ------------------------------------------

class ComClassTable : public ::testing::Test {
protected:
    // Each test registers a fresh class object under this identifier in SetUp, so state from one
    // test never carries into the next.
    static constexpr CLSID clsid = makeGuid("6B3E5F40-0C41-4E52-9F7A-1D2C3B4A5960");
    void SetUp() override {
        ComPtr<IUnknown> factory;
        // The factory is asked for as IUnknown and handed to the table. This ComPtr releases its
        // reference when SetUp returns, so the tests below rely on the table holding its own
        // reference.
        ASSERT_EQ(ClassFactory<TestObject>::createClassObject(IID_IUnknown, factory.putVoid()), S_OK);
        ASSERT_EQ(registerClassObject(clsid, u"Vex.TableTest.1", factory.get(), &cookie), S_OK);
        // Zero means nothing is registered, and TearDown depends on that.
        EXPECT_NE(cookie, 0u);
    }
    void TearDown() override {
        // Skipped when a test has already revoked the class and set cookie back to 0; otherwise
        // the revoke here would be a second one.
        if (cookie) CoRevokeClassObject(cookie);
    }
    // Registration token from registerClassObject; 0 while nothing is registered.
    DWORD cookie = 0;
};

TEST_F(ComClassTable, CreatesByClassAndByProgrammaticIdentifier) {
    CLSID found{};
    // The lookup ignores case: the lower-case spelling finds the identifier registered as
    // "Vex.TableTest.1".
    ASSERT_EQ(CLSIDFromProgID(u"vex.tabletest.1", &found), S_OK);
    EXPECT_EQ(found, clsid);
    ComPtr<IDispatch> disp;
    ASSERT_EQ(CoCreateInstance(found, nullptr, CLSCTX_ALL, IID_IDispatch, disp.putVoid()), S_OK);
    // The object created for IDispatch also answers the dual interface through QueryInterface.
    ComPtr<ITestDual> dual = disp.as<ITestDual>();
    ASSERT_TRUE(dual);
    ComPtr<IClassFactory> factory;
    // The same class object is also reachable as an IClassFactory in the in-process context.
    EXPECT_EQ(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.putVoid()), S_OK);
    // A null out pointer is refused with E_POINTER.
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, nullptr), E_POINTER);
}

TEST_F(ComClassTable, AggregatedCreationAnswersThroughTheOuterIdentity) {
    CountedObject outer;
    ComPtr<IDispatch> wrong;
    // With an outer object only IUnknown may be requested; asking for IDispatch fails with
    // CLASS_E_NOAGGREGATION.
    EXPECT_EQ(CoCreateInstance(clsid, outer.unk(), CLSCTX_ALL, IID_IDispatch, wrong.putVoid()), CLASS_E_NOAGGREGATION);
    ComPtr<IUnknown> inner;
    ASSERT_EQ(CoCreateInstance(clsid, outer.unk(), CLSCTX_ALL, IID_IUnknown, inner.putVoid()), S_OK);
    // What comes back is the inner, non-delegating unknown, so it must differ from the outer one.
    ASSERT_NE(inner.get(), outer.unk());
    ComPtr<ITestOther> other;
    ASSERT_EQ(inner->QueryInterface(ITestOther::iid, other.putVoid()), S_OK);
    ComPtr<IUnknown> identity;
    // Interfaces obtained through the inner unknown delegate their IUnknown query to the outer
    // object, so the identity is outer.unk().
    ASSERT_EQ(other->QueryInterface(IID_IUnknown, identity.putVoid()), S_OK);
    EXPECT_EQ(identity.get(), outer.unk());
    // identity and other hold references on the outer object because they delegate. After these
    // are released and the inner object goes, the outer count must be back at 0; a reference left
    // on any path would keep it above 0.
    identity.reset();
    other.reset();
    inner.reset();
    EXPECT_EQ(outer.refs(), 0u);
}

TEST_F(ComClassTable, RevokedClassesAreNoLongerFound) {
    // The second revoke of the same cookie fails with E_INVALIDARG, so a cookie can be used only
    // once.
    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
    // Keeps TearDown from revoking a third time.
    cookie = 0;
    ComPtr<IUnknown> p;
    // Neither the table nor the registry store knows the class any more.
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, p.putVoid()), REGDB_E_CLASSNOTREG);
    CLSID found{};
    // The programmatic identifier goes away with the class, and the output stays GUID_NULL on
    // failure.
    EXPECT_EQ(CLSIDFromProgID(u"Vex.TableTest.1", &found), CO_E_CLASSSTRING);
    EXPECT_EQ(found, GUID_NULL);
}

// Identifiers missing from the table are resolved through the default text of the
// "<identifier>\CLSID" key in the registry store.
TEST(ComProgId, RegistryLookupAndFailures) {
    const CLSID c = makeGuid("6B3E5F41-0C41-4E52-9F7A-1D2C3B4A5960");
    setKeyText(plat::HKEY_CLASSES_ROOT, u"Vex.RegOnly\\CLSID", guidToString(c));
    // Text that does not parse as a class identifier gives CO_E_CLASSSTRING, the same code as an
    // absent or empty identifier.
    setKeyText(plat::HKEY_CLASSES_ROOT, u"Vex.Broken\\CLSID", u"not a class identifier");
    CLSID found{};
    EXPECT_EQ(CLSIDFromProgID(u"Vex.RegOnly", &found), S_OK);
    EXPECT_EQ(found, c);
    EXPECT_EQ(CLSIDFromProgID(u"Vex.Broken", &found), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(u"Vex.Nobody", &found), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(u"", &found), CO_E_CLASSSTRING);
    // A null identifier is E_INVALIDARG, while a null output is E_POINTER.
    EXPECT_EQ(CLSIDFromProgID(nullptr, &found), E_INVALIDARG);
    EXPECT_EQ(CLSIDFromProgID(u"Vex.RegOnly", nullptr), E_POINTER);
}

// The default text of the class's InprocServer32 key names the module to load. Each failure stage
// has its own code: CO_E_DLLNOTFOUND when the module cannot be loaded, CO_E_ERRORINDLL when it
// loads but lacks the needed export, and REGDB_E_CLASSNOTREG when the class has no key at all.
TEST(ComCreateFromRegistry, MissingModuleAndMissingExportAreReported) {
    const CLSID noModule = makeGuid("6B3E5F42-0C41-4E52-9F7A-1D2C3B4A5960");
    const CLSID noExport = makeGuid("6B3E5F43-0C41-4E52-9F7A-1D2C3B4A5960");
    const CLSID unknown = makeGuid("6B3E5F44-0C41-4E52-9F7A-1D2C3B4A5960");
    setKeyText(plat::HKEY_CLASSES_ROOT, u"CLSID\\" + guidToString(noModule) + u"\\InprocServer32",
               u"/nonexistent/folder/server.so");
    setKeyText(plat::HKEY_CLASSES_ROOT, u"CLSID\\" + guidToString(noExport) + u"\\InprocServer32",
               plat::utf8ToUtf16(VEX_COM_NOEXPORT_PATH));
    ComPtr<IUnknown> p;
    EXPECT_EQ(CoCreateInstance(noModule, nullptr, CLSCTX_ALL, IID_IUnknown, p.putVoid()), CO_E_DLLNOTFOUND);
    EXPECT_EQ(CoCreateInstance(noExport, nullptr, CLSCTX_ALL, IID_IUnknown, p.putVoid()), CO_E_ERRORINDLL);
    EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_ALL, IID_IUnknown, p.putVoid()), REGDB_E_CLASSNOTREG);
}

// ---- a server module: register, create by identifier, unregister ---------

TEST(ComServerModule, RegisteredCreatedByProgIdAndUnregisteredLeavingOtherFamilies) {
    using namespace comfixture;
    const std::u16string path = plat::utf8ToUtf16(VEX_COM_FIXTURE_PATH);
    // The module is loaded directly and its four entry points are called by hand, so registration
    // and unloading can be checked apart from activation.
    plat::LibraryHandle lib = plat::loadLibrary(path);
    ASSERT_NE(lib, nullptr) << plat::lastLibraryError();
    auto reg = reinterpret_cast<DllRegisterServerFn>(plat::librarySymbol(lib, "DllRegisterServer"));
    auto unreg = reinterpret_cast<DllRegisterServerFn>(plat::librarySymbol(lib, "DllUnregisterServer"));
    auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(plat::librarySymbol(lib, "DllCanUnloadNow"));
    auto getClass = reinterpret_cast<DllGetClassObjectFn>(plat::librarySymbol(lib, "DllGetClassObject"));
    ASSERT_TRUE(reg && unreg && canUnload && getClass);

    const std::u16string families = u"SOFTWARE\\Vexora\\Pictra\\FrameGrabbers\\";
    // Another class's entry under the same parent key, set before registration. Unregistering must
    // delete only the fixture's own subkey and leave this one with its text.
    const std::u16string foreign = families + u"{11111111-2222-3333-4444-555555555555}";
    setKeyText(plat::HKEY_LOCAL_MACHINE, foreign, u"Other.Family");

    // Registration writes the keys checked below. The AppID is a named value on the class key
    // itself, not a subkey. The type library is recorded under version 1.0, locale 0 and platform
    // subkey linux64, pointing back at the module path.
    ASSERT_EQ(reg(), S_OK);
    const std::u16string clsKey = u"CLSID\\" + guidToString(CLSID_Fixture);
    EXPECT_EQ(keyText(plat::HKEY_CLASSES_ROOT, u"Vex.Fixture.1\\CLSID"), guidToString(CLSID_Fixture));
    EXPECT_EQ(keyText(plat::HKEY_CLASSES_ROOT, u"Vex.Fixture\\CurVer"), u"Vex.Fixture.1");
    EXPECT_EQ(keyText(plat::HKEY_CLASSES_ROOT, clsKey + u"\\InprocServer32"), path);
    EXPECT_EQ(keyText(plat::HKEY_CLASSES_ROOT, clsKey + u"\\InprocServer32", u"ThreadingModel"), u"Both");
    EXPECT_TRUE(keyExists(plat::HKEY_CLASSES_ROOT, clsKey + u"\\Programmable"));
    EXPECT_EQ(keyText(plat::HKEY_CLASSES_ROOT, clsKey + u"\\VersionIndependentProgID"), u"Vex.Fixture");
    EXPECT_EQ(keyText(plat::HKEY_CLASSES_ROOT, clsKey + u"\\TypeLib"), guidToString(LIBID_Fixture));
    EXPECT_EQ(keyText(plat::HKEY_CLASSES_ROOT, clsKey, u"AppID"), u"{7C4F6A40-1D52-4F63-8A8B-2E3D4C5B6A70}");
    EXPECT_EQ(keyText(plat::HKEY_LOCAL_MACHINE, families + guidToString(CLSID_Fixture)), u"Vex.Fixture");
    EXPECT_EQ(keyText(plat::HKEY_CLASSES_ROOT, u"TypeLib\\" + guidToString(LIBID_Fixture) + u"\\1.0\\0\\linux64"), path);

    // Created through the registry store by its programmatic identifier.
    CLSID c{};
    // Resolves the version-independent identifier, whose key carries CurVer naming the versioned
    // one.
    ASSERT_EQ(CLSIDFromProgID(u"Vex.Fixture", &c), S_OK);
    ComPtr<IDispatch> obj;
    ASSERT_EQ(CoCreateInstance(c, nullptr, CLSCTX_ALL, IID_IDispatch, obj.putVoid()), S_OK);
    std::u16string name = u"answer";
    OLECHAR* names[] = {name.data()};
    DISPID id = 0;
    // The lower-case "answer" resolves here and "Answer" resolves in the loadServer test, so
    // member lookup does not depend on case.
    ASSERT_EQ(obj->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ComVariant r;
    // A property get with no arguments; the result arrives as a long in r.
    ASSERT_EQ(obj->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, r.get(), nullptr, nullptr), S_OK);
    EXPECT_EQ(r->lVal, 42);
    ComPtr<ITypeLib> tl;
    // Found through the TypeLib key written by registration, using major 1, minor 0 and locale 0.
    EXPECT_EQ(LoadRegTypeLib(LIBID_Fixture, 1, 0, 0, tl.put()), S_OK);

    // A live object keeps the module loaded; so does a class-object lock.
    EXPECT_EQ(canUnload(), S_FALSE);
    obj.reset();
    EXPECT_EQ(canUnload(), S_OK);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(getClass(CLSID_Fixture, IID_IClassFactory, factory.putVoid()), S_OK);
    EXPECT_EQ(canUnload(), S_OK); // the class object itself does not count
    // LockServer(1) adds a lock and LockServer(0) removes it; canUnload follows the lock count.
    factory->LockServer(1);
    EXPECT_EQ(canUnload(), S_FALSE);
    factory->LockServer(0);
    EXPECT_EQ(canUnload(), S_OK);
    ComPtr<IUnknown> none2;
    // A class the module does not serve gives CLASS_E_CLASSNOTAVAILABLE from the module itself,
    // not the REGDB_E_CLASSNOTREG code that activation uses.
    EXPECT_EQ(getClass(makeGuid("7C4F6A2F-1D52-4F63-8A8B-2E3D4C5B6A70"), IID_IClassFactory, none2.putVoid()),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(getClass(CLSID_Fixture, IID_IClassFactory, nullptr), E_POINTER);

    // Removal deletes the identifier keys, the class key, the fixture's entry under the shared
    // parent and the type library key, but keeps shared parents such as CLSID.
    ASSERT_EQ(unreg(), S_OK);
    EXPECT_FALSE(keyExists(plat::HKEY_CLASSES_ROOT, u"Vex.Fixture.1"));
    EXPECT_FALSE(keyExists(plat::HKEY_CLASSES_ROOT, u"Vex.Fixture"));
    EXPECT_FALSE(keyExists(plat::HKEY_CLASSES_ROOT, clsKey));
    EXPECT_TRUE(keyExists(plat::HKEY_CLASSES_ROOT, u"CLSID")); // NoRemove
    EXPECT_FALSE(keyExists(plat::HKEY_LOCAL_MACHINE, families + guidToString(CLSID_Fixture)));
    EXPECT_EQ(keyText(plat::HKEY_LOCAL_MACHINE, foreign), u"Other.Family");
    EXPECT_FALSE(keyExists(plat::HKEY_CLASSES_ROOT, u"TypeLib\\" + guidToString(LIBID_Fixture)));
    // A second removal finds the type library gone.
    EXPECT_EQ(unreg(), TYPE_E_REGISTRYACCESS);
    plat::freeLibrary(lib);
}

// LoadRegTypeLib fails with TYPE_E_LIBNOTREGISTERED until the TypeLib key exists. Once the key
// names the module file, loading succeeds and the library describes ITlbOnly.
TEST(ComServerModule, TypeLibraryLoadedByIdentifierLoadsItsModule) {
    using namespace comfixture;
    ComPtr<ITypeLib> tl;
    EXPECT_EQ(LoadRegTypeLib(LIBID_TlbOnly, 1, 0, 0, tl.put()), TYPE_E_LIBNOTREGISTERED);
    setKeyText(plat::HKEY_CLASSES_ROOT, u"TypeLib\\" + guidToString(LIBID_TlbOnly) + u"\\1.0\\0\\linux64",
               plat::utf8ToUtf16(VEX_COM_TLB_FIXTURE_PATH));
    ASSERT_EQ(LoadRegTypeLib(LIBID_TlbOnly, 1, 0, 0, tl.put()), S_OK);
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(tl->GetTypeInfoOfGuid(ITlbOnly::iid, info.put()), S_OK);
}

// ---- registry scripts --------------------------------------------------------

TEST(ComRegScript, RegisterThenRemoveFollowsTheKeyFlags) {
    // Each key is written as name, flag, optional default text, named values and subkeys. NoRemove
    // keeps the key on removal and drops only the values the script wrote. ForceRemove deletes the
    // whole key before it is written again and deletes it entirely on removal. Plain keys are
    // removed only when nothing the script did not write is left below them.
    std::vector<RegScriptRoot> script{
        {plat::HKEY_CLASSES_ROOT,
         {{u"ScriptTest", RegScriptKey::NoRemove, std::nullopt,
           {RegScriptValue::ofText(u"Owner", u"%MODULE%")},
           {{u"Plain", RegScriptKey::Plain, u"plain", {RegScriptValue::ofNumber(u"N", 7)},
             {{u"Leaf", RegScriptKey::Plain, u"100%% %MODULE%", {}, {}}}},
            {u"Forced", RegScriptKey::ForceRemove, std::nullopt, {}, {{u"Inner", RegScriptKey::Plain, u"x", {}, {}}}},
            {u"Shared", RegScriptKey::Plain, std::nullopt, {}, {{u"Mine", RegScriptKey::Plain, u"m", {}, {}}}}}}}}};
    // Markers in text are replaced before writing; "%%" is a literal percent, so "100%% %MODULE%"
    // becomes "100% /x/mod.so".
    const RegScriptReplacements repl{{u"%MODULE%", u"/x/mod.so"}};
    // Something of another owner below a plain key and below a forced key.
    setKeyText(plat::HKEY_CLASSES_ROOT, u"ScriptTest\\Shared\\Theirs", u"t");
    // Wiped at registration because its parent is ForceRemove.
    setKeyText(plat::HKEY_CLASSES_ROOT, u"ScriptTest\\Forced\\Stale", u"old");

    // true registers; false at the later call removes.
    ASSERT_EQ(applyRegistryScript(script, true, repl), S_OK);
    EXPECT_EQ(keyText(plat::HKEY_CLASSES_ROOT, u"ScriptTest", u"Owner"), u"/x/mod.so");
    EXPECT_EQ(keyText(plat::HKEY_CLASSES_ROOT, u"ScriptTest\\Plain\\Leaf"), u"100% /x/mod.so");
    plat::RegKey plain;
    ASSERT_EQ(plain.open(plat::HKEY_CLASSES_ROOT, u"ScriptTest\\Plain"), plat::ERROR_SUCCESS);
    // ofNumber stores a 32-bit number, read back with queryDword.
    EXPECT_EQ(plain.queryDword(u"N"), 7u);
    plain.close();
    EXPECT_FALSE(keyExists(plat::HKEY_CLASSES_ROOT, u"ScriptTest\\Forced\\Stale")); // replaced whole
    EXPECT_TRUE(keyExists(plat::HKEY_CLASSES_ROOT, u"ScriptTest\\Forced\\Inner"));

    ASSERT_EQ(applyRegistryScript(script, false, repl), S_OK);
    EXPECT_TRUE(keyExists(plat::HKEY_CLASSES_ROOT, u"ScriptTest"));
    // The NoRemove key stays, but the Owner value the script wrote is gone.
    EXPECT_EQ(keyText(plat::HKEY_CLASSES_ROOT, u"ScriptTest", u"Owner"), std::nullopt);
    EXPECT_FALSE(keyExists(plat::HKEY_CLASSES_ROOT, u"ScriptTest\\Plain"));
    EXPECT_FALSE(keyExists(plat::HKEY_CLASSES_ROOT, u"ScriptTest\\Forced"));
    // Mine is removed, but Theirs was not written by the script, so it and its parent Shared
    // remain.
    EXPECT_FALSE(keyExists(plat::HKEY_CLASSES_ROOT, u"ScriptTest\\Shared\\Mine"));
    EXPECT_TRUE(keyExists(plat::HKEY_CLASSES_ROOT, u"ScriptTest\\Shared\\Theirs"));
    // Removing again finds nothing left to remove and is not an error.
    EXPECT_EQ(applyRegistryScript(script, false, repl), S_OK);
}

TEST(ComRegScript, UnknownMarkersAreRefusedBeforeAnythingIsWritten) {
    std::u16string out;
    // Both an unknown marker and a lone percent with no valid marker make substitution fail; only
    // "%%" escapes.
    EXPECT_FALSE(substituteMarkers(u"%NOPE%", {}, &out));
    EXPECT_FALSE(substituteMarkers(u"50% off", {}, &out));
    EXPECT_TRUE(substituteMarkers(u"a%%b", {}, &out));
    EXPECT_EQ(out, u"a%b");
    std::vector<RegScriptRoot> script{
        {plat::HKEY_CLASSES_ROOT, {{u"MarkerTest", RegScriptKey::Plain, u"%UNKNOWN%", {}, {}}}}};
    // One unknown marker anywhere in the script fails the whole apply with E_INVALIDARG.
    EXPECT_EQ(applyRegistryScript(script, true, {}), E_INVALIDARG);
}

// ---- apartments ---------------------------------------------------------------

TEST(ComApartment, InitialisationCountsAndRefusesAnotherModel) {
    // Runs on a new thread so the apartment starts at None and nothing is left on the test thread.
    std::thread([] {
        EXPECT_EQ(currentApartment(), ApartmentKind::None);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        EXPECT_TRUE(inSingleThreadedApartment());
        // A repeat with the same model gives S_FALSE and adds to the count. A different model
        // gives RPC_E_CHANGED_MODE and does not add: after S_OK and S_FALSE, the count is 2, so
        // two CoUninitialize calls return the thread to None.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        CoUninitialize();
        EXPECT_TRUE(inSingleThreadedApartment());
        CoUninitialize();
        EXPECT_EQ(currentApartment(), ApartmentKind::None);
        CoUninitialize(); // one too many is harmless
        // Once the count is back at zero, a different model may be chosen.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_EQ(currentApartment(), ApartmentKind::MultiThreaded);
        // The apartment belongs to each thread: a nested thread starts at None while this one is
        // multithreaded.
        std::thread([] { EXPECT_EQ(currentApartment(), ApartmentKind::None); }).join();
        CoUninitialize();
    }).join();
}

} // namespace
} // namespace comtest
