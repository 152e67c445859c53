#pragma once
// The classes a server's registration names in the registry store: those
// of its class table, which clients create through their class objects,
// and the further classes of its type library that the store names without
// a server, whose objects only the server's own objects make (a board that
// only its collection hands out). register and unregister report this
// list, so it agrees with what classes lists.
#include <string>
#include <vector>

#include "platform/com/activation/load_server.h"

namespace vexcom {

struct ServerClass {
    plat::com::CLSID clsid{};
    std::u16string progId;
    std::u16string versionIndependentProgId;
    bool clientCreatable = true; // false: named without a server, made by the server's objects
};

// Reads the store (call it while the server's entries are there: after
// registering, before unregistering).
std::vector<ServerClass> serverClasses(const plat::com::LoadedServer& server);

// A class the store names under HKCR\CLSID with this programmatic
// identifier (versioned or not, compared without regard to case) although
// no identifier key leads to it; false when there is none.
bool classNamedInStore(const std::u16string& progId, plat::com::CLSID* out);

// For a class the store names without a server: why a client cannot create
// it ("" when the store gives it a server or does not name it).
std::string whyNotCreatable(const plat::com::CLSID& clsid);

} // namespace vexcom
