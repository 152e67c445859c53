#pragma once
// The registry: a hierarchical store of keys and values kept in one text file
// (see reg_store.h for where it lives and how it is shared between processes).
//
// Roots: HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and HKEY_CLASSES_ROOT, which is
// a view of HKEY_LOCAL_MACHINE\SOFTWARE\Classes. Key paths below a handle are
// names separated by '\\'. Key and value names compare ASCII
// case-insensitively and keep their case; the value name "" is the key's
// default value. A key handle stands for a path that is looked up again on
// every call, so a key deleted behind a handle reads as absent.
//
// Every call returns ERROR_SUCCESS or a failure status; registryLastError()
// then says why (for ERROR_BADDB: the store file and the line that cannot be
// parsed). All calls are thread-safe.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry/reg_types.h"

namespace plat {

// Opens an existing key. Access is KEY_READ, KEY_ALL_ACCESS or any mix of the
// KEY_* rights; asking for a write right on a read-only store gives
// ERROR_ACCESS_DENIED. ERROR_FILE_NOT_FOUND when the key is absent. An empty
// subKey opens the parent's own key again.
LSTATUS openKey(HKEY parent, std::u16string_view subKey, REGSAM access, HKEY* out);

// Opens a key, creating it and its missing parents. created (if given) tells
// whether anything was created. Creating needs KEY_CREATE_SUB_KEY on parent
// and a writable store; opening an existing key follows openKey.
LSTATUS createKey(HKEY parent, std::u16string_view subKey, REGSAM access, HKEY* out, bool* created = nullptr);

// Releases a handle from openKey/createKey; the roots need no closing.
LSTATUS closeKey(HKEY key);

// Reads a value with its type. out may be null to test for presence.
// ERROR_FILE_NOT_FOUND when the key or the value is absent.
LSTATUS queryValue(HKEY key, std::u16string_view name, RegValue* out);

// Writes a value (REG_SZ or REG_DWORD), replacing one of the same name (in
// any case, which keeps its stored case). Needs KEY_SET_VALUE.
LSTATUS setValue(HKEY key, std::u16string_view name, const RegValue& value);
LSTATUS setStringValue(HKEY key, std::u16string_view name, std::u16string_view text);
LSTATUS setDwordValue(HKEY key, std::u16string_view name, uint32_t number);

// Removes a value. Needs KEY_SET_VALUE. ERROR_FILE_NOT_FOUND when absent.
LSTATUS deleteValue(HKEY key, std::u16string_view name);

// Removes the key subKey below key, which must have no subkeys of its own:
// ERROR_ACCESS_DENIED while it has any (its values go with it).
// ERROR_FILE_NOT_FOUND when absent. Roots cannot be deleted.
LSTATUS deleteKey(HKEY key, std::u16string_view subKey);

// Removes subKey below key with everything under it. An empty subKey empties
// key itself (its subkeys and values) and keeps it.
LSTATUS deleteTree(HKEY key, std::u16string_view subKey);

// The name of the index-th subkey / value in case-insensitive order;
// ERROR_NO_MORE_ITEMS past the end. The order is stable while the key is
// unchanged.
LSTATUS enumKey(HKEY key, uint32_t index, std::u16string* name);
LSTATUS enumValue(HKEY key, uint32_t index, std::u16string* name, RegValue* value = nullptr);

// Why the calling thread's most recent failed registry call failed.
std::string registryLastError();

// Forgets that reason, so that a later registryLastError() tells only of
// calls made since (empty when all of them succeeded).
void clearRegistryLastError();

// The store file used now (UTF-8 path).
std::string registryStorePath();

} // namespace plat
