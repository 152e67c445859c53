#pragma once
// A stream over a file whose changes reach the file only on Commit, and then
// all at once: the content is written to a temporary file beside the target,
// flushed and renamed over it, so a reader (or a crash) sees the old file or
// the new one, never a part. The stream works on a copy of the content in
// memory (meant for settings and similar files, not for very large data);
// Revert goes back to what was last committed (or opened), and a stream
// released without Commit leaves the file as it was. Any thread may use it;
// calls are serialised.
#include "platform/com/iface/stream.h"

#include <string_view>

namespace plat::com {

enum class FileStreamMode {
    Read,   // the file's content; writes are refused (STG_E_ACCESSDENIED)
    Create, // starts empty; Commit creates or replaces the file
    Update, // the file's content, changed and committed (the file must exist)
};

// Opens a stream over path (position 0). STG_E_INVALIDPARAMETER for an empty
// path; STG_E_FILENOTFOUND when Read or Update finds no file; STG_E_READFAULT
// when it cannot be read.
// Commit (any flags): STG_E_ACCESSDENIED for a Read stream; STG_E_WRITEFAULT
// when the file cannot be written (the file is unchanged, and the thread's
// error object names the file and the reason). Stat names the file unless
// STATFLAG_NONAME. Clone gives a second stream over the same uncommitted
// content with its own position.
HRESULT createFileStream(std::u16string_view path, FileStreamMode mode, IStream** out);

} // namespace plat::com
