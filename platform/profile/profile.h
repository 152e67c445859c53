#pragma once
// Reading INI files ("private profiles"): one string from a section and key.
// The file is read afresh on every call; callers that read often keep the
// result themselves.
//
// Rules: section and key names compare ASCII case-insensitively; only the
// first section of a name is searched and the first matching key in it wins.
// A line is "key=value", split at the first '='; blanks and tabs around key
// and value are dropped, and one pair of matching surrounding quotes (" or ')
// is removed from the value. Lines whose first non-blank character is ';' are
// comments. The text is UTF-8 (bytes that are not UTF-8 are widened).
#include <string>
#include <string_view>

namespace plat {

// The folder that holds INI files named without a path: $VEXPLAT_WINDIR, else
// $XDG_CONFIG_HOME/vexplat, else ~/.config/vexplat.
std::u16string profileDirectory();

// The value of key in section of fileName, or defaultValue when the file,
// the section or the key is absent; either way cut to bufChars - 1 code units
// (nothing for bufChars 0). A fileName without '/' or '\\' is looked up in
// profileDirectory(), first by its exact name, then ASCII case-insensitively;
// otherwise it is a path.
std::u16string getProfileString(std::u16string_view section, std::u16string_view key,
                                 std::u16string_view defaultValue, size_t bufChars, std::u16string_view fileName);

// The same lookup over INI text already in memory: false when the section or
// the key is absent, else value receives the value (not cut).
bool findProfileValue(std::string_view iniText, std::u16string_view section, std::u16string_view key,
                      std::u16string& value);

} // namespace plat
