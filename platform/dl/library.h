#pragma once
// Dynamic libraries: code libraries loaded by path or bare name, symbols,
// data-only libraries (a file's bytes, no code run) and loaded-library lookup.
// Names ending in ".dll" are mapped to ".so" (see mapLibraryName).
#include <memory>
#include <optional>
#include <string>

namespace plat {

// An opaque handle of a loaded code library; nullptr means none.
using LibraryHandle = void*;

// Loads a library silently (no diagnostics). A name with a separator is a
// path; a bare name goes through the loader's own search. nullptr on failure.
LibraryHandle loadLibrary(std::u16string_view pathOrName);

// The address of an exported symbol, or nullptr.
void* librarySymbol(LibraryHandle lib, const char* name);

// Releases one load of the library.
void freeLibrary(LibraryHandle lib);

// The text of the last loader failure of this thread (for diagnostics only).
std::string lastLibraryError();

// A loaded library found by base name ("vexx2400d", "vexx2400d.so",
// ASCII case-insensitive, extension ignored); returns a new reference that
// the caller frees, or nullptr when no such library is loaded.
LibraryHandle findLoadedLibrary(std::u16string_view baseName);

// The full path of a loaded library; empty for nullptr.
std::u16string libraryPath(LibraryHandle lib);

// The library (or executable) that holds the address, as a new reference.
LibraryHandle libraryOf(const void* address);

// A data-only library: the file's bytes, read whole; no code runs.
struct DataLibrary {
    std::u16string path;
    std::string bytes;
};

// Loads a file as a data-only library. A bare name is looked up in the
// executable's folder, then in the folder of this platform library.
std::shared_ptr<const DataLibrary> loadDataLibrary(std::u16string_view pathOrName);

} // namespace plat
