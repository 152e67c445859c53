#pragma once
// Status codes, value types, access rights and root keys of the registry
// store. The interface is status-shaped: every call returns an LSTATUS.
#include <cstdint>
#include <string>

namespace plat {

using LSTATUS = long;
inline constexpr LSTATUS ERROR_SUCCESS = 0;
inline constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;      // key or value absent
inline constexpr LSTATUS ERROR_ACCESS_DENIED = 5;       // read-only store or handle, key with subkeys, root
inline constexpr LSTATUS ERROR_INVALID_HANDLE = 6;      // unknown or closed key handle
inline constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;  // bad name or null output pointer
inline constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;     // enumeration index past the end
inline constexpr LSTATUS ERROR_BADDB = 1009;            // the store file cannot be parsed
inline constexpr LSTATUS ERROR_REGISTRY_IO_FAILED = 1016; // the store file cannot be read or written

// Value types: text and 32-bit numbers only.
using DWORD = uint32_t;
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_DWORD = 4;

// Access rights of a key handle.
using REGSAM = uint32_t;
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_DELETE = 0x00010000;
inline constexpr REGSAM KEY_READ = 0x00020019;
inline constexpr REGSAM KEY_WRITE = 0x00020006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;
// Rights that change the store; asking for any of them on a read-only store
// is refused.
inline constexpr REGSAM kRegWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | KEY_DELETE |
                                          0x00040000 /*WRITE_DAC*/ | 0x00080000 /*WRITE_OWNER*/;

// A key handle. The predefined roots are always open; other handles come from
// openKey/createKey and are released with closeKey.
struct RegKeyHandle_;
using HKEY = RegKeyHandle_*;
inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(uintptr_t(0x80000000u));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t(0x80000002u));

// One value: its type and, depending on it, the text or the number.
struct RegValue {
    DWORD type = REG_NONE;
    std::u16string text;  // REG_SZ
    uint32_t number = 0;  // REG_DWORD

    static RegValue ofText(std::u16string t) { return RegValue{REG_SZ, std::move(t), 0}; }
    static RegValue ofNumber(uint32_t n) { return RegValue{REG_DWORD, {}, n}; }
    bool operator==(const RegValue&) const = default;
};

} // namespace plat
