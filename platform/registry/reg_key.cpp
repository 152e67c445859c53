/*
 * Implements the RegKey members that do more than forward one call: move assignment, open and
 * create (each first releasing the handle it holds), close, and typed reads that give nullopt both
 * for a missing value and for a value of another type.
 */
#include "platform/registry/reg_key.h"

namespace plat {

// The self check matters: without it close() would release the key and then copy back the null it
// had just stored, losing the handle.
RegKey& RegKey::operator=(RegKey&& other) noexcept {
    if (this != &other) {
        close();
        key_ = other.key_;
        other.key_ = nullptr;
    }
    return *this;
}

// Calling close() first means a handle held before is released rather than overwritten; &key_ lets
// openKey store the new handle straight into the member.
LSTATUS RegKey::open(HKEY parent, std::u16string_view subKey, REGSAM access) {
    close();
    return openKey(parent, subKey, access, &key_);
}

LSTATUS RegKey::create(HKEY parent, std::u16string_view subKey, REGSAM access, bool* created) {
    close();
    return createKey(parent, subKey, access, &key_, created);
}

void RegKey::close() {
    if (key_ != nullptr) closeKey(key_);
    key_ = nullptr;
}

std::optional<std::u16string> RegKey::queryString(std::u16string_view name) const {
    RegValue v;
    // A value stored as REG_DWORD under this name yields nullopt just like an absent one, and
    // queryDword treats a text value the same way.
    if (queryValue(key_, name, &v) != ERROR_SUCCESS || v.type != REG_SZ) return std::nullopt;
    return std::move(v.text);
}

std::optional<uint32_t> RegKey::queryDword(std::u16string_view name) const {
    RegValue v;
    if (queryValue(key_, name, &v) != ERROR_SUCCESS || v.type != REG_DWORD) return std::nullopt;
    return v.number;
}

} // namespace plat
