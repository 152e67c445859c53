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

// True when path may be replaced by writeFileAtomic: nothing is there yet, or
// a regular file, or a symbolic link (a chain of them) to a regular file or
// to nothing. Anything else (a folder, a named pipe, a device, a socket) is
// refused: error (when not null) names the file and what it is. Reads
// nothing, so it never blocks on a pipe; callers that read a file before
// replacing it ask this first.
bool isReplaceable(std::u16string_view path, std::string* error = nullptr);

// Writes size bytes to path through a temporary file in the same folder and
// a rename. A path that is a symbolic link has the file it points to
// replaced (the link stays); a file that existed keeps its permission bits,
// a new one gets 0666 less the umask. A target that is not a regular file
// is refused and left alone (see isReplaceable). On failure the target is
// left as it was, the temporary file is removed, and error (when not null)
// names the file and the reason.
bool writeFileAtomic(std::u16string_view path, const void* data, size_t size, std::string* error = nullptr);

// Removes a file (a symbolic link itself, not its target). True when it is
// gone; otherwise error (when not null) names the file and the reason.
bool removeFile(std::u16string_view path, std::string* error = nullptr);

} // namespace plat
