/*
 * Carries out registry scripts against the registry store: Applier walks each key tree
 * recursively, creating keys and setting values on registration, or deleting them from the bottom
 * up on removal. Every name and text passes through substituteMarkers first, so a bad marker makes
 * a registration fail with E_INVALIDARG. A registration returns at its first failure and leaves
 * what it already wrote in place; a removal keeps going and keeps only the first failure in
 * firstFailure. classRegistrationScript builds the usual one-class tree that applyRegistryScript
 * then applies.
 */
#include "platform/com/activation/reg_script.h"

#include "platform/registry/reg_key.h"
#include "platform/registry/registry.h"

namespace plat::com {

namespace {

// Wraps every status other than ERROR_SUCCESS with HRESULT_FROM_WIN32.
HRESULT fromStatus(LSTATUS s) { return s == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<uint32_t>(s)); }

// Holds the replacements by reference, so it must not outlive the caller's list; firstFailure is
// used only by removal.
struct Applier {
    const RegScriptReplacements& repl;
    HRESULT firstFailure = S_OK;

    bool text(std::u16string_view in, std::u16string& out) { return substituteMarkers(in, repl, &out); }

    HRESULT add(HKEY parent, const RegScriptKey& k) {
        std::u16string name;
        // A name that becomes empty after substitution is refused, for example "%X%" with X
        // replaced by nothing.
        if (!text(k.name, name) || name.empty()) return E_INVALIDARG;
        if (k.flag == RegScriptKey::ForceRemove) {
            LSTATUS s = deleteTree(parent, name);
            // An absent key is not a failure: ForceRemove only clears what is there before the key
            // is created again.
            if (s != ERROR_SUCCESS && s != ERROR_FILE_NOT_FOUND) return fromStatus(s);
        }
        RegKey key;
        LSTATUS s = key.create(parent, name);
        if (s != ERROR_SUCCESS) return fromStatus(s);
        if (k.defaultValue) {
            std::u16string v;
            if (!text(*k.defaultValue, v)) return E_INVALIDARG;
            // The default value is the value with the empty name.
            if ((s = key.setString(u"", v)) != ERROR_SUCCESS) return fromStatus(s);
        }
        for (const RegScriptValue& v : k.values) {
            std::u16string vname;
            if (!text(v.name, vname)) return E_INVALIDARG;
            // Only REG_DWORD writes number; every other type is written as text.
            if (v.type == REG_DWORD) {
                s = key.setDword(vname, v.number);
            } else {
                std::u16string vtext;
                if (!text(v.text, vtext)) return E_INVALIDARG;
                s = key.setString(vname, vtext);
            }
            if (s != ERROR_SUCCESS) return fromStatus(s);
        }
        for (const RegScriptKey& c : k.children) {
            // Children are created under the key just opened; the first failing child ends the
            // whole registration without undoing anything.
            HRESULT hr = add(key.handle(), c);
            if (failed(hr)) return hr;
        }
        return S_OK;
    }

    // Keeps only the first failure; a missing key or value counts as already removed.
    void note(LSTATUS s) {
        if (s != ERROR_SUCCESS && s != ERROR_FILE_NOT_FOUND && succeeded(firstFailure)) firstFailure = fromStatus(s);
    }

    void remove(HKEY parent, const RegScriptKey& k) {
        std::u16string name;
        if (!text(k.name, name) || name.empty()) {
            // A bad name skips this key and everything below it, while the removal of sibling keys
            // goes on.
            if (succeeded(firstFailure)) firstFailure = E_INVALIDARG;
            return;
        }
        if (k.flag == RegScriptKey::ForceRemove) {
            // The key goes whole, with its children, and the script's children are not visited.
            note(deleteTree(parent, name));
            return;
        }
        RegKey key;
        // Full access because values are removed and subkeys deleted through this handle.
        LSTATUS s = key.open(parent, name, KEY_ALL_ACCESS);
        if (s != ERROR_SUCCESS) {
            note(s);
            return;
        }
        // Children go first, so this key can be found empty afterwards.
        for (const RegScriptKey& c : k.children) remove(key.handle(), c);
        // Only the values the script lists are removed; the default value and the key itself stay.
        if (k.flag == RegScriptKey::NoRemove) {
            for (const RegScriptValue& v : k.values) {
                std::u16string vname;
                if (text(v.name, vname)) note(key.removeValue(vname));
            }
            return;
        }
        std::u16string any;
        // Index 0 gives ERROR_NO_MORE_ITEMS only when no subkey is left; values still in the key
        // are not checked.
        bool empty = key.subKeyName(0, &any) == ERROR_NO_MORE_ITEMS;
        // The handle is closed before the key is deleted by name through parent.
        key.close();
        // A key that still has subkeys belongs to someone else as well.
        if (empty) note(deleteKey(parent, name));
    }
};

} // namespace

