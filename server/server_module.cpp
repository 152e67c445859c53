// The server module "vexx2400d": its class table (board collection, FIFO,
// link camera, link camera collection, in that order), the registry scripts
// 101 to 104, the exports, and the services started at load.
#include "automation/board/board_collection.h"
#include "automation/fifo/acq_fifo.h"
#include "automation/link/link_camera.h"
#include "automation/link/link_cameras.h"
#include "automation/base/ft_connection_point.h"
#include "automation/server_ids.h"
#include "platform/com/activation/load_server.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/activation/reg_script.h"
#include "platform/com/obj/class_factory.h"
#include "platform/com/runtime/cowait.h"
#include "platform/com/runtime/marshal.h"
#include "platform/fs/paths.h"
#include "platform/registry/registry.h"
#include "server/language_sync.h"
#include "server/server_module.h"

// Gives the exported entry points C linkage and default visibility.
#define VEXSERVER_EXPORT extern "C" __attribute__((visibility("default")))

namespace vexauto {

using namespace plat::com;

// A function-local static, so the module exists on first use, including the call from
// ServerStart's constructor during static initialization.
Module& serverModule() {
    static Module m;
    return m;
}

const std::u16string& ownPath() { return serverModulePath(); }

namespace {

// One row of registration data; updateRegistry<I> reads row I, so the row order must match the
// ClassEntry order in ServerStart.
struct ServerClass {
    const CLSID* clsid;
    const char16_t* progId;            // version-dependent
    const char16_t* independentProgId; // version-independent
    const char16_t* progIdDescription;
    const char16_t* classDescription;
};

const ServerClass kClasses[] = {
    {&CLSID_VexFrameGrabber2400ds, u"Vexora.VexFrameGrabber2400ds.1", u"Vexora.VexFrameGrabber2400ds",
     u"FrameGrabber2400ds Class", u"VexFrameGrabber2400ds Class"},
    {&CLSID_VexAcqFifo2400d, u"Vexora.VexAcqFifo2400d.1", u"Vexora.VexAcqFifo2400d", u"VexAcqFifo2400d Class",
     u"VexAcqFifo2400d Class"},
    {&CLSID_VexLinkCamera2400d, u"Vexora.VexLinkCamera2400d.1", u"Vexora.VexLinkCamera2400d",
     u"A VexLinkCamera2400d Class.", u"VexLinkCamera2400d Class"},
    {&CLSID_VexLinkCamera2400ds, u"Vexora.VexLinkCamera2400ds.1", u"Vexora.VexLinkCamera2400ds",
     u"VexLinkCamera2400ds Class.", u"VexLinkCamera2400ds Class"},
};

// The table VexGetClassTable hands out: the same classes and ProgIDs as kClasses, in the same
// order, without descriptions.
const ServerClassInfo kClassTable[] = {
    {CLSID_VexFrameGrabber2400ds, u"Vexora.VexFrameGrabber2400ds.1", u"Vexora.VexFrameGrabber2400ds"},
    {CLSID_VexAcqFifo2400d, u"Vexora.VexAcqFifo2400d.1", u"Vexora.VexAcqFifo2400d"},
    {CLSID_VexLinkCamera2400d, u"Vexora.VexLinkCamera2400d.1", u"Vexora.VexLinkCamera2400d"},
    {CLSID_VexLinkCamera2400ds, u"Vexora.VexLinkCamera2400ds.1", u"Vexora.VexLinkCamera2400ds"},
};

RegScriptKey textKey(std::u16string name, std::u16string value) {
    RegScriptKey k;
    k.name = std::move(name);
    k.defaultValue = std::move(value);
    return k;
}

// Scripts 101 to 104; script 102 (the board collection's) also names the
// board class and the frame-grabber discovery key.
std::vector<RegScriptRoot> scriptOf(size_t index) {
    // index is the template argument of updateRegistry, 0 to 3; it is not range checked.
    const ServerClass& c = kClasses[index];
    ClassScript s;
    s.clsid = *c.clsid;
    s.progId = c.progId;
    s.versionIndependentProgId = c.independentProgId;
    s.progIdDescription = c.progIdDescription;
    s.classDescription = c.classDescription;
    s.typeLib = LIBID_Vexora2400d;
    s.appId = APPID_Vexora2400d;
    std::vector<RegScriptRoot> script{classRegistrationScript(s)};
    // Only the board collection's script (index 0) gets the board key and the discovery root;
    // every other class gets its single class script.
    if (*c.clsid != CLSID_VexFrameGrabber2400ds) return script;

    RegScriptKey board = textKey(guidToString(CLSID_VexFrameGrabber2400d), u"VexFrameGrabber2400d Class");
    board.flag = RegScriptKey::ForceRemove;
    board.children = {textKey(u"ProgID", u"Vexora.VexFrameGrabber2400d.1"),
                      textKey(u"VersionIndependentProgID", u"Vexora.VexFrameGrabber2400d")};
    // The board key goes under every top-level key named CLSID in the first root; when the class
    // script has none, the board key is not added.
    for (RegScriptKey& k : script[0].keys)
        if (k.name == u"CLSID") k.children.push_back(board);

    RegScriptKey family = textKey(guidToString(CLSID_VexFrameGrabber2400ds), u"Vexora.VexFrameGrabber2400ds");
    family.flag = RegScriptKey::ForceRemove;
    auto noRemove = [](std::u16string name, RegScriptKey child) {
        RegScriptKey k;
        k.name = std::move(name);
        k.flag = RegScriptKey::NoRemove;
        k.children.push_back(std::move(child));
        return k;
    };
    // Builds HKLM Software\Vexora\Pictra\FrameGrabbers\{collection CLSID}, the leaf holding the
    // version-independent ProgID; the three outer keys are NoRemove and the leaf is ForceRemove.
    RegScriptKey discovery =
        noRemove(u"Software", noRemove(u"Vexora", noRemove(u"Pictra", noRemove(u"FrameGrabbers", family))));
    script.push_back(RegScriptRoot{plat::HKEY_LOCAL_MACHINE, {discovery}});
    return script;
}

template <size_t I>
HRESULT updateRegistry(bool doRegister, const std::u16string& modulePath) {
    // The script is rebuilt on each call, and %MODULE% is replaced with the module path for both
    // registration and removal.
    return applyRegistryScript(scriptOf(I), doRegister, {{u"%MODULE%", modulePath}});
}

// A namespace-scope object: its constructor runs when the module loads and its destructor when it
// unloads. Each ClassEntry pairs a factory with the updateRegistry index of its kClasses row.
struct ServerStart {
    ServerStart() {
        // The services of the module, in order: the Global Interface Table,
        // the sink cache switch, the language sync, the wait function.
        ComPtr<IGlobalInterfaceTable> git;
        // The result is not checked; git is released when the constructor ends.
        getGlobalInterfaceTable(git.put());
        (void)sinkCacheEnabled();
        (void)languageSync();
        (void)findWaitFunction();
        serverModule().init(
            {Module::ClassEntry{CLSID_VexFrameGrabber2400ds,
                                &ClassFactory<CVexFrameGrabber2400ds>::createClassObject, &updateRegistry<0>},
             Module::ClassEntry{CLSID_VexAcqFifo2400d, &ClassFactory<CVexAcqFifo2400d>::createClassObject,
                                &updateRegistry<1>},
             Module::ClassEntry{CLSID_VexLinkCamera2400d, &ClassFactory<CVexLinkCamera2400d>::createClassObject,
                                &updateRegistry<2>},
             Module::ClassEntry{CLSID_VexLinkCamera2400ds,
                                &ClassFactory<CVexLinkCamera2400ds>::createClassObject, &updateRegistry<3>}});
    }
    ~ServerStart() { serverModule().term(); }
} serverStart;

} // namespace

ccLanguageSync& languageSync() {
    static ccLanguageSync sync;
    return sync;
}

void removeDiscoveryKeys() {
    std::u16string path = u"Vexora\\Pictra\\FrameGrabbers";
    for (;;) {
        const size_t cut = path.rfind(u'\\');
        // Trace: the first pass deletes FrameGrabbers under SOFTWARE\Vexora\Pictra. Then path is
        // "Vexora\Pictra", so Pictra goes from SOFTWARE\Vexora. Last, Vexora goes from SOFTWARE,
        // where cut is npos.
        const std::u16string parent = cut == std::u16string::npos ? u"SOFTWARE" : u"SOFTWARE\\" + path.substr(0, cut);
        const std::u16string child = cut == std::u16string::npos ? path : path.substr(cut + 1);
        plat::HKEY key = nullptr;
        if (plat::openKey(plat::HKEY_LOCAL_MACHINE, parent, plat::KEY_ALL_ACCESS, &key) != plat::ERROR_SUCCESS)
            return;
        const plat::LSTATUS st = plat::deleteKey(key, child);
        plat::closeKey(key);
        // A failed open or deletion stops the walk, so no ancestor of a key that stayed is tried.
        if (st != plat::ERROR_SUCCESS || cut == std::u16string::npos) return;
        path.resize(cut);
    }
}

HRESULT unregisterServerClasses() {
    HRESULT first = S_OK;
    for (const auto& c : serverModule().classes()) {
        // Every class is processed even after a failure; an entry without updateRegistry counts as
        // success.
        HRESULT hr = c.updateRegistry ? c.updateRegistry(false, ownPath()) : S_OK;
        if (failed(hr) && succeeded(first)) first = hr;
    }
    // The discovery walk only after the type library's own removal succeeded.
    HRESULT lib = UnRegisterTypeLib(serverLibDesc());
    if (succeeded(lib)) removeDiscoveryKeys();
    // The first class failure wins; otherwise the type library's result is returned.
    return failed(first) ? first : lib;
}

} // namespace vexauto

using namespace plat::com;

VEXSERVER_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    return vexauto::serverModule().getClassObject(clsid, riid, out);
}
VEXSERVER_EXPORT HRESULT DllCanUnloadNow() { return vexauto::serverModule().canUnloadNow(); }
VEXSERVER_EXPORT HRESULT DllRegisterServer() {
    return vexauto::serverModule().registerServer(vexauto::ownPath(), &vexauto::serverLibDesc());
}
VEXSERVER_EXPORT HRESULT DllUnregisterServer() { return vexauto::unregisterServerClasses(); }
VEXSERVER_EXPORT const ServerClassInfo* VexGetClassTable(uint32_t* count) {
    // count may be null; the returned pointer refers to the static table.
    if (count) *count = static_cast<uint32_t>(std::size(vexauto::kClassTable));
    return vexauto::kClassTable;
}
