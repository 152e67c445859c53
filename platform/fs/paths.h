#pragma once
// Paths and files. Paths use '/'; every function here also accepts '\\' and
// treats it as '/'. Library file names ending in ".dll" map to ".so" with the
// rest of the name unchanged and no "lib" prefix.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace plat {

// Backslashes turned into slashes.
std::u16string normalizeSeparators(std::u16string_view path);

// Separators normalised and one trailing '/' added when missing (an empty
// path stays empty).
std::u16string withTrailingSeparator(std::u16string_view dir);

// The part before the last '/' or '\\' (empty when there is none).
std::u16string directoryOf(std::u16string_view path);

// The part after the last '/' or '\\'.
std::u16string fileNameOf(std::u16string_view path);

// "x.dll" -> "x.so" (extension compared without regard to case); other names unchanged.
std::u16string mapLibraryName(std::u16string_view name);

// The full path of the binary (executable or shared library) that holds the
// given code or data address; empty when unknown.
std::u16string modulePathOf(const void* address);

// The names (not paths) of the regular files in dir whose names match the
// pattern ('*' any run, '?' one character; ASCII case-insensitive), sorted by
// case-folded name, then by exact name, so the order is stable. A missing or
// unreadable folder gives an empty list.
std::vector<std::u16string> listMatching(std::u16string_view dir, std::u16string_view pattern);

// Wildcard match as listMatching uses it.
bool wildcardMatch(std::u16string_view pattern, std::u16string_view name);

// Opens a file for binary reading; nullptr when it cannot be opened.
std::FILE* openBinary(std::u16string_view path);

// Reads a whole file; nullopt when it cannot be opened or read.
std::optional<std::string> readWholeFile(std::u16string_view path);

// True when a regular file exists at path.
bool fileExists(std::u16string_view path);

// The native (UTF-8, '/') form of a path, for calls into the C library.
std::string nativePath(std::u16string_view path);

} // namespace plat
