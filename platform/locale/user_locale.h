#pragma once
// The user's default language, user-interface language and locale. Each is
// read afresh on every call: the override variable ($VEXPLAT_LANGID,
// $VEXPLAT_UILANGID, $VEXPLAT_LCID; hex "0x0407" or decimal "1031") when it
// holds a number, else the first non-empty of LC_ALL, LC_MESSAGES and LANG
// mapped through the locale table ("de_DE.UTF-8" -> 0x0407), else 0x0409.
// An override may name an id the table does not know; it is returned as is.
#include <optional>
#include <string_view>

#include "platform/locale/locale_table.h"

namespace plat {

LANGID userDefaultLangId();
LANGID userDefaultUILangId();
LCID userDefaultLcid();

// "0x0407", "0X407" or "1031" -> the number; nullopt for anything else.
std::optional<uint32_t> parseLocaleId(std::u16string_view text);

} // namespace plat
