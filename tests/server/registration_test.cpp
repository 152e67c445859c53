// Registering the server into a registry store, creating its board
// collection in a fresh process through that store alone, and removing it
// again without touching what other frame-grabber families registered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/com/activation/activation.h"
#include "platform/com/base/guid.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"
#include "platform/com/iface/dispatch.h"
#include "platform/dl/library.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"
#include "tests/acq/support/sim_rig.h"
#include "tests/support/temp_env.h"

namespace {

using namespace plat::com;

// Class identifiers as the store holds them, compared as text with the values read back.
const char16_t kCollection[] = u"{C0DE2710-5E1A-4C3B-9A2F-6E7D8C9B0A1F}";
const char16_t kBoard[] = u"{C0DE2714-5E1A-4C3B-9A2F-6E7D8C9B0A1F}";
const char16_t kFifo[] = u"{C0DE2711-5E1A-4C3B-9A2F-6E7D8C9B0A1F}";
// Discovery key of another frame-grabber family, created before registering so the test can show
// that unregistering leaves it alone.
const char16_t kForeign[] = u"SOFTWARE\\Vexora\\Pictra\\FrameGrabbers\\{11111111-2222-3333-4444-555555555555}";

// A successful open is the whole existence check.
bool keyExists(plat::HKEY root, const std::u16string& path) {
    plat::RegKey k;
    return k.open(root, path) == plat::ERROR_SUCCESS;
}
// Reads a string value, the key's default one when value is empty; a missing key and a missing
// value give different markers so a failure message tells them apart.
std::u16string keyText(plat::HKEY root, const std::u16string& path, std::u16string_view value = u"") {
    plat::RegKey k;
    if (k.open(root, path) != plat::ERROR_SUCCESS) return u"<absent>";
    return k.queryString(value).value_or(u"<no value>");
}

// Loads the server library and calls one of its parameterless exports; a missing library or symbol
// records a test failure and yields E_FAIL.
HRESULT callExport(const char* name) {
    plat::LibraryHandle lib = plat::loadLibrary(plat::utf8ToUtf16(VEX_SERVER_PATH));
    EXPECT_NE(lib, nullptr) << plat::lastLibraryError();
    auto fn = reinterpret_cast<HRESULT (*)()>(plat::librarySymbol(lib, name));
    EXPECT_NE(fn, nullptr);
    return fn ? fn() : E_FAIL;
}

TEST(Registration, RegistersCreatesInAFreshProcessAndUnregisters) {
    {
        plat::RegKey foreign;
        // The foreign family sits under the same parent the server uses, so its survival below
        // shows that unregistering removes only the server's own keys.
        ASSERT_EQ(foreign.create(plat::HKEY_LOCAL_MACHINE, kForeign), plat::ERROR_SUCCESS);
        ASSERT_EQ(foreign.setString(u"", u"Other.FrameGrabbers"), plat::ERROR_SUCCESS);
    }
    ASSERT_EQ(callExport("DllRegisterServer"), S_OK);

    const auto HKCR = plat::HKEY_CLASSES_ROOT;
    const std::u16string col = std::u16string(u"CLSID\\") + kCollection;
    // The versioned ProgID, the version-independent one through CurVer, and the class key must all
    // point at each other.
    EXPECT_EQ(keyText(HKCR, u"Vexora.VexFrameGrabber2400ds.1"), u"FrameGrabber2400ds Class");
    EXPECT_EQ(keyText(HKCR, u"Vexora.VexFrameGrabber2400ds.1\\CLSID"), kCollection);
    EXPECT_EQ(keyText(HKCR, u"Vexora.VexFrameGrabber2400ds\\CurVer"), u"Vexora.VexFrameGrabber2400ds.1");
    EXPECT_EQ(keyText(HKCR, col), u"VexFrameGrabber2400ds Class");
    EXPECT_EQ(keyText(HKCR, col + u"\\ProgID"), u"Vexora.VexFrameGrabber2400ds.1");
    EXPECT_EQ(keyText(HKCR, col + u"\\VersionIndependentProgID"), u"Vexora.VexFrameGrabber2400ds");
    EXPECT_TRUE(keyExists(HKCR, col + u"\\Programmable"));
    EXPECT_EQ(keyText(HKCR, col + u"\\InprocServer32"), plat::utf8ToUtf16(VEX_SERVER_PATH));
    // ThreadingModel is a named value under InprocServer32, so it is read through the third
    // argument.
    EXPECT_EQ(keyText(HKCR, col + u"\\InprocServer32", u"ThreadingModel"), u"Both");
    EXPECT_EQ(keyText(HKCR, col + u"\\TypeLib"), u"{C0DE2700-5E1A-4C3B-9A2F-6E7D8C9B0A1F}");
    EXPECT_EQ(keyText(HKCR, col, u"AppID"), u"{C0DE2701-5E1A-4C3B-9A2F-6E7D8C9B0A1F}");
    EXPECT_EQ(keyText(HKCR, u"Vexora.VexLinkCamera2400d.1"), u"A VexLinkCamera2400d Class.");
    EXPECT_EQ(keyText(HKCR, std::u16string(u"CLSID\\") + kFifo), u"VexAcqFifo2400d Class");
    // The board class is named, but has no server key.
    EXPECT_EQ(keyText(HKCR, std::u16string(u"CLSID\\") + kBoard), u"VexFrameGrabber2400d Class");
    EXPECT_EQ(keyText(HKCR, std::u16string(u"CLSID\\") + kBoard + u"\\ProgID"), u"Vexora.VexFrameGrabber2400d.1");
    EXPECT_FALSE(keyExists(HKCR, std::u16string(u"CLSID\\") + kBoard + u"\\InprocServer32"));
    // The discovery entry maps the collection's class to its version-independent ProgID.
    EXPECT_EQ(keyText(plat::HKEY_LOCAL_MACHINE, std::u16string(u"SOFTWARE\\Vexora\\Pictra\\FrameGrabbers\\") + kCollection),
              u"Vexora.VexFrameGrabber2400ds");
    EXPECT_TRUE(keyExists(HKCR, u"TypeLib\\{C0DE2700-5E1A-4C3B-9A2F-6E7D8C9B0A1F}\\1.0"));

    // A fresh process that knows only the store creates the collection.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The child's output goes to a log file so the failure message can show it.
    const std::string log = vextest::tempDir() + "/child.log";
    const std::string cmd = "VEXAUTO_REGISTRATION_CHILD=1 '" + self +
                            "' --gtest_filter=Registration.ChildCreatesByProgrammaticIdentifier > '" + log + "' 2>&1";
    // The child reruns this test binary filtered to the child test, with the variable set so that
    // test does not skip; a nonzero result means it failed or could not run.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << vextest::readFile(log);

    // Unregistering removes the server's keys checked above.
    ASSERT_EQ(callExport("DllUnregisterServer"), S_OK);
    EXPECT_FALSE(keyExists(HKCR, u"Vexora.VexFrameGrabber2400ds.1"));
    EXPECT_FALSE(keyExists(HKCR, col));
    EXPECT_FALSE(keyExists(HKCR, std::u16string(u"CLSID\\") + kBoard));
    EXPECT_FALSE(keyExists(plat::HKEY_LOCAL_MACHINE,
                           std::u16string(u"SOFTWARE\\Vexora\\Pictra\\FrameGrabbers\\") + kCollection));
    // Another family is still registered: its keys and their parents stay.
    EXPECT_TRUE(keyExists(plat::HKEY_LOCAL_MACHINE, kForeign));
    // The shared parent stays because the foreign family still lives under it.
    EXPECT_TRUE(keyExists(plat::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vexora\\Pictra"));
}

TEST(Registration, UnregisteringTheLastFamilyRemovesTheDiscoveryKeys) {
    // No other family: a foreign one a test before may have left goes first.
    plat::RegKey machine;
    // Deletes the whole vendor tree so no foreign family remains; if SOFTWARE cannot be opened
    // with full access the deletion is skipped.
    if (machine.open(plat::HKEY_LOCAL_MACHINE, u"SOFTWARE", plat::KEY_ALL_ACCESS) == plat::ERROR_SUCCESS)
        plat::deleteTree(machine.handle(), u"Vexora");
    ASSERT_EQ(callExport("DllRegisterServer"), S_OK);
    // With the server as the only family, unregistering prunes the empty parents up to, but not
    // including, SOFTWARE.
    ASSERT_EQ(callExport("DllUnregisterServer"), S_OK);
    EXPECT_FALSE(keyExists(plat::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vexora\\Pictra\\FrameGrabbers"));
    EXPECT_FALSE(keyExists(plat::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vexora"));
    EXPECT_TRUE(keyExists(plat::HKEY_LOCAL_MACHINE, u"SOFTWARE"));
}

TEST(Registration, ChildCreatesByProgrammaticIdentifier) {
    // Runs only in the child started by the first test, where the variable is set; in an ordinary
    // run it skips.
    if (!std::getenv("VEXAUTO_REGISTRATION_CHILD")) GTEST_SKIP() << "the child half of the registration scenario";
    simrig::useRig("");
    CLSID clsid{};
    // The version-independent ProgID must resolve through the store the parent process wrote.
    ASSERT_EQ(CLSIDFromProgID(u"Vexora.VexFrameGrabber2400ds", &clsid), S_OK);
    EXPECT_EQ(guidToString(clsid), kCollection);
    ComPtr<IDispatch> boards;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, boards.putVoid()), S_OK);
    OLECHAR name[] = u"Count";
    OLECHAR* names[] = {name};
    DISPID id = 0;
    // Count is reached late-bound: the name is turned into a DISPID, then read by a property get
    // with no arguments.
    ASSERT_EQ(boards->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT count;
    VariantInit(&count);
    ASSERT_EQ(boards->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &count, nullptr, nullptr), S_OK);
    EXPECT_EQ(count.lVal, 2);
}

TEST(Registration, ClassObjectsAndUnloading) {
    plat::LibraryHandle lib = plat::loadLibrary(plat::utf8ToUtf16(VEX_SERVER_PATH));
    ASSERT_NE(lib, nullptr);
    auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(plat::librarySymbol(lib, "DllGetClassObject"));
    auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(plat::librarySymbol(lib, "DllCanUnloadNow"));
    ASSERT_TRUE(getClassObject && canUnload);
    CLSID board{}, collection{};
    ASSERT_EQ(CLSIDFromString(kBoard, &board), S_OK);
    ASSERT_EQ(CLSIDFromString(kCollection, &collection), S_OK);
    ComPtr<IClassFactory> factory;
    // The board class is named in the store but has no class object, so only the collection can be
    // created from outside.
    EXPECT_EQ(getClassObject(board, IClassFactory::iid, factory.putVoid()), CLASS_E_CLASSNOTAVAILABLE);
    // A null output pointer is refused before any factory is handed out.
    EXPECT_EQ(getClassObject(collection, IClassFactory::iid, nullptr), E_POINTER);
    ASSERT_EQ(getClassObject(collection, IClassFactory::iid, factory.putVoid()), S_OK);
    // A held factory with no lock and no live object does not keep the server from unloading.
    EXPECT_EQ(canUnload(), S_OK);
    ASSERT_EQ(factory->LockServer(1), S_OK);
    // LockServer(1) pins the server until the matching LockServer(0).
    EXPECT_EQ(canUnload(), S_FALSE);
    ASSERT_EQ(factory->LockServer(0), S_OK);
    simrig::useRig("");
    {
        ComPtr<IUnknown> obj;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, obj.putVoid()), S_OK);
        EXPECT_EQ(canUnload(), S_FALSE); // an object of the server is alive
    }
    // The object was released at the end of the scope, so the server may unload again.
    EXPECT_EQ(canUnload(), S_OK);
}

} // namespace
