// vexcom register SERVER / unregister SERVER: the server module is loaded
// into this process and its own DllRegisterServer / DllUnregisterServer
// writes or removes its entries in the registry store.
#include <CLI/CLI.hpp>

#include "platform/com/activation/load_server.h"
#include "platform/com/base/guid.h"
#include "platform/dl/library.h"
#include "platform/fs/paths.h"
#include "platform/registry/reg_store.h"
#include "platform/registry/registry.h"
#include "platform/com/error/error_info.h"
#include "platform/text/utf.h"
#include "tools/common/output.h"
#include "tools/vexcom/failures.h"
#include "tools/vexcom/server_classes.h"
#include "tools/vexcom/tool.h"

namespace vexcom {

using namespace plat::com;

namespace {

// A file named without a folder is the one in the current folder (the
// loader would search its library path for a bare name).
std::u16string modulePath(const std::string& file) {
    const std::u16string path = plat::utf8ToUtf16(file);
    return path.find(u'/') == std::u16string::npos ? u"./" + path : path;
}

LoadedServer load(const std::string& file) {
    LoadedServer server;
    const std::u16string path = modulePath(file);
    const HRESULT hr = loadServer(path, &server);
    if (failed(hr)) {
        std::string why = failureText(hr);
        if (hr == CO_E_DLLNOTFOUND) {
            // The loader's own reason (a missing dependency, a wrong format).
            if (plat::LibraryHandle lib = plat::loadLibrary(path)) plat::freeLibrary(lib);
            else why = plat::lastLibraryError() + " (" + hexCode(hr) + ")";
        }
        throw Failure("cannot load " + file + " as a server: " + why);
    }
    return server;
}

// Why a registration failed: a failure of the registry store (a status
// code turned into a result code) is told as the store told it, with the
// file and, for a damaged store, the line; anything else by its error
// object or code.
std::string registrationFailure(HRESULT hr) {
    const bool storeStatus = (static_cast<uint32_t>(hr) & 0xFFFF0000u) == 0x80070000u;
    const std::string why = storeStatus ? plat::registryLastError() : std::string();
    if (why.empty()) return failureText(hr);
    SetErrorInfo(0, nullptr); // the store's reason replaces any error object
    return why + " (" + hexCode(hr) + ")";
}

void printResult(const Context& ctx, const LoadedServer& server, const std::vector<ServerClass>& classes,
                 bool registered) {
    // The module's full path, as the store keeps it.
    std::u16string full = plat::modulePathOf(reinterpret_cast<const void*>(server.getClassObject));
    const std::string path = plat::utf16ToUtf8(full.empty() ? server.path : full);
    if (ctx.json) {
        vextool::JsonWriter json(ctx.out);
        json.beginObject().key("server").str(path).key("store").str(plat::reg::storePath());
        json.key(registered ? "registered" : "unregistered").beginArray();
        for (const ServerClass& c : classes) {
            json.beginObject().key("clsid").str(guidToUtf8(c.clsid));
            json.key("progId").str(c.progId).key("versionIndependentProgId").str(c.versionIndependentProgId);
            json.key("clientCreatable").boolean(c.clientCreatable);
            json.endObject();
        }
        json.endArray().endObject();
        return;
    }
    auto name = [](const ServerClass& c) {
        return plat::utf16ToUtf8(c.versionIndependentProgId.empty() ? c.progId : c.versionIndependentProgId);
    };
    std::string names, inner;
    for (const ServerClass& c : classes) {
        std::string& list = c.clientCreatable ? names : inner;
        if (!list.empty()) list.append(", ");
        list.append(name(c));
    }
    if (!inner.empty()) names.append(names.empty() ? "" : "; ").append(inner).append(" without a server (made by the server's own objects)");
    ctx.out << (registered ? "registered " : "unregistered ") << path << " (" << classes.size()
            << (classes.size() == 1 ? " class" : " classes") << (names.empty() ? "" : ": " + names) << ") "
            << (registered ? "in " : "from ") << plat::reg::storePath() << '\n';
}

Command addServerCommand(CLI::App& app, Context& ctx, bool doRegister) {
    CLI::App* sub = app.add_subcommand(doRegister ? "register" : "unregister",
                                       doRegister ? "write a server's classes into the registry store"
                                                  : "remove a server's classes from the registry store");
    auto file = std::make_shared<std::string>();
    sub->add_option("SERVER", *file, "the server module (e.g. vexx2400d.so)")->required()->check(CLI::ExistingFile);
    return {sub, [&ctx, file, doRegister] {
                const LoadedServer server = load(*file);
                const DllRegisterServerFn fn = doRegister ? server.registerServer : server.unregisterServer;
                const char* what = doRegister ? "DllRegisterServer" : "DllUnregisterServer";
                if (!fn) throw Failure(*file + " has no " + what + " export");
                // The classes as the store names them: after registering,
                // before unregistering.
                std::vector<ServerClass> classes;
                if (!doRegister) classes = serverClasses(server);
                plat::clearRegistryLastError();
                const HRESULT hr = fn();
                if (failed(hr))
                    throw Failure(std::string(doRegister ? "registering " : "unregistering ") + *file +
                                  " failed: " + registrationFailure(hr));
                if (doRegister) classes = serverClasses(server);
                printResult(ctx, server, classes, doRegister);
                return kExitOk;
            }};
}

} // namespace

Command addRegisterCommand(CLI::App& app, Context& ctx) { return addServerCommand(app, ctx, true); }
Command addUnregisterCommand(CLI::App& app, Context& ctx) { return addServerCommand(app, ctx, false); }

} // namespace vexcom
