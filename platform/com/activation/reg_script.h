#pragma once
// Registry scripts: the keys and values a server module writes when it is
// registered and takes away when it is unregistered, as a tree of nodes.
//
// Registering creates every key and sets its values (a ForceRemove key is
// first deleted whole, so nothing stale stays below it). Unregistering walks
// the same tree: a ForceRemove key is deleted whole; a NoRemove key is never
// deleted (only the values the script gives it are removed, and its
// children are walked); any other key is walked and then deleted when
// nothing is left below it, so keys that other modules added stay.
//
// Texts may hold "%NAME%" markers, replaced from the caller's list (for
// example "%MODULE%" by the module's full path); "%%" is a single '%'.
#include "platform/com/base/guid.h"
#include "platform/com/base/types.h"
#include "platform/registry/reg_types.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plat::com {

struct RegScriptValue {
    std::u16string name;
    DWORD type = plat::REG_SZ; // REG_SZ or REG_DWORD
    std::u16string text;
    uint32_t number = 0;

    static RegScriptValue ofText(std::u16string name, std::u16string text) {
        return RegScriptValue{std::move(name), plat::REG_SZ, std::move(text), 0};
    }
    static RegScriptValue ofNumber(std::u16string name, uint32_t n) {
        return RegScriptValue{std::move(name), plat::REG_DWORD, {}, n};
    }
};

struct RegScriptKey {
    enum Flag : uint8_t { Plain = 0, NoRemove = 1, ForceRemove = 2 };

    std::u16string name; // one key name, or several separated by '\'
    Flag flag = Plain;
    std::optional<std::u16string> defaultValue;
    std::vector<RegScriptValue> values;
    std::vector<RegScriptKey> children;
};

// A script: top-level keys under one root (HKEY_CLASSES_ROOT,
// HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER).
struct RegScriptRoot {
    plat::HKEY root = plat::HKEY_CLASSES_ROOT;
    std::vector<RegScriptKey> keys;
};

using RegScriptReplacements = std::vector<std::pair<std::u16string, std::u16string>>;

// Applies (doRegister) or removes a script. A registration stops at the
// first store failure and returns it as HRESULT_FROM_WIN32(status). A
// removal skips what is already absent and returns the first other failure.
// E_INVALIDARG when a text has an unknown or unterminated marker.
HRESULT applyRegistryScript(const std::vector<RegScriptRoot>& script, bool doRegister,
                            const RegScriptReplacements& replacements);

// The usual registration of one class under HKEY_CLASSES_ROOT:
//  - unless progId is empty: <progId> = progIdDescription with CLSID, and
//    <versionIndependentProgId> = progIdDescription with CLSID and CurVer;
//  - CLSID (NoRemove) \ {clsid} (ForceRemove) = classDescription, with
//    ProgID, VersionIndependentProgID, Programmable (ForceRemove, empty)
//    when programmable, InprocServer32 = "%MODULE%" with ThreadingModel when
//    inprocServer, TypeLib = {typeLib} when given, and the value AppID when
//    appId is given.
struct ClassScript {
    CLSID clsid{};
    std::u16string progId;                   // version-dependent
    std::u16string versionIndependentProgId;
    std::u16string progIdDescription;
    std::u16string classDescription;
    bool progIdKeys = true;                  // the two top-level identifier keys
    bool programmable = true;
    bool inprocServer = true;
    std::u16string threadingModel = u"Both";
    std::optional<GUID> typeLib;
    std::optional<GUID> appId;
};
RegScriptRoot classRegistrationScript(const ClassScript& c);

// The text with its markers replaced; false for an unknown or unterminated marker.
bool substituteMarkers(std::u16string_view text, const RegScriptReplacements& replacements, std::u16string* out);

} // namespace plat::com
