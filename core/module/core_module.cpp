// The core library as a server module: its class table, the exports that
// let a registry store name it, and the registration of its classes in the
// process's class table at load, so that every server of the process can
// create them by class or programmatic identifier without a registry.
#include "core/collection/line_collections.h"
#include "core/collection/string_collection.h"
#include "core/coordspace/space_tree.h"
#include "core/dictionary/message_dictionary.h"
#include "core/image/images.h"
#include "core/image/pixel_memory.h"
#include "core/persist/persistence_service.h"
#include "core/typelib/vexxstd_lib.h"
#include "platform/com/activation/activation.h"
#include "platform/com/activation/reg_script.h"
#include "platform/com/obj/class_factory.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/fs/paths.h"

#include <utility>

// Marks the four entry points below as unmangled C symbols that stay visible from the shared
// object even when other symbols are hidden by default.
#define VEXCORE_EXPORT extern "C" __attribute__((visibility("default")))

namespace vexcore {
namespace {

// A function-local static is built on first use, so coreStart below and the exported entry points
// can reach the module whatever the order of static initialization.
Module& coreModule() {
    static Module m;
    return m;
}

// One row per creatable class; progId holds the version-independent identifier, and updateRegistry
// derives the versioned one from it.
struct CoreClass {
    const CLSID* clsid;
    const char16_t* progId; // version-independent
    const char16_t* description;
    HRESULT (*createClassObject)(REFIID, void**);
};

const CoreClass kClasses[] = {
    {&CLSID_VexStringCollection, ProgID_VexStringCollection, u"VexStringCollection Class",
     &ClassFactory<CVexStringCollection>::createClassObject},
    {&CLSID_VexMessageDictionary, ProgID_VexMessageDictionary, u"VexMessageDictionary Class",
     &ClassFactory<CVexMessageDictionary>::createClassObject},
    {&CLSID_VexPixelMemory, ProgID_VexPixelMemory, u"VexPixelMemory Class",
     &ClassFactory<CVexPixelMemory>::createClassObject},
    {&CLSID_VexImage8, ProgID_VexImage8, u"VexImage8 Class", &ClassFactory<CVexImage8>::createClassObject},
    {&CLSID_VexImage16, ProgID_VexImage16, u"VexImage16 Class", &ClassFactory<CVexImage16>::createClassObject},
    {&CLSID_VexImagePlanar, ProgID_VexImagePlanar, u"VexImagePlanar Class",
     &ClassFactory<CVexImagePlanar>::createClassObject},
    {&CLSID_VexCoordSpaceTree, ProgID_VexCoordSpaceTree, u"VexCoordSpaceTree Class",
     &ClassFactory<CVexCoordSpaceTree>::createClassObject},
    {&CLSID_VexInputLines, ProgID_VexInputLines, u"VexInputLines Class", &ClassFactory<CVexInputLines>::createClassObject},
    {&CLSID_VexOutputLines, ProgID_VexOutputLines, u"VexOutputLines Class",
     &ClassFactory<CVexOutputLines>::createClassObject},
    {&CLSID_VexPersistenceService, u"Vexora.VexPersistenceService", u"VexPersistenceService Class",
     &ClassFactory<CVexPersistenceService>::createClassObject},
};
// Row count that drives the index sequence in classTable, so each row gets its own updateRegistry
// instance.
constexpr size_t kClassCount = sizeof(kClasses) / sizeof(kClasses[0]);

// Registers or unregisters the row chosen at compile time by I, so that a plain function pointer
// can be stored per class; for a progId "X.Y" it writes "X.Y.1" as the versioned identifier and
// "X.Y" as the version-independent one, both with the same description, ties the class to the
// VexxStd type library, and substitutes modulePath for %MODULE% in the script.
template <size_t I>
HRESULT updateRegistry(bool doRegister, const std::u16string& modulePath) {
    const CoreClass& c = kClasses[I];
    ClassScript s;
    s.clsid = *c.clsid;
    s.progId = std::u16string(c.progId) + u".1";
    s.versionIndependentProgId = c.progId;
    s.progIdDescription = c.description;
    s.classDescription = c.description;
    s.typeLib = LIBID_VexxStd;
    return applyRegistryScript({classRegistrationScript(s)}, doRegister, {{u"%MODULE%", modulePath}});
}

// Expands to one ClassEntry per row of kClasses, in table order, pairing its CLSID, its factory
// creator and its registry updater.
template <size_t... I>
std::vector<Module::ClassEntry> classTable(std::index_sequence<I...>) {
    return {Module::ClassEntry{*kClasses[I].clsid, kClasses[I].createClassObject, &updateRegistry<I>}...};
}

// Finds the file path of this shared object from the address of one of its own functions;
// registration and unregistration write and match this path.
std::u16string ownPath() { return plat::modulePathOf(reinterpret_cast<const void*>(&coreModule)); }

// At load: the class table, and each class made known to the process by
// class and programmatic identifier.
struct CoreStart {
    // Cookies only of the classes whose factory was both created and registered; the destructor
    // revokes exactly these.
    std::vector<DWORD> cookies;
    CoreStart() {
        // The module is initialized before any factory is created, since the factories are made
        // from its classes.
        coreModule().init(classTable(std::make_index_sequence<kClassCount>()));
        for (const CoreClass& c : kClasses) {
            ComPtr<IUnknown> factory;
            DWORD cookie = 0;
            // A class whose factory or registration fails is skipped, and the remaining classes
            // are still registered.
            if (!failed(c.createClassObject(IID_IUnknown, factory.putVoid())) &&
                !failed(registerClassObject(*c.clsid, c.progId, factory.get(), &cookie)))
                cookies.push_back(cookie);
        }
    }
    ~CoreStart() {
        // Registrations are revoked before the module is terminated, so no factory stays reachable
        // by the process after term.
        for (DWORD c : cookies) CoRevokeClassObject(c);
        coreModule().term();
    }
} coreStart;

} // namespace
} // namespace vexcore

using namespace plat::com;

// Looks the class up in the module's class table; the process-level registration made at load is a
// separate path to the same factories.
VEXCORE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    return vexcore::coreModule().getClassObject(clsid, riid, out);
}
VEXCORE_EXPORT HRESULT DllCanUnloadNow() { return vexcore::coreModule().canUnloadNow(); }
VEXCORE_EXPORT HRESULT DllRegisterServer() {
    // Runs each class's updateRegistry with this module's own path and registers the VexxStd type
    // library description.
    return vexcore::coreModule().registerServer(vexcore::ownPath(), &vexcore::vexxstdLibDesc());
}
VEXCORE_EXPORT HRESULT DllUnregisterServer() {
    return vexcore::coreModule().unregisterServer(vexcore::ownPath(), &vexcore::vexxstdLibDesc());
}
