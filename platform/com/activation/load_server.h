#pragma once
// Loading a server module in-process without the registry store: the
// module is loaded, its classes' class objects are taken from its
// DllGetClassObject and registered in the process's class table with their
// programmatic identifiers, so CoCreateInstance by class identifier and
// CLSIDFromProgID find them. Nothing is written to the registry store.
// Used by tests, the command-line tool and language bindings.
//
// A server says which classes it has through one more export beside the
// usual four:
//
//   extern "C" const plat::com::ServerClassInfo* VexGetClassTable(uint32_t* count);
//
// It returns an array of *count entries that stays valid while the module
// is loaded (a static array). Each entry names a class whose class object
// DllGetClassObject gives, with its versioned and version-independent
// programmatic identifiers (either may be null). For example:
//
//   static const plat::com::ServerClassInfo classes[] = {
//       {CLSID_VexFrameGrabbers, u"Vexora.VexFrameGrabbers.1", u"Vexora.VexFrameGrabbers"}};
//   extern "C" __attribute__((visibility("default")))
//   const plat::com::ServerClassInfo* VexGetClassTable(uint32_t* count) {
//       *count = std::size(classes);
//       return classes;
//   }
#include "platform/com/activation/activation.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat::com {

struct ServerClassInfo {
    CLSID clsid;
    const char16_t* progId;                   // may be null
    const char16_t* versionIndependentProgId; // may be null
};

// The signature and name of the class-table export.
using VexGetClassTableFn = const ServerClassInfo* (*)(uint32_t* count);
inline constexpr char classTableExport[] = "VexGetClassTable";

// What loadServer found and registered.
struct LoadedServer {
    std::u16string path; // the loaded file
    DllGetClassObjectFn getClassObject = nullptr;
    DllCanUnloadNowFn canUnloadNow = nullptr;       // null when not exported
    DllRegisterServerFn registerServer = nullptr;   // DllRegisterServer, null when not exported
    DllRegisterServerFn unregisterServer = nullptr; // DllUnregisterServer, null when not exported
    struct Class {
        CLSID clsid;
        std::u16string progId;
        std::u16string versionIndependentProgId;
        DWORD cookie; // of the class-table registration
    };
    std::vector<Class> classes; // in the server's table order
};

// Loads the server at path (a path, or a bare name the loader searches) and
// registers every class of its table. S_OK when registered now; S_FALSE
// when this module's classes are already registered by an earlier call (out
// then describes that registration). Failures:
//  CO_E_DLLNOTFOUND  the module cannot be loaded (E_INVALIDARG: empty path)
//  CO_E_ERRORINDLL   no DllGetClassObject or no VexGetClassTable export, or
//                    a table entry without a class identifier
//  anything DllGetClassObject answers for a listed class (the classes
//  registered so far are revoked again).
// A module that was loaded stays loaded (its objects may be alive), except
// when it lacks the exports. out (may be null) receives the description.
HRESULT loadServer(std::u16string_view path, LoadedServer* out = nullptr);

// Revokes the class-table registrations of a server loaded by loadServer
// (the module stays loaded); a later loadServer registers them again.
// E_INVALIDARG when the server's classes are not registered.
HRESULT revokeServer(const LoadedServer& server);

} // namespace plat::com
