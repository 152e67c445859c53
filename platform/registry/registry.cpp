/*
 * Implements the registry calls on top of reg::Store. Each call turns a handle plus a relative
 * name into a KeyRecord (an absolute KeyPath and the granted rights) and checks names, the
 * read-only state and rights. It then runs a lambda on the store's Tree through run, which sets
 * changed when the lambda altered the tree. Open handles live in a process-wide HandleTable; the
 * three roots are resolved by value and never stored there. Because a handle keeps only a path,
 * every call finds the node again, and failures leave their reason in a thread-local string.
 */
#include "platform/registry/registry.h"

#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/registry/reg_store.h"
#include "platform/text/utf.h"

namespace plat {
namespace {

using reg::KeyPath;
using reg::Node;
using reg::Tree;

// Kept per thread, so one thread's failure never replaces the reason another thread is about to
// read; successful calls leave it untouched.
thread_local std::string t_lastError;

// Stores the reason and passes the status through, so each failure path is a single return
// expression.
LSTATUS fail(LSTATUS status, std::string why) {
    t_lastError = std::move(why);
    return status;
}

std::string show(const KeyPath& path) { return utf16ToUtf8(path.text()); }

// The limit applies to each single name between backslashes, counted in UTF-16 code units, not to
// the whole path.
constexpr size_t kMaxKeyNameUnits = 255;

// The key behind a handle: where it is and what it may do.
struct KeyRecord {
    KeyPath path;
    // Rights granted when the handle was opened; the roots resolve with KEY_ALL_ACCESS.
    REGSAM access = 0;
};

// Open key handles of the process. Handles are small numbers that never
// reach the root values.
class HandleTable {
public:
    // Hands out 0x1000, 0x1004, 0x1008 and so on, never reusing a value, far below the root values
    // 0x80000000 to 0x80000002.
    HKEY add(KeyRecord record) {
        std::lock_guard<std::mutex> g(mutex_);
        const uintptr_t h = next_;
        next_ += 4;
        open_.emplace(h, std::move(record));
        return reinterpret_cast<HKEY>(h);
    }
    // False for a handle not in the table, including one already closed; closeKey turns that into
    // ERROR_INVALID_HANDLE.
    bool remove(HKEY key) {
        std::lock_guard<std::mutex> g(mutex_);
        return open_.erase(reinterpret_cast<uintptr_t>(key)) == 1;
    }
    // Returns a copy, so the caller keeps using the record after the lock is dropped, even if the
    // handle is closed meanwhile.
    std::optional<KeyRecord> get(HKEY key) {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = open_.find(reinterpret_cast<uintptr_t>(key));
        if (it == open_.end()) return std::nullopt;
        return it->second;
    }

private:
    std::mutex mutex_;
    std::unordered_map<uintptr_t, KeyRecord> open_;
    uintptr_t next_ = 0x1000;
};

HandleTable& handles() {
    static HandleTable* table = new HandleTable; // outlives static destructors that close keys
    return *table;
}

bool isRoot(HKEY key) { return key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER || key == HKEY_CLASSES_ROOT; }

// HKEY_CLASSES_ROOT maps onto the machine tree: HKEY_CLASSES_ROOT plus "txtfile" becomes
// Machine\SOFTWARE\Classes\txtfile.
std::optional<KeyRecord> resolve(HKEY key) {
    if (key == HKEY_LOCAL_MACHINE) return KeyRecord{KeyPath{reg::Root::Machine, {}}, KEY_ALL_ACCESS};
    if (key == HKEY_CURRENT_USER) return KeyRecord{KeyPath{reg::Root::User, {}}, KEY_ALL_ACCESS};
    if (key == HKEY_CLASSES_ROOT)
        return KeyRecord{KeyPath{reg::Root::Machine, {u"SOFTWARE", u"Classes"}}, KEY_ALL_ACCESS};
    return handles().get(key);
}

// Appends the '\\'-separated names of sub to path (empty names are skipped).
// False for a name that is too long, holds control characters or holds a
// surrogate without its pair (the store file keeps key names as UTF-8, which
// cannot hold one: the key would come back under another name).
bool appendPath(KeyPath& path, std::u16string_view sub, std::string& why) {
    // The loop runs while start <= size so the last segment is handled. "A\\\\B\\" splits into
    // "A", "", "B", "", giving parts A and B; an empty sub appends nothing.
    size_t start = 0;
    while (start <= sub.size()) {
        size_t end = sub.find(u'\\', start);
        if (end == std::u16string_view::npos) end = sub.size();
        std::u16string_view name = sub.substr(start, end - start);
        if (!name.empty()) {
            if (name.size() > kMaxKeyNameUnits) {
                why = "key name longer than 255 characters";
                return false;
            }
            for (size_t k = 0; k < name.size(); ++k) {
                const char16_t c = name[k];
                // Rejects C0 controls and DEL.
                if (c < 0x20 || c == 0x7F) {
                    why = "control character in the key name \"" + utf16ToUtf8(name) + "\"";
                    return false;
                }
                // A high surrogate directly followed by a low one is a pair, and both units are
                // skipped. Any other unit in D800 to DFFF (a lone low one, or a high one at the
                // end) fails below.
                if (c >= 0xD800 && c <= 0xDBFF && k + 1 < name.size() && name[k + 1] >= 0xDC00 && name[k + 1] <= 0xDFFF) {
                    ++k; // a valid pair
                    continue;
                }
                if (c >= 0xD800 && c <= 0xDFFF) {
                    why = "unpaired surrogate in the key name \"" + utf16ToUtf8(name) + "\"";
                    return false;
                }
            }
            // Names before a failing one stay appended; target then discards the whole record.
            path.parts.emplace_back(name);
        }
        start = end + 1;
    }
    return true;
}

// Resolves a handle plus a relative path; a failure status otherwise.
LSTATUS target(HKEY key, std::u16string_view sub, KeyRecord& out) {
    // resolve yields a copy, so appending names never alters the path stored for the handle.
    auto rec = resolve(key);
    if (!rec) return fail(ERROR_INVALID_HANDLE, "not an open registry key handle");
    std::string why;
    if (!appendPath(rec->path, sub, why)) return fail(ERROR_INVALID_PARAMETER, why);
    out = std::move(*rec);
    return ERROR_SUCCESS;
}

// A message from the store replaces the reason. When the store fails without one, the reason a
// lambda recorded through fail stays.
LSTATUS run(bool write, const reg::Store::Op& op) {
    std::string message;
    LSTATUS status = reg::Store::instance().run(write, op, message);
    if (status != ERROR_SUCCESS && !message.empty()) t_lastError = std::move(message);
    return status;
}

LSTATUS readOnlyRefusal(const KeyPath& path) {
    return fail(ERROR_ACCESS_DENIED, "the registry store is read-only (" + show(path) + ")");
}

LSTATUS noKey(const KeyPath& path) { return fail(ERROR_FILE_NOT_FOUND, "no key " + show(path)); }

} // namespace

LSTATUS openKey(HKEY parent, std::u16string_view subKey, REGSAM access, HKEY* out) {
    if (out == nullptr) return fail(ERROR_INVALID_PARAMETER, "openKey without an output handle");
    *out = nullptr;
    KeyRecord rec;
    if (LSTATUS s = target(parent, subKey, rec); s != ERROR_SUCCESS) return s;
    // Existence is checked first, so a missing key gives ERROR_FILE_NOT_FOUND even when write
    // rights were asked of a read-only store.
    LSTATUS status = run(false, [&](Tree& tree, bool&) {
        return tree.find(rec.path) != nullptr ? ERROR_SUCCESS : noKey(rec.path);
    });
    if (status != ERROR_SUCCESS) return status;
    // Only the requested rights are checked against the store; the parent handle's rights play no
    // part in opening.
    if ((access & kRegWriteRights) != 0 && reg::storeReadOnly()) return readOnlyRefusal(rec.path);
    rec.access = access;
    *out = handles().add(std::move(rec));
    return ERROR_SUCCESS;
}

LSTATUS createKey(HKEY parent, std::u16string_view subKey, REGSAM access, HKEY* out, bool* created) {
    if (out == nullptr) return fail(ERROR_INVALID_PARAMETER, "createKey without an output handle");
    *out = nullptr;
    if (created != nullptr) *created = false;
    KeyRecord rec;
    if (LSTATUS s = target(parent, subKey, rec); s != ERROR_SUCCESS) return s;
    // Read once, so the mode passed to run and the checks in the lambda agree.
    const bool readOnly = reg::storeReadOnly();
    bool made = false;
    LSTATUS status = run(!readOnly, [&](Tree& tree, bool& changed) {
        // An existing key succeeds without any rights check on the parent; the write-rights
        // refusal for it comes after run.
        if (tree.find(rec.path) != nullptr) return ERROR_SUCCESS;
        if (readOnly) return readOnlyRefusal(rec.path);
        // rec.access still holds the parent's rights here; it is replaced by the requested access
        // only after run.
        if ((rec.access & KEY_CREATE_SUB_KEY) == 0)
            return fail(ERROR_ACCESS_DENIED, "the parent key was not opened for creating subkeys");
        // ensure creates every missing parent too; changed follows made, so finding the key
        // already present writes nothing.
        tree.ensure(rec.path, &made);
        changed = made;
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
    if ((access & kRegWriteRights) != 0 && readOnly) return readOnlyRefusal(rec.path);
    if (created != nullptr) *created = made;
    rec.access = access;
    *out = handles().add(std::move(rec));
    return ERROR_SUCCESS;
}

LSTATUS closeKey(HKEY key) {
    if (isRoot(key)) return ERROR_SUCCESS;
    if (!handles().remove(key)) return fail(ERROR_INVALID_HANDLE, "not an open registry key handle");
    return ERROR_SUCCESS;
}

LSTATUS queryValue(HKEY key, std::u16string_view name, RegValue* out) {
    KeyRecord rec;
    // An empty subKey makes the path the handle's own key.
    if (LSTATUS s = target(key, u"", rec); s != ERROR_SUCCESS) return s;
    return run(false, [&](Tree& tree, bool&) {
        const Node* node = tree.find(rec.path);
        if (node == nullptr) return noKey(rec.path);
        auto it = node->values.find(name);
        if (it == node->values.end())
            return fail(ERROR_FILE_NOT_FOUND, "no value \"" + utf16ToUtf8(name) + "\" in " + show(rec.path));
        // A null out still reports presence through the status.
        if (out != nullptr) *out = it->second;
        return ERROR_SUCCESS;
    });
}

LSTATUS setValue(HKEY key, std::u16string_view name, const RegValue& value) {
    KeyRecord rec;
    if (LSTATUS s = target(key, u"", rec); s != ERROR_SUCCESS) return s;
    // The type is checked before the read-only state, so a bad type reports
    // ERROR_INVALID_PARAMETER even on a read-only store.
    if (value.type != REG_SZ && value.type != REG_DWORD)
        return fail(ERROR_INVALID_PARAMETER, "only REG_SZ and REG_DWORD values are stored");
    if (reg::storeReadOnly()) return readOnlyRefusal(rec.path);
    if ((rec.access & KEY_SET_VALUE) == 0)
        return fail(ERROR_ACCESS_DENIED, "the key was not opened for setting values");
    // The unused field is cleared so the equality test below ignores it: ofText with number left
    // at 7 is stored with number 0.
    RegValue stored = value;
    if (stored.type == REG_SZ) stored.number = 0;
    else stored.text.clear();
    return run(true, [&](Tree& tree, bool& changed) {
        Node* node = tree.find(rec.path);
        if (node == nullptr) return noKey(rec.path);
        auto it = node->values.find(name);
        if (it == node->values.end()) {
            node->values.emplace(std::u16string(name), std::move(stored));
            changed = true;
        } else if (!(it->second == stored)) {
            it->second = std::move(stored);
            changed = true;
        }
        return ERROR_SUCCESS;
    });
}

LSTATUS setStringValue(HKEY key, std::u16string_view name, std::u16string_view text) {
    return setValue(key, name, RegValue::ofText(std::u16string(text)));
}

LSTATUS setDwordValue(HKEY key, std::u16string_view name, uint32_t number) {
    return setValue(key, name, RegValue::ofNumber(number));
}

LSTATUS deleteValue(HKEY key, std::u16string_view name) {
    KeyRecord rec;
    if (LSTATUS s = target(key, u"", rec); s != ERROR_SUCCESS) return s;
    // The read-only refusal comes before the rights check, so on a read-only store any handle gets
    // the read-only message.
    if (reg::storeReadOnly()) return readOnlyRefusal(rec.path);
    if ((rec.access & KEY_SET_VALUE) == 0)
        return fail(ERROR_ACCESS_DENIED, "the key was not opened for setting values");
    return run(true, [&](Tree& tree, bool& changed) {
        Node* node = tree.find(rec.path);
        if (node == nullptr) return noKey(rec.path);
        auto it = node->values.find(name);
        if (it == node->values.end())
            return fail(ERROR_FILE_NOT_FOUND, "no value \"" + utf16ToUtf8(name) + "\" in " + show(rec.path));
        node->values.erase(it);
        changed = true;
        return ERROR_SUCCESS;
    });
}

LSTATUS deleteKey(HKEY key, std::u16string_view subKey) {
    KeyRecord rec;
    if (LSTATUS s = target(key, subKey, rec); s != ERROR_SUCCESS) return s;
    // An empty part list is HKLM or HKCU itself; two parts through HKEY_CLASSES_ROOT is its
    // SOFTWARE\Classes base, so deleteKey(HKEY_CLASSES_ROOT, u"") is refused.
    const bool namesRoot = rec.path.parts.empty() || (key == HKEY_CLASSES_ROOT && rec.path.parts.size() == 2);
    if (namesRoot) return fail(ERROR_ACCESS_DENIED, "a root key cannot be deleted");
    if (reg::storeReadOnly()) return readOnlyRefusal(rec.path);
    return run(true, [&](Tree& tree, bool& changed) {
        Node* node = tree.find(rec.path);
        if (node == nullptr) return noKey(rec.path);
        if (!node->subkeys.empty())
            return fail(ERROR_ACCESS_DENIED, "the key " + show(rec.path) + " still has subkeys");
        // The key's values go with it; changed follows what remove reports.
        changed = tree.remove(rec.path);
        return ERROR_SUCCESS;
    });
}

LSTATUS deleteTree(HKEY key, std::u16string_view subKey) {
    KeyRecord rec;
    if (LSTATUS s = target(key, subKey, rec); s != ERROR_SUCCESS) return s;
    KeyRecord self;
    // The status is ignored: the same handle already resolved above, so this cannot fail on it.
    target(key, u"", self);
    // Equal part counts mean subKey added no names (empty or only backslashes), so the handle's
    // own key is emptied rather than removed.
    const bool emptyOnly = rec.path.parts.size() == self.path.parts.size();
    if (reg::storeReadOnly()) return readOnlyRefusal(rec.path);
    return run(true, [&](Tree& tree, bool& changed) {
        Node* node = tree.find(rec.path);
        if (node == nullptr) return noKey(rec.path);
        if (emptyOnly) {
            // changed is set only when there was something to clear.
            changed = !node->subkeys.empty() || !node->values.empty();
            node->subkeys.clear();
            node->values.clear();
        } else {
            changed = tree.remove(rec.path);
        }
        return ERROR_SUCCESS;
    });
}

LSTATUS enumKey(HKEY key, uint32_t index, std::u16string* name) {
    if (name == nullptr) return fail(ERROR_INVALID_PARAMETER, "enumKey without an output name");
    KeyRecord rec;
    if (LSTATUS s = target(key, u"", rec); s != ERROR_SUCCESS) return s;
    return run(false, [&](Tree& tree, bool&) {
        const Node* node = tree.find(rec.path);
        if (node == nullptr) return noKey(rec.path);
        // The index is checked before std::next, which walks the container one step per index, so
        // enumerating every subkey costs quadratic steps.
        if (index >= node->subkeys.size()) return fail(ERROR_NO_MORE_ITEMS, "no more subkeys");
        *name = std::next(node->subkeys.begin(), index)->first;
        return ERROR_SUCCESS;
    });
}

LSTATUS enumValue(HKEY key, uint32_t index, std::u16string* name, RegValue* value) {
    if (name == nullptr) return fail(ERROR_INVALID_PARAMETER, "enumValue without an output name");
    KeyRecord rec;
    if (LSTATUS s = target(key, u"", rec); s != ERROR_SUCCESS) return s;
    return run(false, [&](Tree& tree, bool&) {
        const Node* node = tree.find(rec.path);
        if (node == nullptr) return noKey(rec.path);
        if (index >= node->values.size()) return fail(ERROR_NO_MORE_ITEMS, "no more values");
        // The same bound check and walk as in enumKey, over the values.
        auto it = std::next(node->values.begin(), index);
        *name = it->first;
        if (value != nullptr) *value = it->second;
        return ERROR_SUCCESS;
    });
}

// Returns a copy; the reason survives later successful calls until clearRegistryLastError.
std::string registryLastError() { return t_lastError; }

void clearRegistryLastError() { t_lastError.clear(); }

std::string registryStorePath() { return reg::storePath(); }

} // namespace plat
