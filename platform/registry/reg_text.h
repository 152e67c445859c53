#pragma once
// The text form of the registry store: UTF-8, one "[HKLM\path]" header per
// existing key (empty keys included), then its values, one per line:
//
//   [HKLM\SOFTWARE\Vexora\QVL\utconfig\board0]
//   "limitFmt"=dword:00000001
//   "format0"="Sony XC75 640x480"
//   @="default value"
//
// Inside quotes, backslash escapes \\ \" \n \r \t and \uXXXX (one UTF-16
// unit; used for other control characters and unpaired surrogates); every
// other character is plain UTF-8. Lines starting with ';' are comments.
// Headers may also name the roots HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKCU
// and HKEY_CLASSES_ROOT (read as HKLM\SOFTWARE\Classes).
#include <string>
#include <string_view>

#include "platform/registry/reg_tree.h"

namespace plat::reg {

struct ParseError {
    size_t line = 0;      // 1-based line number of the offending line
    std::string message;  // what is wrong with it
};

// Parses a whole store text into tree (which is cleared first). False, with
// error filled in, when the text is not a valid store.
bool parseStore(std::string_view text, Tree& tree, ParseError& error);

// The whole store as text; parseStore reads it back to an equal tree.
std::string formatStore(const Tree& tree);

// A quoted, escaped string as it appears in the store text.
std::string quote(std::u16string_view s);

} // namespace plat::reg