// Marker names are compared with their '%' signs, so a list entry must be "%MODULE%", not
// "MODULE"; the first matching entry wins. For "a%%b%X%" with {"%X%", "c"}: "a", then "%%" gives
// '%', then "b", then "%X%" gives "c", so the result is "a%bc". out is cleared first and may be
// partly filled when false is returned.
bool substituteMarkers(std::u16string_view text, const RegScriptReplacements& replacements, std::u16string* out) {
    out->clear();
    size_t i = 0;
    while (i < text.size()) {
        size_t p = text.find(u'%', i);
        if (p == std::u16string_view::npos) {
            out->append(text.substr(i));
            break;
        }
        out->append(text.substr(i, p - i));
        size_t e = text.find(u'%', p + 1);
        // A '%' with no closing '%' fails.
        if (e == std::u16string_view::npos) return false;
        std::u16string_view marker = text.substr(p, e - p + 1);
        if (marker == u"%%") {
            out->push_back(u'%');
        } else {
            bool known = false;
            for (const auto& [k, v] : replacements)
                if (k == marker) {
                    out->append(v);
                    known = true;
                    break;
                }
            if (!known) return false;
        }
        i = e + 1;
    }
    return true;
}

RegScriptRoot classRegistrationScript(const ClassScript& c) {
    const std::u16string clsid = guidToString(c.clsid);
    auto leaf = [](std::u16string name, std::optional<std::u16string> value) {
        return RegScriptKey{std::move(name), RegScriptKey::Plain, std::move(value), {}, {}};
    };
    RegScriptRoot root{HKEY_CLASSES_ROOT, {}};
    if (c.progIdKeys) {
        // Both identifier keys have progIdDescription as their default value; the
        // version-independent one also names progId through CurVer.
        root.keys.push_back(RegScriptKey{c.progId, RegScriptKey::Plain, c.progIdDescription, {}, {leaf(u"CLSID", clsid)}});
        root.keys.push_back(RegScriptKey{c.versionIndependentProgId, RegScriptKey::Plain, c.progIdDescription, {},
                                         {leaf(u"CLSID", clsid), leaf(u"CurVer", c.progId)}});
    }
    // {clsid} is ForceRemove: registration replaces it whole and removal deletes it whole.
    RegScriptKey cls{clsid, RegScriptKey::ForceRemove, c.classDescription, {}, {}};
    cls.children.push_back(leaf(u"ProgID", c.progId));
    cls.children.push_back(leaf(u"VersionIndependentProgID", c.versionIndependentProgId));
    if (c.programmable) cls.children.push_back(RegScriptKey{u"Programmable", RegScriptKey::ForceRemove, std::nullopt, {}, {}});
    if (c.inprocServer)
        cls.children.push_back(RegScriptKey{u"InprocServer32", RegScriptKey::Plain, u"%MODULE%",
                                            {RegScriptValue::ofText(u"ThreadingModel", c.threadingModel)}, {}});
    if (c.typeLib) cls.children.push_back(leaf(u"TypeLib", guidToString(*c.typeLib)));
    if (c.appId) cls.values.push_back(RegScriptValue::ofText(u"AppID", guidToString(*c.appId)));
    // The shared CLSID key is NoRemove, so removal only walks into it.
    root.keys.push_back(RegScriptKey{u"CLSID", RegScriptKey::NoRemove, std::nullopt, {}, {std::move(cls)}});
    return root;
}

// Keys are handled in root order, then key order; removal walks the same order, not the reverse.
HRESULT applyRegistryScript(const std::vector<RegScriptRoot>& script, bool doRegister,
                            const RegScriptReplacements& replacements) {
    Applier a{replacements};
    for (const RegScriptRoot& r : script)
        for (const RegScriptKey& k : r.keys) {
            if (doRegister) {
                HRESULT hr = a.add(r.root, k);
                if (failed(hr)) return hr;
            } else {
                a.remove(r.root, k);
            }
        }
    return a.firstFailure;
}

} // namespace plat::com
