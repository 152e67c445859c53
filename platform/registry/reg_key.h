#pragma once
// RegKey: an owned registry key handle (closed by the destructor) with the
// status API as member functions and a few conveniences for the common
// "read it if it is there" cases.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry/registry.h"

namespace plat {

class RegKey {
public:
    RegKey() = default;
    ~RegKey() { close(); }
    RegKey(RegKey&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
    RegKey& operator=(RegKey&& other) noexcept;
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    // Opens / creates parent\subKey, releasing any key held before; on
    // failure the object holds nothing.
    LSTATUS open(HKEY parent, std::u16string_view subKey, REGSAM access = KEY_READ);
    LSTATUS create(HKEY parent, std::u16string_view subKey, REGSAM access = KEY_ALL_ACCESS, bool* created = nullptr);
    void close();

    bool isOpen() const { return key_ != nullptr; }
    HKEY handle() const { return key_; }

    LSTATUS query(std::u16string_view name, RegValue* out) const { return queryValue(key_, name, out); }
    // The value when it exists with that type; nullopt otherwise.
    std::optional<std::u16string> queryString(std::u16string_view name) const;
    std::optional<uint32_t> queryDword(std::u16string_view name) const;

    LSTATUS setString(std::u16string_view name, std::u16string_view text) { return setStringValue(key_, name, text); }
    LSTATUS setDword(std::u16string_view name, uint32_t number) { return setDwordValue(key_, name, number); }
    LSTATUS removeValue(std::u16string_view name) { return deleteValue(key_, name); }
    LSTATUS removeSubKey(std::u16string_view subKey) { return deleteKey(key_, subKey); }
    LSTATUS removeTree(std::u16string_view subKey) { return deleteTree(key_, subKey); }
    LSTATUS subKeyName(uint32_t index, std::u16string* name) const { return enumKey(key_, index, name); }

private:
    HKEY key_ = nullptr;
};

} // namespace plat
