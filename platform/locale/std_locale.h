#pragma once
// Standard-library locales for the composed locale names of the table
// ("English_USA.1252"), which the C library does not know. Only a few locales
// may be installed, so a known name falls back step by step to one that is.
#include <locale>
#include <stdexcept>
#include <string>
#include <string_view>

namespace plat {

// A locale name that is neither in the locale table nor known to the C library.
class UnknownLocaleName : public std::runtime_error {
public:
    explicit UnknownLocaleName(const std::string& name)
        : std::runtime_error("unknown locale name \"" + name + "\""), name_(name) {}
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

// For a composed name of the table: the matching POSIX locale when it is
// installed (its UTF-8 variant first), else "C.UTF-8", else the classic
// locale. Any other name is passed to the standard library as it is. Throws
// UnknownLocaleName only when the name is neither.
std::locale makeStdLocale(std::u16string_view composedName);

} // namespace plat
