#pragma once
// Readable names of C++ types, independent of the compiler's mangling scheme.
#include <string>
#include <typeinfo>

namespace plat {

// The demangled name of the type ("ccArchive::Eof", "ccPelRoot<unsigned char>").
// Nested template arguments print as the compiler writes them ("> >").
std::string demangledName(const std::type_info& type);

} // namespace plat
