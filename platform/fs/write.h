#pragma once
// Writing files so that readers never see a partial one: the bytes go to a
// temporary file beside the target, are flushed to disk and then renamed
// over the target in one step.
#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

// Creates dir and every missing parent. True when the folder exists
// afterwards; otherwise error (when not null) says why.
bool createDirectories(std::u16string_view dir, std::string* error = nullptr);

// Writes size bytes to path through a temporary file in the same folder and
// a rename. On failure the target is left as it was, the temporary file is
// removed, and error (when not null) names the file and the reason.
bool writeFileAtomic(std::u16string_view path, const void* data, size_t size, std::string* error = nullptr);

} // namespace plat
