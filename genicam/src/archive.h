#pragma once
// Writes one exception as the bytes of the seekable archive the library's
// error reader expects (the root records, then the exception's tag, its
// scrambled class name and its body). The module links none of the
// project's libraries, so this is its own writer for this one archive shape.
#include <cstdint>
#include <string>
#include <vector>

namespace vexgc {

// The archive bytes of exception `className` with its text (UTF-8) and a
// system error number (kept by the board failure classes only).
std::vector<uint8_t> archiveException(const std::string& className, const std::string& text, int32_t systemError);

} // namespace vexgc
